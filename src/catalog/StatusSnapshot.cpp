/*
 * Derives what is shown for a session, such as title, symbol, colour, detail line and urgency,
 * from one snapshot's fields. A table indexed by `SessionState` holds the fixed text and look of
 * each state, and the methods overlay two conditions on it: a reported issue is tested before the
 * state, and running sub-agents make an idle session count as working. `needsYou` and `isWorking`
 * carry these rules, and `detail`, `startsNewTurn` and `waitingRank` build on them.
 */
#include "catalog/StatusSnapshot.h"

#include "catalog/Theme.h"
#include "telemetry/CaseNames.h"

#include <QString>

#include <array>

namespace zorvik {
namespace {

// What each state is stored as and how it shows, in case order.
struct StateLook {
    std::string_view value;
    std::string_view title;
    std::string_view symbol;
    std::string_view colorHex;
};

// Rows must follow the enum's order and number, since `look` indexes by the enum's value. The
// first column is also the text that states are parsed from. "wait" and "idle" look alike but stay
// separate, because only "idle" turns into working while sub-agents run.
constexpr std::array<StateLook, 8> kStates{{
    {"working", "Working", "circle.dotted", "#8a8f98"},
    {"mcp", "MCP", "antenna.radiowaves.left.and.right", "#3498db"},
    {"wait", "Your turn", "arrow.left.circle.fill", "#ffb000"},
    {"perm", "Needs permission", "exclamationmark.triangle.fill", "#e74c3c"},
    {"ask", "Question", "questionmark.circle.fill", "#a970ff"},
    {"plan", "Plan ready", "list.bullet.rectangle", "#a970ff"},
    {"pr", "PR opened", "checkmark.seal.fill", "#2ecc71"},
    {"idle", "Your turn", "arrow.left.circle.fill", "#ffb000"},
}};

const StateLook& look(SessionState state) { return kStates[static_cast<size_t>(state)]; }

bool isOneOf(std::optional<SessionState> s, std::initializer_list<SessionState> set) {
    return s && std::find(set.begin(), set.end(), *s) != set.end();
}

// Returns a reference to one of the arguments or to the static none, so both arguments must
// outlive the result; a temporary passed here would leave it dangling. Empty text counts as
// absent.
const std::optional<std::string>& firstNonEmpty(const std::optional<std::string>& a,
                                                const std::optional<std::string>& b) {
    static const std::optional<std::string> none;
    if (a && !a->empty())
        return a;
    if (b && !b->empty())
        return b;
    return none;
}

// Upper-cases the first character (a whole code point, which may grow,
// as "ß" does) and keeps the rest as it is.
std::string capitalisedFirst(const std::string& text) {
    if (text.empty())
        return text;
    const QString s = QString::fromStdString(text);
    // QString counts UTF-16 units, and a character beyond U+FFFF takes two. Cutting between them
    // would split the pair and garble the character.
    const qsizetype firstLen = (s.size() > 1 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate()) ? 2 : 1;
    return (s.left(firstLen).toUpper() + s.mid(firstLen)).toStdString();
}

} // namespace

template <>
struct CaseNames<SessionState> {
    // Taken from the table, so the stored names and the looks cannot drift apart.
    static constexpr auto names = valueColumn(kStates);
};

template <>
struct CaseNames<ClaudeIssue> {
    // Must keep the order of the `ClaudeIssue` cases.
    static constexpr std::array<std::string_view, 2> names{"apiError", "loginRequired"};
};

std::string_view toString(SessionState state) { return rawValue(state); }
std::optional<SessionState> sessionStateFromString(std::string_view text) { return fromRawValue<SessionState>(text); }
const std::vector<SessionState>& allSessionStates() { return caseList<SessionState>(); }

std::string_view toString(ClaudeIssue issue) { return rawValue(issue); }
std::optional<ClaudeIssue> claudeIssueFromString(std::string_view text) { return fromRawValue<ClaudeIssue>(text); }
const std::vector<ClaudeIssue>& allClaudeIssues() { return caseList<ClaudeIssue>(); }

using S = SessionState;

bool StatusSnapshot::needsYou() const {
    if (issue)
        return true;
    // While sub-agents run, even a permission prompt does not count as waiting; only an issue,
    // tested first, does.
    if (agentCount > 0)
        return false;
    return isOneOf(state, {S::perm, S::ask, S::plan, S::wait, S::idle});
}

bool StatusSnapshot::needsAttention() const {
    if (issue)
        return true;
    if (agentCount > 0)
        return false;
    return isOneOf(state, {S::perm, S::ask, S::plan});
}

bool StatusSnapshot::isWorking() const {
    if (issue)
        return false;
    // `mcp` is not included, so such a session is neither working nor waiting for the user.
    return state == S::working || (state == S::idle && agentCount > 0);
}

std::string StatusSnapshot::statusTitle() const {
    if (issue == ClaudeIssue::loginRequired)
        return "Login required";
    if (issue == ClaudeIssue::apiError)
        return issueDetail ? "API error · " + *issueDetail : "API error";
    if (!state)
        return "Shell";
    if (*state == S::idle && agentCount > 0)
        return "Working";
    // For example, `extra` "searching docs" shows as "Searching docs"; without `extra` the table's
    // "MCP" is used.
    if (*state == S::mcp && extra)
        return capitalisedFirst(*extra);
    return std::string(look(*state).title);
}

std::string StatusSnapshot::shortMode() const {
    if (!mode)
        return "";
    // In the plan state the title already says "Plan ready", so the mode label would repeat it.
    if (*mode == "plan")
        return state == S::plan ? "" : "plan";
    if (*mode == "acceptEdits")
        return "auto";
    if (*mode == "bypassPermissions")
        return "bypass";
    if (*mode == "dontAsk")
        return "no ask";
    if (*mode == "default")
        return "";
    // A mode not listed above is shown as reported.
    return *mode;
}

std::optional<std::string> StatusSnapshot::detail(const std::optional<std::string>& summary) const {
    const std::optional<std::string>& line = firstNonEmpty(activity, summary);
    // Must come before the idle test below: an idle session with sub-agents shows its line plain,
    // without "Last · ".
    if (isWorking())
        return line;
    if (issue)
        return std::nullopt;
    if (isOneOf(state, {S::wait, S::idle}))
        return line ? std::optional<std::string>("Last · " + *line) : std::nullopt;
    if (isOneOf(state, {S::perm, S::ask})) {
        // Until the prompt is confirmed from the transcript, no text is shown for it.
        if (unconfirmed)
            return std::nullopt;
        return firstNonEmpty(pendingActivity, activity);
    }
    return std::nullopt;
}

std::string_view StatusSnapshot::systemImage() const {
    if (issue == ClaudeIssue::loginRequired)
        return "person.crop.circle.badge.exclamationmark.fill";
    if (issue == ClaudeIssue::apiError)
        return "exclamationmark.octagon.fill";
    if (!state)
        return "terminal";
    return look(*state).symbol;
}

std::string_view StatusSnapshot::colorHex() const {
    if (issue)
        return "#ff2d55";
    // The same grey as the working row, matching the "Working" title that `statusTitle` gives in
    // this case.
    if (!state || (*state == S::idle && agentCount > 0))
        return "#8a8f98";
    return look(*state).colorHex;
}

QColor StatusSnapshot::color() const { return hexColor(colorHex()); }

QColor StatusSnapshot::hexColor(std::string_view hex) { return Theme::color(hex); }

bool StatusSnapshot::startsNewTurn(const StatusSnapshot& previous) const {
    if (transcriptPath && previous.transcriptPath && *transcriptPath != *previous.transcriptPath)
        return true;
    // Going from a prompt such as `perm` back to working continues the same turn; only an issue,
    // `idle` or `wait` before it marks a new one. Idle with sub-agents already counts as working,
    // so moving on from it starts nothing.
    return isWorking() && !previous.isWorking() &&
           (previous.issue || isOneOf(previous.state, {S::idle, S::wait}));
}

int StatusSnapshot::waitingRank() const {
    // `waitingOrder` treats ranks below 3 as waiting, so 3 must stay the value for sessions that
    // do not need the user.
    if (!needsYou())
        return 3;
    if (issue)
        return 0;
    if (isOneOf(state, {S::perm, S::ask, S::plan}))
        return 1;
    // Only `wait` and `idle` are left here.
    return 2;
}

namespace WaitingTime {
std::string label(WallTime::duration waited) {
    // Whole seconds, truncated toward zero; a negative duration is "now".
    const int64_t n = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    if (n < 60)
        return "now";
    // Division drops the remainder: 3599 s gives "59m", 3600 s "1h", 86399 s "23h" and 86400 s
    // "1d".
    if (n <= 3599)
        return std::to_string(n / 60) + "m";
    if (n >= 86400)
        return std::to_string(n / 86400) + "d";
    return std::to_string(n / 3600) + "h";
}
} // namespace WaitingTime

} // namespace zorvik
