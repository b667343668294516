#include "models/SessionLifecycle.h"

#include "status/ForegroundCommand.h"
#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"
#include "terminal/SessionTermination.h"

#include <QPointer>

#include <algorithm>

namespace zorvik {

namespace {

double seconds(std::chrono::system_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

void SessionLifecycle::applicationWillTerminate() {
    if (quitHandled_ || !storeServicesRun(store_.handoffRole()))
        return;
    quitHandled_ = true;
    store_.stateFile().save();
    terminateAll();
}

// ---- spawning ----

Session* SessionLifecycle::makeSession(const std::optional<Profile>& profile) {
    store_.setSessionCounter(store_.sessionCounter() + 1);
    auto owned = std::shared_ptr<Session>(
        store_.sessionMaker().fresh(Uuid::random().toString(), store_.sessionCounter(), profile, false));
    Session* s = owned.get();
    store_.appendSession(owned);
    wireSession(*s);
    return s;
}

void SessionLifecycle::wireSession(Session& session) {
    QPointer<SessionStore> self(&store_);
    const std::string id = session.id();
    // A shell started during a live update's trial is announced to the
    // giving side, which can take it back on a rollback.
    session.onStarted = [self](Session& started) {
        if (self)
            self->handoff().reportStart(started, std::nullopt);
    };
    session.onTerminated = [self, id](Session&) {
        MainQueue::post(self, [self, id] {
            if (self)
                self->lifecycle().closeSession(id, CloseReason::shellExited);
        });
    };
    store_.list().relayChanges(session);
    session.onNotice = [self](const std::string& text) {
        if (self)
            self->window().flash(text);
    };
    session.onFocused = [self, id] {
        MainQueue::post(self, [self, id] {
            if (!self)
                return;
            self->window().setQuickTerminalFocused(false);
            if (self->focusedSessionID() != id)
                self->focus(id);
        });
    };
}

std::optional<std::string> SessionLifecycle::heldByHandoff(const std::string& what) const {
    if (sessionsMayChange(store_.handoffRole()))
        return std::nullopt;
    return "Zorvik is moving its sessions to the new version, so no session can be " + what +
           " right now. Try again in a moment.";
}

Session* SessionLifecycle::spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) {
    // A session made now would be in neither version's list.
    if (const auto held = heldByHandoff("opened")) {
        store_.window().flash(*held);
        return nullptr;
    }
    Session* s = makeSession(profile);
    if (group) {
        s->setGroupID(group);
        store_.groups().expand(*group);
    }
    store_.setLayout(Layout::leaf(s->id()));
    store_.setFocusedSessionID(s->id());
    store_.stateFile().persist();
    if (profile)
        store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::profileLaunched});
    store_.recordEvent(TelemetryEvent::SessionSpawned{bucket(std::ssize(store_.sessions()))});
    return s;
}

void SessionLifecycle::spawnCommand(const std::string& command) {
    if (!store_.primaryWindowVisible() && store_.reopenWindow)
        store_.reopenWindow();
    store_.services().window.activate({});
    Profile profile;
    profile.id = Uuid::random();
    profile.cwd = store_.config().defaultDirectory();
    profile.command = command;
    spawn(profile, std::nullopt);
}

// ---- closing ----

bool SessionLifecycle::offerPossible(const Session& s) const {
    const AppConfig& config = store_.config();
    return !config.closeSessionOnClaudeExit() && !config.claudeExitPromptSeen() &&
           (s.agent().record().verifiedAgent() == AgentKind::claude || s.agent().record().claudeExitedAt().has_value());
}

void SessionLifecycle::close(const std::string& sessionID, bool claudeExited, bool skipConfirm) {
    closeSession(sessionID, claudeExited ? CloseReason::claudeExited
                            : skipConfirm ? CloseReason::control
                                          : CloseReason::user);
}

