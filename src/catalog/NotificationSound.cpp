#include "catalog/NotificationSound.h"

namespace zorvik {

std::string_view toString(NotificationSound v) {
    switch (v) {
    case NotificationSound::systemDefault: return "default";
    case NotificationSound::silent: return "silent";
    case NotificationSound::basso: return "Basso";
    case NotificationSound::blow: return "Blow";
    case NotificationSound::bottle: return "Bottle";
    case NotificationSound::frog: return "Frog";
    case NotificationSound::funk: return "Funk";
    case NotificationSound::glass: return "Glass";
    case NotificationSound::hero: return "Hero";
    case NotificationSound::morse: return "Morse";
    case NotificationSound::ping: return "Ping";
    case NotificationSound::pop: return "Pop";
    case NotificationSound::purr: return "Purr";
    case NotificationSound::sosumi: return "Sosumi";
    case NotificationSound::submarine: return "Submarine";
    case NotificationSound::tink: return "Tink";
    }
    return "default";
}

std::optional<NotificationSound> notificationSoundFromString(std::string_view s) {
    for (NotificationSound v : allNotificationSounds())
        if (toString(v) == s)
            return v;
    return std::nullopt;
}

std::string_view title(NotificationSound v) {
    switch (v) {
    case NotificationSound::systemDefault: return "Default";
    case NotificationSound::silent: return "None (silent)";
    default: return toString(v);
    }
}

const std::vector<NotificationSound>& allNotificationSounds() {
    using S = NotificationSound;
    static const std::vector<NotificationSound> all{
        S::systemDefault, S::silent, S::basso, S::blow,  S::bottle, S::frog,
        S::funk,          S::glass,  S::hero,  S::morse, S::ping,   S::pop,
        S::purr,          S::sosumi, S::submarine, S::tink,
    };
    return all;
}

} // namespace zorvik
