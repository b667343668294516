#include "catalog/StatusSnapshot.h"

#include "catalog/Theme.h"

#include <QString>

#include <array>

namespace zorvik {
namespace {

constexpr std::array<std::string_view, 8> kStateValues{"working", "mcp", "wait", "perm", "ask", "plan", "pr", "idle"};
constexpr std::array<std::string_view, 2> kIssueValues{"apiError", "loginRequired"};

bool isOneOf(std::optional<SessionState> s, std::initializer_list<SessionState> set) {
    return s && std::find(set.begin(), set.end(), *s) != set.end();
}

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
    const qsizetype firstLen = (s.size() > 1 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate()) ? 2 : 1;
    return (s.left(firstLen).toUpper() + s.mid(firstLen)).toStdString();
}

} // namespace

std::string_view toString(SessionState state) { return kStateValues[static_cast<size_t>(state)]; }

std::optional<SessionState> sessionStateFromString(std::string_view text) {
    for (size_t i = 0; i < kStateValues.size(); ++i)
        if (kStateValues[i] == text)
            return static_cast<SessionState>(i);
    return std::nullopt;
}

const std::vector<SessionState>& allSessionStates() {
    static const std::vector<SessionState> all{SessionState::working, SessionState::mcp,  SessionState::wait,
                                               SessionState::perm,    SessionState::ask,  SessionState::plan,
                                               SessionState::pr,      SessionState::idle};
    return all;
}

std::string_view toString(ClaudeIssue issue) { return kIssueValues[static_cast<size_t>(issue)]; }

std::optional<ClaudeIssue> claudeIssueFromString(std::string_view text) {
    for (size_t i = 0; i < kIssueValues.size(); ++i)
        if (kIssueValues[i] == text)
            return static_cast<ClaudeIssue>(i);
    return std::nullopt;
}

const std::vector<ClaudeIssue>& allClaudeIssues() {
    static const std::vector<ClaudeIssue> all{ClaudeIssue::apiError, ClaudeIssue::loginRequired};
    return all;
}

using S = SessionState;

bool StatusSnapshot::needsYou() const {
    if (issue)
        return true;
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
    switch (*state) {
    case S::working:
        return "Working";
    case S::mcp:
        return extra ? capitalisedFirst(*extra) : "MCP";
    case S::wait:
    case S::idle:
        return "Your turn";
    case S::perm:
        return "Needs permission";
    case S::ask:
        return "Question";
    case S::plan:
        return "Plan ready";
    case S::pr:
        return "PR opened";
    }
    return "Shell";
}

std::string StatusSnapshot::shortMode() const {
    if (!mode)
        return "";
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
    return *mode;
}

std::optional<std::string> StatusSnapshot::detail(const std::optional<std::string>& summary) const {
    const std::optional<std::string>& line = firstNonEmpty(activity, summary);
    if (isWorking())
        return line;
    if (issue)
        return std::nullopt;
    if (isOneOf(state, {S::wait, S::idle}))
        return line ? std::optional<std::string>("Last · " + *line) : std::nullopt;
    if (isOneOf(state, {S::perm, S::ask})) {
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
    switch (*state) {
    case S::working:
        return "circle.dotted";
    case S::mcp:
        return "antenna.radiowaves.left.and.right";
    case S::wait:
    case S::idle:
        return "arrow.left.circle.fill";
    case S::perm:
        return "exclamationmark.triangle.fill";
    case S::ask:
        return "questionmark.circle.fill";
    case S::plan:
        return "list.bullet.rectangle";
    case S::pr:
        return "checkmark.seal.fill";
    }
    return "terminal";
}

std::string_view StatusSnapshot::colorHex() const {
    static constexpr std::array<std::string_view, 8> byState{"#8a8f98", "#3498db", "#ffb000", "#e74c3c",
                                                             "#a970ff", "#a970ff", "#2ecc71", "#ffb000"};
    if (issue)
        return "#ff2d55";
    if (!state || (*state == S::idle && agentCount > 0))
        return "#8a8f98";
    return byState[static_cast<size_t>(*state)];
}

QColor StatusSnapshot::color() const { return hexColor(colorHex()); }

QColor StatusSnapshot::hexColor(std::string_view hex) { return Theme::color(hex); }

bool StatusSnapshot::startsNewTurn(const StatusSnapshot& previous) const {
    if (transcriptPath && previous.transcriptPath && *transcriptPath != *previous.transcriptPath)
        return true;
    return isWorking() && !previous.isWorking() &&
           (previous.issue || isOneOf(previous.state, {S::idle, S::wait}));
}

int StatusSnapshot::waitingRank() const {
    if (!needsYou())
        return 3;
    if (issue)
        return 0;
    if (isOneOf(state, {S::perm, S::ask, S::plan}))
        return 1;
    return 2;
}

namespace WaitingTime {
std::string label(WallTime::duration waited) {
    // Whole seconds, truncated toward zero; a negative duration is "now".
    const int64_t n = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    if (n < 60)
        return "now";
    if (n <= 3599)
        return std::to_string(n / 60) + "m";
    if (n >= 86400)
        return std::to_string(n / 86400) + "d";
    return std::to_string(n / 3600) + "h";
}
} // namespace WaitingTime

} // namespace zorvik
