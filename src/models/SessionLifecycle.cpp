/*
 * Brings sessions into being and ends them. A spawn makes a numbered session, wires its callbacks,
 * shows and focuses it, saves, and then checks whether the agent in its command is installed. User
 * closes, silent closes and a shell's own exit all meet in closeSession, which asks if it must,
 * ends the shell, and then repairs the list, layout and focus it shares with the other parts. A
 * quit saves before it ends the shells, so the saved state is taken while the sessions are still
 * there.
 */
#include "models/SessionLifecycle.h"

#include "models/MissingAgent.h"

#include "catalog/AppConfig.h"
#include "models/HandoffHold.h"
#include "models/QuickTerminals.h"
#include "models/Session.h"
#include "models/SessionGroups.h"
#include "models/SessionList.h"
#include "models/SessionMaker.h"
#include "models/StateFile.h"
#include "models/StatusPolicy.h"
#include "models/TrialReports.h"
#include "models/WindowState.h"
#include "platform/MainQueue.h"
#include "platform/Scheduler.h"
#include "status/ForegroundCommand.h"
#include "telemetry/TelemetryClasses.h"
#include "telemetry/TelemetryEvent.h"
#include "terminal/SessionTermination.h"

#include <QPointer>

#include <algorithm>

namespace zorvik {

namespace {

// How many characters a question gives a command line, and how many
// sessions the quit question names before it counts the rest.
constexpr std::size_t questionLength = 80;
constexpr std::size_t namedAtQuit = 5;

// When shortening yields nothing, the whole command is quoted instead.
std::string quotedCommand(const std::string& command) {
    return "\u201C" + ForegroundCommand::shorten(command, questionLength).value_or(command) + "\u201D";
}

double seconds(std::chrono::system_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

// The flag is set before the work starts, so a second call does nothing.
void SessionLifecycle::applicationWillTerminate() {
    if (quitHandled_ || !storeServicesRun(n_.role()))
        return;
    quitHandled_ = true;
    n_.stateFile.saveBeforeQuit();
    terminateAll();
}

// ---- spawning ----

Session* SessionLifecycle::makeSession(const std::optional<Profile>& profile) {
    SessionList& sessions = n_.sessions;
    // The counter moves first, so a counter of 4 makes session number 5.
    sessions.setSessionCounter(sessions.sessionCounter() + 1);
    auto owned = std::shared_ptr<Session>(
        n_.maker.fresh(Uuid::random().toString(), sessions.sessionCounter(), profile, false));
    Session* s = owned.get();
    sessions.append(owned);
    wireSession(*s);
    return s;
}

// Callbacks live in the session and may outlast this object, so they hold a guarded pointer that
// turns null with it. They capture the id by value, because the session may be gone when a posted
// step runs.
void SessionLifecycle::wireSession(Session& session) {
    QPointer<SessionLifecycle> self(this);
    const std::string id = session.id();
    // A shell started during a live update's trial is announced to the
    // giving side, which can take it back on a rollback.
    session.onStarted = [self](Session& started) {
        if (self)
            self->reports_.reportStart(started, std::nullopt);
    };
    // The close is posted instead of run here: it drops the list's hold on the session, which is
    // still inside its own callback. If the session has been closed meanwhile, closeSession finds
    // no such id and returns.
    session.onTerminated = [self, id](Session&) {
        MainQueue::post(self, [self, id] {
            if (self)
                self->closeSession(id, CloseReason::shellExited);
        });
    };
    // Replaces the relay that append has just set up for a new session, so a change is still
    // passed on once.
    n_.sessions.relayChanges(session);
    session.onNotice = [self](const std::string& text) {
        if (self)
            self->n_.windowState.flash(text, ToastTone::failure);
    };
    session.onFocused = [self, id] {
        MainQueue::post(self, [self, id] {
            if (!self)
                return;
            self->n_.windowState.setQuickTerminalFocused(false);
            // Focusing a session again would send focusGiven again, so one that already has the
            // focus is left alone.
            if (self->n_.sessions.focusedSessionID() != id)
                self->n_.sessions.focus(id);
        });
    };
}

std::optional<std::string> SessionLifecycle::heldByHandoff(const std::string& what) const {
    return zorvik::heldByHandoff(n_.role(), what);
}

bool SessionLifecycle::refusedByHandoff(const std::string& what) const {
    return zorvik::refusedByHandoff(n_.role(), n_.windowState, what);
}

Session* SessionLifecycle::spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) {
    // A session made now would be in neither version's list.
    if (refusedByHandoff("opened"))
        return nullptr;
    // Made only after the refusal check, so a refused spawn uses up no session number.
    Session* s = makeSession(profile);
    if (group) {
        s->setGroupID(group);
        // A collapsed group hides its sessions, and the new one is about to take the focus.
        n_.groups.expand(*group);
    }
    // Replaces the whole layout with a single pane; sessions that were shown in a split stay in
    // the list.
    n_.sessions.setLayout(Layout::leaf(s->id()));
    n_.sessions.setFocusedSessionID(s->id());
    n_.stateFile.persist();
    if (profile)
        record_.record(TelemetryEvent::FeatureUsed{Feature::profileLaunched});
    // The new session is already in the list, so the count includes it.
    record_.record(TelemetryEvent::SessionSpawned{bucket(std::ssize(n_.sessions.sessions()))});
    if (profile && profile->command)
        checkAgentCommand(s->id(), *profile->command);
    return s;
}

void SessionLifecycle::setInstalledAgents(std::set<AgentKind> installed) {
    installed_ = std::move(installed);
    std::vector<std::pair<std::string, std::string>> waiting;
    // Emptied before the loop, which then walks its own copy. With installed_ set, the checks
    // below no longer add to unchecked_.
    waiting.swap(unchecked_);
    for (const auto& [id, command] : waiting)
        checkAgentCommand(id, command);
}

void SessionLifecycle::checkAgentCommand(const std::string& sessionID, const std::string& command) {
    // Unset means the agents are not known yet, which differs from a known set with nothing in it.
    // The command waits here until setInstalledAgents goes through it.
    if (!installed_) {
        unchecked_.emplace_back(sessionID, command);
        return;
    }
    if (!MissingAgent::of(command, *installed_))
        return;
    if (!probeAgents_) {
        flagMissingAgent(sessionID, command);
        return;
    }
    // The set may be from before the agent was installed (even the first
    // answer may have been asked for before this session started): the
    // login shell is asked again before the session is said to lack it.
    QPointer<SessionLifecycle> self(this);
    probeAgents_(this, [self, sessionID, command](const std::set<AgentKind>& found) {
        if (!self)
            return;
        // The newer answer replaces the stored set, so later spawns are checked against it too.
        self->installed_ = found;
        self->flagMissingAgent(sessionID, command);
    });
}

// Needs installed_ to be set, as both callers see to. The lookup by id and the second test of the
// command matter after a probe: the session may have closed, or the agent may have been found.
void SessionLifecycle::flagMissingAgent(const std::string& sessionID, const std::string& command) {
    Session* s = n_.sessions.session(sessionID);
    const std::optional<AgentKind> missing = MissingAgent::of(command, *installed_);
    // An agent that has reported in the meantime is there, whatever the
    // login shell says.
    if (!s || !missing || s->agent().reportsAs(*missing))
        return;
    s->setMissingAgent(missing);
    n_.windowState.flash(MissingAgent::notInstalledText(*missing, MissingAgent::executable(command)),
                         ToastTone::failure);
}

// Wraps the command in a one-off profile, so spawn checks it for a missing agent and records it as
// a profile launch. The window comes up first, so a message from the spawn has a window to appear
// in.
void SessionLifecycle::spawnCommand(const std::string& command) {
    n_.window.reopenIfHidden();
    n_.window.activate({});
    Profile profile;
    profile.id = Uuid::random();
    profile.cwd = n_.config.defaultDirectory();
    profile.command = command;
    spawn(profile, std::nullopt);
}

// ---- closing ----

bool SessionLifecycle::offerPossible(const Session& s) const {
    const AppConfig& config = n_.config;
    return !config.closeSessionOnClaudeExit() && !config.claudeExitPromptSeen() &&
           (s.agent().record().verifiedAgent() == AgentKind::claude || s.agent().record().claudeExitedAt().has_value());
}

// An agent's exit takes precedence over skipConfirm when both are set.
void SessionLifecycle::close(const std::string& sessionID, bool claudeExited, bool skipConfirm) {
    closeSession(sessionID, claudeExited ? CloseReason::claudeExited
                            : skipConfirm ? CloseReason::control
                                          : CloseReason::user);
}

void SessionLifecycle::closeSession(const std::string& sessionID, CloseReason reason) {
    SessionList& list = n_.sessions;
    // A reference to the live list, not a copy: the search after the question relies on it to
    // notice a session that has gone.
    const auto& sessions = list.sessions();
    const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s->id() == sessionID; });
    if (it == sessions.end())
        return;
    // The other version holds this session too; a shell that ended by
    // itself has nothing left to keep.
    if (reason != CloseReason::shellExited && refusedByHandoff("closed"))
        return;
    std::shared_ptr<Session> session = *it; // kept alive to the end of the close
    Session& s = *session;

