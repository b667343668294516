#pragma once

#include <string>
#include <string_view>

namespace zorvik::SettingsFilter {

// The search text as the filter reads it: spaces and tabs (and the other
// horizontal space characters) trimmed at both ends, lower-cased. Line
// ends are kept. Pure; any thread.
std::string normalized(std::string_view query);

// Whether a block with these keywords (lower-case words, single spaces)
// is shown under a normalized query: always for an empty one, otherwise
// when the keywords hold the query as a substring, so "olo" finds
// "colour" and two words match only where they stand side by side.
bool shows(std::string_view keywords, std::string_view normalizedQuery);

} // namespace zorvik::SettingsFilter
