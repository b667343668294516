#pragma once

// Only the enumeration is used here, so the platform layer does not link
// the settings library.
#include "catalog/NotificationSound.h"

#include <optional>
#include <string_view>

namespace zorvik {

// The freedesktop sound-theme event that plays a sound: the classic alert
// names each map to a distinct event of the standard theme, the default
// is the bell, and silence is none.
std::optional<std::string_view> soundThemeEvent(NotificationSound sound);

} // namespace zorvik
