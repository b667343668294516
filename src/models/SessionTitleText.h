#pragma once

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

} // namespace zorvik
