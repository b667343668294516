#pragma once

#include "catalog/AgentKind.h"
#include "catalog/HandoffRole.h"
#include "catalog/Profile.h"
#include "models/SessionWiring.h"
#include "models/StoreParts.h"
#include "models/StorePorts.h"

#include <QObject>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace zorvik {

class Scheduler;
class Session;
class TrialReports;

// How sessions begin and end: spawning (numbered, wired, placed and
// focused), closing (asking first while something runs), and the quit (the
// question, then every shell ended). Owned by the store; changes the
// sessions it is handed and calls out through the window port. Main thread
// only.
// A QObject only to guard the wired sessions' callbacks (it has no signals).
class SessionLifecycle final : public QObject, public SessionWiring {
public:
    // The shell's foreground command line.
    using ForegroundProbe = std::function<std::optional<std::string>(pid_t shellPid)>;
    // Asks the login shell again which agents are installed (off the main
    // thread) and hands the answer to `found` on the main thread, unless
    // `context` is gone by then.
    using AgentProbe =
        std::function<void(QObject* context, std::function<void(const std::set<AgentKind>&)> found)>;

    // Every reference outlives this object. `reports` hears of the
    // sessions' starts and closes; `clock` dates their ends. `probeAgents`
    // unset: the installed agents last given (setInstalledAgents) are
    // taken as they are.
    SessionLifecycle(StoreParts parts, TrialReports& reports, const Scheduler& clock, ForegroundProbe foreground,
                     UsageRecorder& record, AgentProbe probeAgents = {})
        : n_(std::move(parts)), reports_(reports), clock_(clock), foreground_(std::move(foreground)),
          record_(record), probeAgents_(std::move(probeAgents)) {}

    // ---- spawning ----
    // A new session shown alone and focused; `group` puts it in that group
    // and expands it. None while a live update holds the sessions.
    Session* spawn(const std::optional<Profile>& profile = std::nullopt,
                   const std::optional<std::string>& group = std::nullopt);
    // Numbered, wired and appended; neither placed nor focused.
    Session* makeSession(const std::optional<Profile>& profile);
    // The session's start, end, notices and focus reach the lifecycle, the
    // window state and the trial's reports.
    void wireSession(Session& session) override;
    // A session running `command` in the default directory, with the
    // window reopened and brought forward.
    void spawnCommand(const std::string& command);
    // The agents the login shell finds, once known. A session spawned to run
    // an agent that is missing is marked in its row, and the window says
    // which agent is not installed and how to install it: at its spawn, or
    // for those spawned before this is known, now. An agent missing from the
    // set is first looked for again (it may have been installed since the
    // set was found), and the session is marked only when the login shell
    // still does not find it and the agent has not reported meanwhile.
    void setInstalledAgents(std::set<AgentKind> installed);

    // While a live update moves the sessions nothing is opened or closed:
    // the sentence that says so for `what` ("opened", "closed"), shown in
    // the window; none when sessions may change.
    std::optional<std::string> heldByHandoff(const std::string& what) const;

    // ---- closing ----
    // `claudeExited`: the agent's confirmed exit; `skipConfirm`: the control
    // interface or Close All. Neither asks; nor does the close that follows
    // the shell's own exit.
    void close(const std::string& sessionID, bool claudeExited = false, bool skipConfirm = false);
    void closeAll();

    // ---- the quit ----
    // What runs in the sessions whose shell, or whose quick terminal's
    // shell, runs a program of its own (a foreground command), or that an
    // agent reports on, in the sessions' order: one line for each, as the
    // quit question names it: what ("“vim notes.txt”") and where
    // ("“Session 2”").
    struct RunningProgram {
        std::string what;
        std::string where;
    };
    std::vector<RunningProgram> runningPrograms() const;
    int sessionsRunningPrograms() const;
    // Before a quit the user asked for: when any session runs a program and
    // running sessions are confirmed on close, asks once, naming what runs
    // where (the first few, and how many more). True when the quit may go
    // on.
    bool confirmQuit();
    // At quit: ends every running shell and quick terminal and waits for them.
    void terminateAll();
    // At the application's end: save, then end every session (once, and
    // only in the process that holds the sessions).
    void applicationWillTerminate();

private:
    enum class CloseReason { user, control, claudeExited, shellExited };
    void closeSession(const std::string& sessionID, CloseReason reason);
    // The close may offer to close sessions on the agent's exit from now on.
    bool offerPossible(const Session& session) const;
    // Flashes the sentence and says true while a live update holds the
    // sessions.
    bool refusedByHandoff(const std::string& what) const;
    // Marks and tells when the session's command runs a missing agent (see
    // setInstalledAgents).
    void checkAgentCommand(const std::string& sessionID, const std::string& command);
    // Marks and tells, going by the installed set as it is.
    void flagMissingAgent(const std::string& sessionID, const std::string& command);

    StoreParts n_;
    TrialReports& reports_;
    const Scheduler& clock_;
    ForegroundProbe foreground_;
    UsageRecorder& record_;
    AgentProbe probeAgents_;
    bool quitHandled_ = false;
    std::optional<std::set<AgentKind>> installed_;
    // Sessions spawned with a command before the installed agents were known.
    std::vector<std::pair<std::string, std::string>> unchecked_;
};

} // namespace zorvik
