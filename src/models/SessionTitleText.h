#pragma once

#include "models/HostIdentity.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik {

// A session or group name or title as it is kept: at most 1,024
// user-perceived characters and 8 KiB (cut, never refused), without
// controls or bidi overrides, trimmed. Empty when nothing is left.
inline constexpr std::size_t maxSessionTitleClusters = 1024;
inline constexpr std::size_t maxSessionTitleBytes = 8192;
std::string sessionTitleText(std::string_view s);

// A title worth showing for a session: not empty, no path, and not merely
// the user's name, the host's name or the shell's.
bool isMeaningfulTitle(std::string_view title, std::string_view shell, const HostIdentity& host);

} // namespace zorvik