    const AppConfig& config = n_.config;
    const Session* quick = n_.quickTerminals.of(sessionID);
    const bool agentInQuick = quick && quick->agent().agentWaiting();
    const bool hasState = s.agent().status().state.has_value();

    // The foreground command: asked for a question and for the offer alike.
    // After the shell's own exit nothing is left to ask about.
    std::optional<std::string> foreground;
    const bool probes = reason == CloseReason::user || reason == CloseReason::shellExited;
    // An agent state is already reason enough to ask and rules out the offer, so the shell is
    // probed only without one, and only when the question or the offer could use the answer.
    if (probes && !hasState && (config.confirmCloseRunning() || offerPossible(s)))
        foreground = foreground_(s.terminal().shellPid());
    // Only a user's close can ask. The wording prefers the foreground command, then an agent in
    // the quick terminal, then a general sentence.
    if (reason == CloseReason::user && config.confirmCloseRunning() &&
        (hasState || agentInQuick || foreground)) {
        StoreAlert alert;
        alert.message = "Close \u201C" + s.displayTitle() + "\u201D?";
        if (foreground)
            alert.informative = quotedCommand(*foreground) + " is still running here.";
        else if (agentInQuick)
            alert.informative = "An agent is running in this session's Quick Terminal, which closes with it.";
        else
            alert.informative = "A session is still running here.";
        alert.buttons = {"Close", "Cancel"};
        alert.destructive = true;
        // The answer is the button's index: 0 is Close, and anything else keeps the session.
        if (n_.window.askUser(alert) != 0)
            return;
        // The question ran a nested loop: the session may have gone meanwhile.
        if (std::find(sessions.begin(), sessions.end(), session) == sessions.end())
            return;
    }

