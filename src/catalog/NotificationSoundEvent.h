#pragma once

// Only the enumeration is used here, so the platform layer does not link
// the settings library.
#include "catalog/NotificationSound.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The freedesktop sound-theme event that plays a sound: the classic alert
// names each map to a distinct event of the standard theme, the default
// is the bell, and silence is none.
std::optional<std::string_view> soundThemeEvent(NotificationSound sound);

// How the pickers name a sound on this desktop: what it plays here in
// plain words, then its sound-theme event ("Warning (dialog-warning)");
// "Default (bell)" and "None (silent)". The stored value stays the
// sound's own name ("Sosumi"), so settings files keep working everywhere.
std::string soundLabel(NotificationSound sound);

} // namespace zorvik
