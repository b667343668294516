#pragma once

#include "catalog/AgentKind.h"
#include "platform/WallTime.h"

#include <QColor>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The state an agent reports; the order indexes the colour table.
enum class SessionState { working, mcp, wait, perm, ask, plan, pr, idle };

std::string_view toString(SessionState state);
std::optional<SessionState> sessionStateFromString(std::string_view text);
const std::vector<SessionState>& allSessionStates();

// A problem the agent's transcript reports.
enum class ClaudeIssue { apiError, loginRequired };

std::string_view toString(ClaudeIssue issue);
std::optional<ClaudeIssue> claudeIssueFromString(std::string_view text);
const std::vector<ClaudeIssue>& allClaudeIssues();

// What one session's agent is doing at one moment. A plain value: the
// status watcher builds a fresh one per scan and the store replaces a
// session's snapshot whole when it differs. Every label and predicate the
// views, notifications and control interface show is defined here, so no
// consumer derives them by itself. All members are pure.
struct StatusSnapshot {
    std::optional<SessionState> state; // none: a plain shell
    std::optional<std::string> extra;  // for mcp, the status title
    std::optional<std::string> mode;   // permission mode as reported
    std::optional<std::string> activity;
    std::optional<AgentKind> agent;
    bool unconfirmed = false; // perm/ask not yet confirmed from the transcript
    std::optional<std::string> modelName;
    std::optional<std::string> modelID;
    std::optional<double> ctxPct; // percent of the context window in use
    std::optional<std::string> effort;
    std::optional<std::string> branch;
    std::optional<std::string> cwd;
    std::optional<std::string> transcriptPath;
    WallTime writtenAt{};                 // the record file's modification time
    std::optional<int32_t> agentPid;      // the agent process that wrote it, as its hooks recorded
    std::optional<WallTime> waitingSince; // kept by the store
    std::optional<std::string> pendingActivity;
    int64_t agentCount = 0; // running sub-agents, never negative
    std::optional<ClaudeIssue> issue;
    std::optional<std::string> issueDetail;
    std::optional<WallTime> issueAt;
    std::optional<std::string> claudeName;
    bool claudeNameUserSet = false;
    std::optional<WallTime> claudeNameSince;

    bool operator==(const StatusSnapshot&) const = default;

    // The session waits for the user.
    bool needsYou() const;
    // The session waits for a decision of the user (narrower than needsYou).
    bool needsAttention() const;
    // The agent is busy.
    bool isWorking() const;
    // The status label of rows and lists ("Needs permission", "Shell", …).
    std::string statusTitle() const;
    // Short permission-mode label; empty when there is nothing to show.
    std::string shortMode() const;
    // The line shown under the status, given the session's summary line.
    std::optional<std::string> detail(const std::optional<std::string>& summary) const;
    // The symbol image name for the status (see SymbolImage).
    std::string_view systemImage() const;
    // The status colour as "#rrggbb", and as an interface colour.
    std::string_view colorHex() const;
    QColor color() const;
    // "#rrggbb" (the "#" optional); anything else gives the standard grey.
    static QColor hexColor(std::string_view hex);
    // A new agent turn began between `previous` and this snapshot.
    bool startsNewTurn(const StatusSnapshot& previous) const;

    // Urgency rank: 0 a problem, 1 a permission, question or plan prompt,
    // 2 any other wait, 3 not waiting.
    int waitingRank() const;

    // The items reordered by urgency: problems first, then prompts, then
    // other waits, each longest-waiting first (waitingSince, else
    // writtenAt; ties keep input order); items that do not need the user
    // keep their input order after all others. Each status is read once.
    template <typename Item, typename StatusOf>
    static std::vector<Item> waitingOrder(const std::vector<Item>& items, StatusOf&& statusOf);
};

namespace WaitingTime {
// "now" under a minute, else whole minutes, hours or days: "5m", "2h", "3d".
std::string label(WallTime::duration waited);
} // namespace WaitingTime

template <typename Item, typename StatusOf>
std::vector<Item> StatusSnapshot::waitingOrder(const std::vector<Item>& items, StatusOf&& statusOf) {
    struct Entry {
        size_t position;
        int rank;
        WallTime time;
    };
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const StatusSnapshot& s = statusOf(items[i]);
        entries.push_back({i, s.waitingRank(), s.waitingSince.value_or(s.writtenAt)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.rank < 3 && b.rank < 3) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (a.time != b.time)
                return a.time < b.time;
            return a.position < b.position;
        }
        if (a.rank < 3 || b.rank < 3)
            return a.rank < 3;
        return a.position < b.position;
    });
    std::vector<Item> out;
    out.reserve(items.size());
    for (const Entry& e : entries)
        out.push_back(items[e.position]);
    return out;
}

} // namespace zorvik
