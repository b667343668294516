#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {

// The parts a sidebar row can show, in the order of every list of parts.
enum class RowToken { title, agent, status, detail, waited, branch, model, context, mode, subagents };

// The string value, which is also the part's id.
std::string_view toString(RowToken token);
std::optional<RowToken> rowTokenFromString(std::string_view text);
const std::vector<RowToken>& allRowTokens();

// Texts of the row-layout editor.
std::string_view displayName(RowToken token);
std::string_view explanation(RowToken token);
// The symbol image name (see SymbolImage).
std::string_view systemImage(RowToken token);
// The line a part returns to when a layout leaves it out (title: the
// front of line 0).
int homeLine(RowToken token);

} // namespace zorvik