    // Cleared before the shell is ended, or its exit would come back as a second close of the same
    // session.
    s.onTerminated = nullptr;
    if (s.isRunning())
        s.terminate();
    n_.quickTerminals.discard(sessionID);

    list.remove(sessionID);
    reports_.reportClose(sessionID);
    // Its notifications leave the desktop with it.
    n_.statusPolicy.sessionClosed(sessionID);

    // With A and B in a split, closing B leaves A. If B was the only pane, the layout becomes
    // empty and the first session in display order is shown alone; with no session left it stays
    // empty.
    if (list.layout()) {
        list.setLayout(list.layout()->removingLeaf(sessionID));
        if (!list.layout()) {
            const auto display = list.displaySessions();
            if (!display.empty())
                list.setLayout(Layout::leaf(display.front()->id()));
        }
    }
    // Runs after the layout is repaired, so the focus lands on a pane that is shown. The display
    // order decides only when there is no layout.
    if (list.focusedSessionID() == sessionID) {
        std::optional<std::string> next;
        if (list.layout())
            next = list.layout()->leaves().front();
        else if (const auto display = list.displaySessions(); !display.empty())
            next = display.front()->id();
        list.setFocusedSessionID(next);
    }
    // The removal itself sends no signal when the id was missing from the order, so the change is
    // announced here in any case.
    list.publishChange();
    n_.statusPolicy.updateBadge();
    n_.stateFile.persist();

    const bool claudeExited = reason == CloseReason::claudeExited;
    record_.record(TelemetryEvent::SessionEnded{claudeExited ? SessionEndReason::claudeExited : SessionEndReason::userClosed,
                                           durationBucket(seconds(clock_.now() - s.createdAt()))});

