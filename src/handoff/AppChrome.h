#pragma once

#include "handoff/HandoffLaunch.h"

#include <QObject>

#include <optional>

namespace zorvik {

// Whether the tray icon is shown. A live update hides it while it moves
// the application out of sight and shows it again when it takes over or
// rolls back; a process launched to receive a handoff starts with it
// hidden. Main thread only; the application keeps the tray in step
// through `menuBarInsertedChanged`. The application makes one and hands it
// to both sides of the handoff, which alone change it.
class AppChrome : public QObject {
    Q_OBJECT
public:
    // The value a process starts with, given its launch parameters.
    static bool initialMenuBarInserted(const std::optional<HandoffLaunch>& launch) { return !launch; }

    explicit AppChrome(bool menuBarInserted, QObject* parent = nullptr)
        : QObject(parent), menuBarInserted_(menuBarInserted) {}

    bool menuBarInserted() const { return menuBarInserted_; }
    // Assigning the value it already has announces nothing.
    void setMenuBarInserted(bool inserted);

signals:
    void menuBarInsertedChanged(bool inserted);

private:
    bool menuBarInserted_;
};

} // namespace zorvik
