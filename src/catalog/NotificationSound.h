#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {

// The one vocabulary of alert sounds: the bell and every kind of
// notification name one of these. Stored by its string value; the named
// cases are the classic alert-sound names, which the player maps onto
// whatever sound theme the desktop offers.
enum class NotificationSound {
    systemDefault,
    silent,
    basso,
    blow,
    bottle,
    frog,
    funk,
    glass,
    hero,
    morse,
    ping,
    pop,
    purr,
    sosumi,
    submarine,
    tink,
};

// "default", "silent", "Basso", … "Tink".
std::string_view toString(NotificationSound v);

// Exact, case-sensitive: "Glass" gives glass, "glass" gives none.
std::optional<NotificationSound> notificationSoundFromString(std::string_view s);

// What the sound pickers show: "Default", "None (silent)", then the names.
std::string_view title(NotificationSound v);

// Every case in picker order: default, silent, then the named sounds.
const std::vector<NotificationSound>& allNotificationSounds();

} // namespace zorvik