    // Offered only when Claude was seen in this session and no longer runs: there was no agent
    // state and the foreground command is not an agent. The values read before the shell ended are
    // used, since the probe would find nothing now.
    if ((reason == CloseReason::user || reason == CloseReason::shellExited) && offerPossible(s) && !hasState &&
        !ForegroundCommand::isAgent(foreground))
        n_.statusPolicy.offerCloseOnClaudeExit();
}

void SessionLifecycle::closeAll() {
    const auto& sessions = n_.sessions.sessions();
    if (sessions.empty() || refusedByHandoff("closed"))
        return;
    const auto n = sessions.size();
    StoreAlert alert;
    alert.message = "Close all " + std::to_string(n) + " session" + (n == 1 ? "" : "s") + "?";
    alert.informative = "Anything still running in them is terminated.";
    alert.buttons = {"Close All", "Cancel"};
    alert.destructive = true;
    if (n_.window.askUser(alert) != 0)
        return;
    // The ids are copied after the question, so they match the list as it is then, and because
    // each close erases from the list being walked. Each close skips its own question.
    std::vector<std::string> ids;
    for (const auto& s : sessions)
        ids.push_back(s->id());
    for (const auto& id : ids)
        close(id, false, true);
}

// Gives at most one entry per session: its foreground command, else its agent's state, else what
// its quick terminal runs. Shells that have ended are not probed.
std::vector<SessionLifecycle::RunningProgram> SessionLifecycle::runningPrograms() const {
    auto running = [this](Session& s) -> std::optional<std::string> {
        return s.isRunning() ? foreground_(s.terminal().shellPid()) : std::nullopt;
    };
    std::vector<RunningProgram> out;
    for (const auto& s : n_.sessions.sessions()) {
        const std::string title = "\u201C" + s->displayTitle() + "\u201D";
        Session* quick = n_.quickTerminals.of(s->id());
        if (const auto command = running(*s))
            out.push_back({quotedCommand(*command), title});
        else if (const StatusSnapshot& status = s->agent().status(); status.state)
            out.push_back({std::string(status.agent ? displayName(*status.agent) : "An agent"), title});
        else if (const auto inQuick = quick ? running(*quick) : std::nullopt)
            out.push_back({quotedCommand(*inQuick), "the Quick Terminal of " + title});
    }
    return out;
}

int SessionLifecycle::sessionsRunningPrograms() const { return int(runningPrograms().size()); }

bool SessionLifecycle::confirmQuit() {
    if (!n_.config.confirmCloseRunning())
        return true;
    const std::vector<RunningProgram> running = runningPrograms();
    if (running.empty())
        return true;
    StoreAlert alert;
    alert.message = "Quit Zorvik?";
    if (running.size() == 1) {
        alert.informative = running.front().what + " is still running in " + running.front().where + ".";
    } else {
        alert.informative = std::to_string(running.size()) + " sessions are running programs:";
        for (std::size_t i = 0; i < running.size() && i < namedAtQuit; ++i)
            alert.informative += "\n" + running[i].what + " in " + running[i].where;
        // With 7 running, five are named and the last line says "and 2 more."; with exactly 5
        // there is no such line.
        if (running.size() > namedAtQuit)
            alert.informative += "\nand " + std::to_string(running.size() - namedAtQuit) + " more.";
    }
    alert.buttons = {"Quit", "Cancel"};
    alert.destructive = true;
    return n_.window.askUser(alert) == 0;
}

// Collects the running shells first, starts ending each one, and then finishes all the sweeps
// together rather than one after another.
void SessionLifecycle::terminateAll() {
    std::vector<Session*> targets;
    for (const auto& s : n_.sessions.sessions())
        if (s->isRunning())
            targets.push_back(s.get());
    for (const auto& [owner, quick] : n_.quickTerminals.all())
        if (quick->isRunning())
            targets.push_back(quick.get());
    std::vector<SessionTermination::HangUpTarget> sweeps;
    for (Session* s : targets) {
        // Without this, each exit could close its session, taking it out of the list and saving
        // the state without it.
        s->onTerminated = nullptr;
        if (auto sweep = s->terminal().endForQuit())
            sweeps.push_back(std::move(*sweep));
    }
    SessionTermination::finishAll(sweeps);
}

} // namespace zorvik
