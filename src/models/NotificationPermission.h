#pragma once

namespace zorvik {

// Whether the program's notifications reach the user. The desktop's
// notification service has no permission of its own: a service that
// answers is `allowed`, none is `unavailable`, and `unknown` until it has
// been asked. `alertsOff` and `denied` are kept for the settings views'
// sake; this desktop never reports them.
enum class NotificationPermission { unknown, allowed, alertsOff, denied, unavailable };

// What the views say while no notification service answers.
inline constexpr const char* notificationsUnavailableSentence =
    "No notification service answers on this desktop's session bus, so Zorvik's notifications cannot be shown.";

} // namespace zorvik
