#pragma once

#include <string>
#include <string_view>

namespace zorvik::controltext {

// Whole-text comparison that ignores letter case (Unicode-aware).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Unicode lower case.
std::string lowercased(std::string_view text);

} // namespace zorvik::controltext
