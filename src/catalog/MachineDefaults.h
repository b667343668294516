#pragma once

#include <string>

namespace zorvik::MachineDefaults {

// The user's home directory as a path without a trailing slash.
std::string homeDirectory();

} // namespace zorvik::MachineDefaults
