#include "terminal/TerminalDesktop.h"

#include "catalog/NotificationSoundEvent.h"
#include "platform/DesktopOpen.h"
#include "platform/EventSoundPlayer.h"

#include <string>
#include <utility>

namespace zorvik {

void TerminalDesktop::openUrl(const QUrl& url, QObject* context, std::function<void()> failed) {
    DesktopOpen::open(url, context, std::move(failed));
}

void TerminalDesktop::playBell(NotificationSound sound) {
    if (auto event = soundThemeEvent(sound); event && sounds_)
        sounds_->play(std::string(*event), "Terminal bell");
}

} // namespace zorvik
