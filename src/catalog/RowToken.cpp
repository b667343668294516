/*
 * Holds everything fixed about each row part in one constant table and answers every lookup from
 * it. Texts and home lines are read by using the enum value as the row number, while conversion to
 * and from strings goes through the CaseNames specialisation, whose names come from the same
 * table. The row order therefore has to follow the RowToken declaration.
 */
#include "catalog/RowToken.h"

#include "telemetry/CaseNames.h"

#include <array>

namespace zorvik {
namespace {

// The rows below are initialised by position, so reordering these fields means reordering every
// row.
struct TokenInfo {
    RowToken token;
    // Written into stored layouts and matched when they are read. After a rename, RowLayout would
    // skip the old name in existing files as unknown.
    std::string_view value;
    std::string_view displayName;
    std::string_view systemImage;
    // Counted from 0. RowLayout limits it to the last line when a layout has fewer lines.
    int homeLine;
    std::string_view explanation;
};

// Row n must describe the enum value n: RowToken::status has the value 2 and is the third row. A
// new part needs its enum value and its row at the same position, and a larger array size.
constexpr std::array<TokenInfo, 10> kTokens{{
    {RowToken::title, "title", "Title", "textformat", 0, "The session's title."},
    {RowToken::agent, "agent", "Agent", "person.crop.square", 0,
     "Which coding agent is running: Claude Code, Codex or Antigravity. Only shown once more than one agent "
     "is set up."},
    {RowToken::status, "status", "Status", "text.bubble", 1,
     "What the session is doing: Working, Your turn, Needs permission, Question, Plan ready. It also says "
     "when a turn fails or the session stalls."},
    {RowToken::detail, "detail", "Detail", "text.alignleft", 1,
     "What the agent is doing, what it was last doing once its turn is over, or what a prompt is asking "
     "about. Beside Status it only shows while the session is working, in the label's place; on a line of "
     "its own it always shows."},
    {RowToken::waited, "waited", "Time Waiting", "clock", 1,
     "How long the session has been waiting on you. Only shown while it needs you."},
    {RowToken::branch, "branch", "Branch", "arrow.triangle.branch", 2, "The git branch the session is on."},
    {RowToken::model, "model", "Model", "cpu", 3,
     "The model the session is using. The Model label setting chooses how it's written."},
    {RowToken::context, "context", "Context %", "gauge.with.dots.needle.33percent", 3,
     "How much of the model's context window the conversation has used — amber from 70%, red from 90%."},
    {RowToken::mode, "mode", "Mode", "lock.shield", 3,
     "The session's permission mode when it isn't the default: auto, bypass, plan or no ask."},
    {RowToken::subagents, "subagents", "Subagents", "gearshape.2", 3,
     "How many subagents the session has running."},
}};

// The index is not checked, so the token must be one of the declared values.
const TokenInfo& info(RowToken t) { return kTokens[static_cast<size_t>(t)]; }

} // namespace

// Has to stand before the functions below, because a specialisation must be declared before the
// first use that would instantiate the template.
template <>
struct CaseNames<RowToken> {
    static constexpr auto names = valueColumn(kTokens);
};

std::string_view toString(RowToken token) { return rawValue(token); }
std::optional<RowToken> rowTokenFromString(std::string_view text) { return fromRawValue<RowToken>(text); }
const std::vector<RowToken>& allRowTokens() { return caseList<RowToken>(); }

// The views returned here and below point at string literals, so they stay valid for the whole
// run.
std::string_view displayName(RowToken token) { return info(token).displayName; }
std::string_view explanation(RowToken token) { return info(token).explanation; }
std::string_view systemImage(RowToken token) { return info(token).systemImage; }
int homeLine(RowToken token) { return info(token).homeLine; }

} // namespace zorvik
