#pragma once

#include "catalog/NotificationSound.h"

#include <QUrl>

#include <functional>

class QObject;

namespace zorvik {

class EventSoundPlayer;

// What the terminal views ask of the desktop: a link opened, a bell sound
// played. The composition root makes one and gives it to every view; the
// base class is the desktop's own (xdg-open, the sound theme), tests
// derive their own. Outlives the views it is given to. Main thread only.
class TerminalDesktop {
public:
    // Bells sound through `sounds` (none: they are silent), which outlives
    // this object.
    explicit TerminalDesktop(EventSoundPlayer* sounds = nullptr) : sounds_(sounds) {}
    virtual ~TerminalDesktop() = default;

    // Hands `url` to the desktop without waiting. When no program takes it
    // (no browser, no application for the file), `failed` runs once that
    // is known, unless `context` has gone by then.
    virtual void openUrl(const QUrl& url, QObject* context, std::function<void()> failed);
    // Plays the sound-theme event of `sound`; nothing for a silent one.
    virtual void playBell(NotificationSound sound);

private:
    EventSoundPlayer* sounds_;
};

} // namespace zorvik
