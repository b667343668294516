/*
 * Maps an alert sound to what the desktop plays for it and to the words shown beside it.
 * soundLabel() asks soundThemeEvent() for the event, so the name in parentheses is the one the
 * mapping gives. Both are pure functions over the same enumeration, and a new case needs a line in
 * each switch.
 */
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
    // Reached only by a value outside the enumeration, which then has no event, as silence has
    // none.
    return std::nullopt;
}

std::string soundLabel(NotificationSound sound) {
    // A lambda called on the spot, so that the switch can initialise a constant. The views it
    // returns point at string literals and stay valid.
    const auto words = [sound]() -> std::string_view {
        switch (sound) {
        case NotificationSound::systemDefault: return "Default";
        case NotificationSound::silent: return "None";
        case NotificationSound::basso: return "Error";
        case NotificationSound::blow: return "Attention";
        case NotificationSound::bottle: return "Message";
        case NotificationSound::frog: return "Busy tone";
        case NotificationSound::funk: return "Failure";
        case NotificationSound::glass: return "Complete";
        case NotificationSound::hero: return "Login";
        case NotificationSound::morse: return "Question";
        case NotificationSound::ping: return "Instant message";
        case NotificationSound::pop: return "Device added";
        case NotificationSound::purr: return "Power plugged in";
        case NotificationSound::sosumi: return "Warning";
        case NotificationSound::submarine: return "Network connected";
        case NotificationSound::tink: return "Volume change";
        }
        return "Default";
    }();
    // Silence has no event, so value_or supplies the word: silent becomes "None (silent)", while
    // glass becomes "Complete (complete)".
    const auto event = soundThemeEvent(sound);
    return std::string(words) + " (" + std::string(event.value_or("silent")) + ")";
}

} // namespace zorvik
