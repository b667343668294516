#include "catalog/NotificationSoundEvent.h"

namespace zorvik {

std::optional<std::string_view> soundThemeEvent(NotificationSound sound) {
    switch (sound) {
    case NotificationSound::systemDefault: return "bell";
    case NotificationSound::silent: return std::nullopt;
    case NotificationSound::basso: return "dialog-error";
    case NotificationSound::blow: return "window-attention";
    case NotificationSound::bottle: return "message";
    case NotificationSound::frog: return "phone-outgoing-busy";
    case NotificationSound::funk: return "suspend-error";
    case NotificationSound::glass: return "complete";
    case NotificationSound::hero: return "service-login";
    case NotificationSound::morse: return "window-question";
    case NotificationSound::ping: return "message-new-instant";
    case NotificationSound::pop: return "device-added";
    case NotificationSound::purr: return "power-plug";
    case NotificationSound::sosumi: return "dialog-warning";
    case NotificationSound::submarine: return "network-connectivity-established";
    case NotificationSound::tink: return "audio-volume-change";
    }
    return std::nullopt;
}

} // namespace zorvik
