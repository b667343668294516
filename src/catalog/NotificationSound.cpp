/*
 * Gives the alert sounds their stored strings and picker titles. Both conversions go by the one
 * table of case names, and title() falls back on it for the named sounds.
 */
#include "catalog/NotificationSound.h"

#include "telemetry/CaseNames.h"

namespace zorvik {

template <>
struct CaseNames<NotificationSound> {
    // In the enumeration's own order: "Frog" is sixth here, as frog is there.
    static constexpr std::array<std::string_view, 16> names{
        "default", "silent", "Basso", "Blow", "Bottle", "Frog",      "Funk", "Glass",
        "Hero",    "Morse",  "Ping",  "Pop",  "Purr",   "Sosumi", "Submarine", "Tink",
    };
};

std::string_view toString(NotificationSound v) { return rawValue(v); }

std::optional<NotificationSound> notificationSoundFromString(std::string_view s) {
    return fromRawValue<NotificationSound>(s);
}

std::string_view title(NotificationSound v) {
    switch (v) {
    case NotificationSound::systemDefault: return "Default";
    case NotificationSound::silent: return "None (silent)";
    default: return toString(v);
    }
}

const std::vector<NotificationSound>& allNotificationSounds() { return caseList<NotificationSound>(); }

} // namespace zorvik
