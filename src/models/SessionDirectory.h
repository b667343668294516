#pragma once

#include "models/HostIdentity.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// An absolute path, or a file URL on this machine, standardised and naming
// an existing directory; anything else gives none. What a session takes as
// its folder from a profile, a terminal's report or an agent's status.
std::optional<std::string> trustedDirectory(std::string_view text, const HostIdentity& host);

} // namespace zorvik
