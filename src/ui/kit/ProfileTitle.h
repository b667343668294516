#pragma once

#include "catalog/Profile.h"

#include <QString>

namespace zorvik {

// How a launch profile is named where the user picks it. The profile
// manager's list and the sidebar's launch menus call a profile without a
// name "Untitled"; the File menu's launch submenu shows the name exactly
// as stored, so there an unnamed profile has an empty title.
enum class UnnamedProfile { untitled, blank };

// The profile's name as plain text (a label, a list row).
QString profileTitle(const Profile& profile, UnnamedProfile unnamed);

// The same as a menu item's text: "&" stands for itself instead of
// marking the item's mnemonic.
QString profileMenuText(const Profile& profile, UnnamedProfile unnamed);

} // namespace zorvik