void SessionLifecycle::closeSession(const std::string& sessionID, CloseReason reason) {
    const auto& sessions = store_.sessions();
    const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s->id() == sessionID; });
    if (it == sessions.end())
        return;
    // The other version holds this session too; a shell that ended by
    // itself has nothing left to keep.
    if (reason != CloseReason::shellExited)
        if (const auto held = heldByHandoff("closed")) {
            store_.window().flash(*held);
            return;
        }
    std::shared_ptr<Session> session = *it; // kept alive to the end of the close
    Session& s = *session;

    const AppConfig& config = store_.config();
    const StoreServices& services = store_.services();
    const Session* quick = store_.quickTerminals().of(sessionID);
    const bool agentInQuick = quick && quick->agent().agentWaiting();
    const bool hasState = s.agent().status().state.has_value();

    // The foreground command: asked for a question and for the offer alike.
    // After the shell's own exit nothing is left to ask about.
    std::optional<std::string> foreground;
    const bool probes = reason == CloseReason::user || reason == CloseReason::shellExited;
    if (probes && !hasState && (config.confirmCloseRunning() || offerPossible(s))) {
        const pid_t pid = s.terminal().shellPid();
        foreground = services.foregroundOf(pid);
    }
    if (reason == CloseReason::user && config.confirmCloseRunning() &&
        (hasState || agentInQuick || foreground)) {
        StoreAlert alert;
        alert.message = "Close \u201C" + s.displayTitle() + "\u201D?";
        if (foreground)
            alert.informative = "\u201C" + *foreground + "\u201D is still running here.";
        else if (agentInQuick)
            alert.informative = "An agent is running in this session's Quick Terminal, which closes with it.";
        else
            alert.informative = "A session is still running here.";
        alert.buttons = {"Close", "Cancel"};
        if (services.window.askUser(alert) != 0)
            return;
        // The question ran a nested loop: the session may have gone meanwhile.
        if (std::find(sessions.begin(), sessions.end(), session) == sessions.end())
            return;
    }

    s.onTerminated = nullptr;
    if (s.isRunning())
        s.terminate();
    store_.quickTerminals().discard(sessionID);

    store_.removeSession(sessionID);
    auto order = store_.order();
    order.erase(std::remove(order.begin(), order.end(), sessionID), order.end());
    store_.setOrder(std::move(order));
    store_.handoff().reportClose(sessionID);
    // Its notifications leave the desktop with it.
    store_.statusPolicy().sessionClosed(sessionID);

    if (store_.layout()) {
        store_.setLayout(store_.layout()->removingLeaf(sessionID));
        if (!store_.layout()) {
            const auto display = store_.displaySessions();
            if (!display.empty())
                store_.setLayout(Layout::leaf(display.front()->id()));
        }
    }
    if (store_.focusedSessionID() == sessionID) {
        std::optional<std::string> next;
        if (store_.layout())
            next = store_.layout()->leaves().front();
        else if (const auto display = store_.displaySessions(); !display.empty())
            next = display.front()->id();
        store_.setFocusedSessionID(next);
    }
    emit store_.changed();
    store_.statusPolicy().updateBadge();
    store_.stateFile().persist();

    const bool claudeExited = reason == CloseReason::claudeExited;
    store_.recordEvent(TelemetryEvent::SessionEnded{claudeExited ? SessionEndReason::claudeExited : SessionEndReason::userClosed,
                                             durationBucket(seconds(services.scheduler->now() - s.createdAt()))});

    if ((reason == CloseReason::user || reason == CloseReason::shellExited) && offerPossible(s) && !hasState &&
        !ForegroundCommand::isAgent(foreground))
        store_.statusPolicy().offerCloseOnClaudeExit();
}

void SessionLifecycle::closeAll() {
    if (store_.sessions().empty())
        return;
    if (const auto held = heldByHandoff("closed")) {
        store_.window().flash(*held);
        return;
    }
    const auto n = store_.sessions().size();
    StoreAlert alert;
    alert.message = "Close all " + std::to_string(n) + " session" + (n == 1 ? "" : "s") + "?";
    alert.informative = "Anything still running in them is terminated.";
    alert.buttons = {"Close All", "Cancel"};
    if (store_.services().window.askUser(alert) != 0)
        return;
    std::vector<std::string> ids;
    for (const auto& s : store_.sessions())
        ids.push_back(s->id());
    for (const auto& id : ids)
        close(id, false, true);
}

int SessionLifecycle::sessionsRunningPrograms() const {
    auto runsProgram = [this](Session& s) {
        if (!s.isRunning())
            return false;
        const pid_t pid = s.terminal().shellPid();
        return store_.services().foregroundOf(pid).has_value();
    };
    int n = 0;
    for (const auto& s : store_.sessions()) {
        Session* quick = store_.quickTerminals().of(s->id());
        if (s->agent().status().state.has_value() || runsProgram(*s) ||
            (quick && runsProgram(*quick)))
            ++n;
    }
    return n;
}

bool SessionLifecycle::confirmQuit() {
    if (!store_.config().confirmCloseRunning())
        return true;
    const int n = sessionsRunningPrograms();
    if (n == 0)
        return true;
    StoreAlert alert;
    alert.message = "Quit Zorvik?";
    alert.informative = n == 1 ? "1 session is running a program."
                               : std::to_string(n) + " sessions are running programs.";
    alert.buttons = {"Quit", "Cancel"};
    return store_.services().window.askUser(alert) == 0;
}

void SessionLifecycle::terminateAll() {
    std::vector<Session*> targets;
    for (const auto& s : store_.sessions())
        if (s->isRunning())
            targets.push_back(s.get());
    for (const auto& [owner, quick] : store_.quickTerminals().all())
        if (quick->isRunning())
            targets.push_back(quick.get());
    std::vector<SessionTermination::HangUpTarget> sweeps;
    for (Session* s : targets) {
        s->onTerminated = nullptr;
        if (auto sweep = s->terminal().endForQuit())
            sweeps.push_back(std::move(*sweep));
    }
    SessionTermination::finishAll(sweeps);
}

} // namespace zorvik
