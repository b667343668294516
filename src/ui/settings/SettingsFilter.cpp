#include "ui/settings/SettingsFilter.h"

#include "text/Text.h"

namespace zorvik::SettingsFilter {

// Blanks (the tab and every space separator, never a line end) trimmed,
// then lower-cased.
std::string normalized(std::string_view query) { return text::lowercased(text::trimBlanks(query)); }

bool shows(std::string_view keywords, std::string_view normalizedQuery) {
    return normalizedQuery.empty() || keywords.find(normalizedQuery) != std::string_view::npos;
}

} // namespace zorvik::SettingsFilter
