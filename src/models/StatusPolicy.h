#pragma once

#include "status/AgentProcesses.h"
#include "models/NotificationLedger.h"
#include "models/StorePorts.h"
#include "catalog/StatusSnapshot.h"
#include "platform/Scheduler.h"
#include "status/ClaudeExit.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class AppConfig;
class Session;
class SessionList;

// What the store does with agent status: applies each reading of the status
// folder to its sessions, marks sessions stuck, confirms an agent's exit
// before closing its session (and offers to do that from then on), posts
// the notifications, and keeps the badge and the attention request. Owned
// by the store; reads the sessions, calls out through the window and
// notification ports, and asks for a session's close and for summaries by
// its signals. Main thread only; the probes run off it through the
// scheduler and answer on it.
class StatusPolicy final : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;

    static constexpr std::chrono::seconds exitConfirmationWindow{10}; // after the exit
    // An exit probe that has not answered by then counts as "agent still
    // there"; the next tick tries again while the window lasts.
    static constexpr auto probeTimeLimit = std::chrono::milliseconds(3000);

    // The shell's foreground command line, read off the main thread: it
    // owns what it uses, as it may outlive the policy.
    using ForegroundProbe = std::function<std::optional<std::string>(pid_t shellPid)>;

    // Every reference outlives the policy. A focus given to a session (the
    // list's `focusGiven`) counts its wait as seen.
    StatusPolicy(SessionList& sessions, AppConfig& config, const StoreWindowPort& window,
                 const StoreNotificationPort& notifications, Scheduler& scheduler, ForegroundProbe foreground,
                 UsageRecorder& record);

    // ---- readings ----
    // Each session takes its record from the map (none: no status): a
    // prompt answered from the keyboard since it was written stays
    // answered, waits keep their start while they last, a new turn drops the
    // AI summary, a trusted directory is adopted. Then notifications, the
    // badge and the summaries follow.
    void applyStatus(const std::map<std::string, StatusSnapshot>& map);
    // An agent's exit through its own prompt marks the session; the tick
    // confirms it.
    void noteClaudeExits(const std::vector<ClaudeExit>& exits);

    // ---- the tick ----
    // Working, without a problem, silent past the threshold: stuck. A
    // newly stuck session notifies when the settings ask for it, unless
    // muted or in front of the user.
    void computeStuck();
    // Probes each marked session's foreground (off the main thread, with a
    // time limit) and closes it when the agent is gone and the settings say
    // so; a mark expires with a newer record or after the window.
    void considerClaudeExits();
    // Reads the agents of every running session (off the main thread, with
    // the time limit, one round at a time) and ends a status only on
    // evidence that its own agent ended: the process that wrote the record
    // (as its hooks recorded it), seen running at an earlier reading, has
    // gone; or, when no writer is named, an agent process seen below the
    // shell at an earlier reading has gone and none runs there now. A
    // status written after the reading started stays, as does one whose
    // agent replaced the shell. An ended status stays ended when the same
    // record is read again.
    void considerAgentExits();
    // Asks once whether to close a session when Claude exits.
    void offerCloseOnClaudeExit();

    // ---- notifications ----
    void evaluateNotifications();
    void updateBadge();
    // The user looks at the session now: its current wait counts as seen,
    // so only the next one notifies.
    void sessionFocused(const Session& session);
    // Mutes or unmutes the session, and saves.
    void toggleMute(const std::string& sessionID);
    // Muted or closed: what was noted for it is forgotten.
    void sessionMuted(const std::string& sessionID);
    void sessionClosed(const std::string& sessionID);

    // ---- counts ----
    std::int64_t workingCount() const;
    std::int64_t stuckCount() const;

    // The sessions whose current wait was notified or seen.
    const NotificationLedger& notifiedNeedsYou() const { return notifiedNeedsYou_; }
    // A session handed over as already notified: its current wait stays quiet.
    void noteNotified(const std::string& sessionID) { notifiedNeedsYou_.notified.insert(sessionID); }
    // The sessions whose exit probe runs now.
    const std::set<std::string>& claudeExitProbing() const { return claudeExitProbing_; }
    // The sessions whose shell the agent-exit probe reads now.
    const std::set<std::string>& agentExitProbing() const { return agentExitProbing_; }

signals:
    // A reading was applied: the summaries may follow.
    void statusApplied();
    // The agent's exit is confirmed and the settings close its session then.
    void closeRequested(const std::string& sessionID);

private:
    void claudeHasLeft(const std::string& sessionID, bool confirmed);
    void agentsRead(const std::map<std::string, AgentProcesses::Reading>& readings, WallTime probedAt);
    void notifyStuck(Session& session);
    // Takes a notification posted here off the screen; one never posted,
    // or already taken off, is left alone.
    void withdrawShown(const std::string& identifier);
    Clock::time_point now() const;

    SessionList& sessions_;
    AppConfig& config_;
    const StoreWindowPort& window_;
    const StoreNotificationPort& notifications_;
    Scheduler& scheduler_;
    ForegroundProbe foreground_;
    UsageRecorder& record_;
    NotificationLedger notifiedNeedsYou_;
    std::set<std::string> bouncedForAttention_;
    std::set<std::string> shown_; // notifications posted and not withdrawn
    std::set<std::string> claudeExitProbing_;
    std::set<std::string> agentExitProbing_;
    // Per session, the agent processes the last reading saw below its shell,
    // and the writer of its record that a reading saw running.
    std::map<std::string, std::set<AgentProcesses::Identity>> agentsSeen_;
    std::map<std::string, AgentProcesses::Identity> writersSeen_;
    // A probe under way: its answer and its time limit, each dropping the
    // other. Per session for the exit probe, one for the agents' reading.
    struct ExitProbe {
        Scheduler::Ticket answer;
        Scheduler::Ticket limit;
    };
    std::map<std::string, ExitProbe> exitProbes_;
    ExitProbe agentProbe_;
};

} // namespace zorvik
