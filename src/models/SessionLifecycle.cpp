#include "models/ForegroundCommand.h"
#include "models/SessionStore.h"
#include "models/StoreAlertBox.h"

#include "models/DetachedTerminal.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"
#include "terminal/PtyProcess.h"
#include "terminal/SessionTermination.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace zorvik {

namespace {


double seconds(std::chrono::system_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

// ---- construction ----

SessionStore::SessionStore(AppConfig& config, StoreServices services, QObject* parent)
    : SessionStore(config, parent) {
    services_ = std::move(services);
    window_.setLater(services_.later);

    // Every change re-applies the live settings on a later turn, when the
    // new value is in place; each change schedules its own pass.
    connect(&config_, &AppConfig::settingChanged, this, [this](const QString&) {
        MainQueue::post(this, [this] {
            applySettingsToAll();
            reconcileGlobalHotKey();
        });
    });

    reconcileGlobalHotKey();
    if (storeServicesRun(handoffRole()))
        startWatching();

    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SessionStore::applicationWillTerminate);

    if (!services_.receivingHandoff)
        stateFile_.restore();
}

void SessionStore::applicationWillTerminate() {
    if (quitHandled_ || !storeServicesRun(handoffRole()))
        return;
    quitHandled_ = true;
    stateFile_.save();
    terminateAll();
}

std::unique_ptr<Session> SessionStore::newSession(std::string id, std::int64_t number,
                                                  const std::optional<Profile>& profile, bool isScratch) {
    SessionTerminalFactory factory = services_.makeTerminal;
    if (!factory)
        factory = [](const SessionTerminalOptions&) { return std::make_unique<DetachedTerminal>(); };
    return std::make_unique<Session>(std::move(id), number, profile, config_, isScratch, now(), false, factory);
}

int SessionStore::ask(const StoreAlert& alert) {
    return services_.ask ? services_.ask(alert) : execStoreAlert(alert);
}

// ---- live settings ----

void SessionStore::applySettingsToAll() {
    applyThemeAppearance();
    for (const auto& s : sessions_)
        s->applyLiveSettings(config_);
    for (const auto& [owner, quick] : quickTerminals_.all())
        quick->applyLiveSettings(config_);
}

void SessionStore::applyThemeAppearance() {
    const bool light = config_.theme().bgLuminance() > 0.5;
    if (lightAppearance_ == light)
        return;
    lightAppearance_ = light;
    if (services_.setLightAppearance) {
        services_.setLightAppearance(light);
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(Theme::appearancePalette(light));
}


void SessionStore::reconcileGlobalHotKey() {
    if (!config_.globalSummonEnabled() || !storeServicesRun(handoffRole())) {
        hotKey_.reset();
        return;
    }
    if (hotKey_ || !services_.makeGlobalHotKey)
        return;
    QPointer<SessionStore> self(this);
    hotKey_ = services_.makeGlobalHotKey([self](const HotKeyPress& press) {
        if (self && self->services_.toggleSummonPanel)
            self->services_.toggleSummonPanel(press);
    });
}

// ---- focus-adjacent actions ----

void SessionStore::toggleMute(const std::string& sessionID) {
    Session* s = session(sessionID);
    if (!s)
        return;
    s->setMuted(!s->muted());
    if (s->muted())
        statusPolicy_.sessionMuted(sessionID);
    statusPolicy_.updateBadge();
    stateFile_.persist();
}

Session* SessionStore::focusedTerminalSession() const {
    if (window_.quickTerminalFocused())
        if (Session* quick = quickTerminals_.current())
            return quick;
    return focusedSessionID_ ? session(*focusedSessionID_) : nullptr;
}

SessionTerminal* SessionStore::focusedTerminalView() const {
    Session* s = focusedTerminalSession();
    return s ? &s->terminal() : nullptr;
}

void SessionStore::clearFocusedScrollback() {
    if (SessionTerminal* view = focusedTerminalView())
        view->clearScrollback();
}

// ---- spawning ----

Session* SessionStore::makeSession(const std::optional<Profile>& profile) {
    ++sessionCounter_;
    auto owned = std::shared_ptr<Session>(newSession(Uuid::random().toString(), sessionCounter_, profile, false));
    Session* s = owned.get();
    appendSession(owned);
    wireSession(*s);
    return s;
}

void SessionStore::wireSession(Session& session) {
    QPointer<SessionStore> self(this);
    const std::string id = session.id();
    // A shell started during a live update's trial is announced to the
    // giving side, which can take it back on a rollback.
    session.onStarted = [self](Session& started) {
        if (self)
            self->handoff_.reportStart(started, std::nullopt);
    };
    session.onTerminated = [self, id](Session&) {
        MainQueue::post(self, [self, id] {
            if (self)
                self->closeSession(id, CloseReason::shellExited);
        });
    };
    relayChanges(session);
    session.onNotice = [self](const std::string& text) {
        if (self)
            self->window_.flash(text);
    };
    session.onFocused = [self, id] {
        MainQueue::post(self, [self, id] {
            if (!self)
                return;
            self->window_.setQuickTerminalFocused(false);
            if (self->focusedSessionID_ != id)
                self->focus(id);
        });
    };
}

void SessionStore::relayChanges(Session& session) {
    forgetSessionChanges(session.id());
    sessionChanges_[session.id()] = QObject::connect(&session, &Session::changed, this, &SessionStore::changed);
}

void SessionStore::forgetSessionChanges(const std::string& id) {
    if (auto it = sessionChanges_.find(id); it != sessionChanges_.end()) {
        QObject::disconnect(it->second);
        sessionChanges_.erase(it);
    }
}

Session* SessionStore::spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) {
    Session* s = makeSession(profile);
    if (group) {
        s->setGroupID(group);
        groups_.expand(*group);
    }
    setLayout(Layout::leaf(s->id()));
    setFocusedSessionID(s->id());
    stateFile_.persist();
    if (profile)
        recordFeature(Feature::profileLaunched);
    recordEvent(TelemetryEvent::SessionSpawned{bucket(std::ssize(sessions_))});
    return s;
}

void SessionStore::spawnCommand(const std::string& command) {
    if (!primaryWindowVisible() && reopenWindow)
        reopenWindow();
    if (services_.activateApplication)
        services_.activateApplication({});
    Profile profile;
    profile.id = Uuid::random();
    profile.cwd = config_.defaultDirectory();
    profile.command = command;
    spawn(profile, std::nullopt);
}

// ---- closing ----

bool SessionStore::offerPossible(const Session& s) const {
    return !config_.closeSessionOnClaudeExit() && !config_.claudeExitPromptSeen() &&
           (s.verifiedAgent() == AgentKind::claude || s.claudeExitedAt().has_value());
}

void SessionStore::close(const std::string& sessionID, bool claudeExited, bool skipConfirm) {
    closeSession(sessionID, claudeExited ? CloseReason::claudeExited
                            : skipConfirm ? CloseReason::control
                                          : CloseReason::user);
}

void SessionStore::closeSession(const std::string& sessionID, CloseReason reason) {
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [&](const auto& s) { return s->id() == sessionID; });
    if (it == sessions_.end())
        return;
    std::shared_ptr<Session> session = *it; // kept alive to the end of the close
    Session& s = *session;

    const Session* quick = quickTerminals_.of(sessionID);
    const bool agentInQuick = quick && quick->agentWaiting();
    const bool hasState = s.status().state.has_value();

    // The foreground command: asked for a question and for the offer alike.
    // After the shell's own exit nothing is left to ask about.
    std::optional<std::string> foreground;
    const bool probes = reason == CloseReason::user || reason == CloseReason::shellExited;
    if (probes && !hasState && (config_.confirmCloseRunning() || offerPossible(s))) {
        const pid_t pid = s.terminal().shellPid();
        foreground = services_.foregroundCommand ? services_.foregroundCommand(pid) : ForegroundCommand::of(pid);
    }
    if (reason == CloseReason::user && config_.confirmCloseRunning() &&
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
        if (ask(alert) != 0)
            return;
        // The question ran a nested loop: the session may have gone meanwhile.
        it = std::find(sessions_.begin(), sessions_.end(), session);
        if (it == sessions_.end())
            return;
    }

    s.onTerminated = nullptr;
    if (s.isRunning())
        s.terminate();
    quickTerminals_.discard(sessionID);

    sessions_.erase(it);
    forgetSessionChanges(sessionID);
    auto order = order_;
    order.erase(std::remove(order.begin(), order.end(), sessionID), order.end());
    setOrder(std::move(order));
    handoff_.reportClose(sessionID);
    statusPolicy_.sessionClosed(sessionID);
    if (services_.withdrawNotification)
        services_.withdrawNotification(sessionID);

    if (layout_) {
        setLayout(layout_->removingLeaf(sessionID));
        if (!layout_) {
            const auto display = displaySessions();
            if (!display.empty())
                setLayout(Layout::leaf(display.front()->id()));
        }
    }
    if (focusedSessionID_ == sessionID) {
        std::optional<std::string> next;
        if (layout_)
            next = layout_->leaves().front();
        else if (const auto display = displaySessions(); !display.empty())
            next = display.front()->id();
        setFocusedSessionID(next);
    }
    emit changed();
    statusPolicy_.updateBadge();
    stateFile_.persist();

    const bool claudeExited = reason == CloseReason::claudeExited;
    recordEvent(TelemetryEvent::SessionEnded{claudeExited ? SessionEndReason::claudeExited : SessionEndReason::userClosed,
                                             durationBucket(seconds(now() - s.createdAt()))});

    if ((reason == CloseReason::user || reason == CloseReason::shellExited) && offerPossible(s) && !hasState &&
        !ForegroundCommand::isAgent(foreground))
        statusPolicy_.offerCloseOnClaudeExit();
}

void SessionStore::closeAll() {
    if (sessions_.empty())
        return;
    const auto n = sessions_.size();
    StoreAlert alert;
    alert.message = "Close all " + std::to_string(n) + " session" + (n == 1 ? "" : "s") + "?";
    alert.informative = "Anything still running in them is terminated.";
    alert.buttons = {"Close All", "Cancel"};
    if (ask(alert) != 0)
        return;
    std::vector<std::string> ids;
    for (const auto& s : sessions_)
        ids.push_back(s->id());
    for (const auto& id : ids)
        close(id, false, true);
}

int SessionStore::sessionsRunningPrograms() const {
    auto runsProgram = [this](Session& s) {
        if (!s.isRunning())
            return false;
        const pid_t pid = s.terminal().shellPid();
        return (services_.foregroundCommand ? services_.foregroundCommand(pid) : ForegroundCommand::of(pid))
            .has_value();
    };
    int n = 0;
    for (const auto& s : sessions_) {
        Session* quick = quickTerminals_.of(s->id());
        if (s->status().state.has_value() || runsProgram(*s) ||
            (quick && runsProgram(*quick)))
            ++n;
    }
    return n;
}

bool SessionStore::confirmQuit() {
    if (!config_.confirmCloseRunning())
        return true;
    const int n = sessionsRunningPrograms();
    if (n == 0)
        return true;
    StoreAlert alert;
    alert.message = "Quit Zorvik?";
    alert.informative = n == 1 ? "1 session is running a program."
                               : std::to_string(n) + " sessions are running programs.";
    alert.buttons = {"Quit", "Cancel"};
    return ask(alert) == 0;
}

void SessionStore::terminateAll() {
    std::vector<Session*> targets;
    for (const auto& s : sessions_)
        if (s->isRunning())
            targets.push_back(s.get());
    for (const auto& [owner, quick] : quickTerminals_.all())
        if (quick->isRunning())
            targets.push_back(quick.get());
    std::vector<PtyProcess*> processes;
    for (Session* s : targets) {
        s->onTerminated = nullptr;
        if (PtyProcess* p = s->terminal().ptyProcess(); p && p->running())
            processes.push_back(p);
        else
            s->terminate();
    }
    SessionTermination::terminateAll(processes);
}

void SessionStore::refocusTerminal() {
    if (!focusedSessionID_)
        return;
    const std::string id = *focusedSessionID_;
    MainQueue::post(this, [this, id] {
        if (Session* s = session(id))
            s->terminal().focusInWindow();
    });
}

void SessionStore::clearAllScrollback() {
    for (const auto& s : sessions_)
        s->terminal().clearScrollback();
    for (const auto& [owner, quick] : quickTerminals_.all())
        quick->terminal().clearScrollback();
}

std::optional<std::string> SessionStore::resumeCommand(const Session& session) const {
    const std::optional<AgentKind> kind = session.verifiedAgent() ? session.verifiedAgent() : session.status().agent;
    const std::optional<std::string> conversation = session.conversationID();
    if (!kind || !conversation)
        return std::nullopt;
    return agents().resumeCommand(*kind, *conversation);
}

bool SessionStore::primaryWindowVisible() const {
    return services_.primaryWindowVisible ? services_.primaryWindowVisible() : true;
}

void SessionStore::copyResumeCommand(const std::string& sessionID) {
    Session* s = session(sessionID);
    if (!s)
        return;
    auto command = resumeCommand(*s);
    if (!command)
        return;
    if (services_.copyToClipboard)
        services_.copyToClipboard(*command);
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(QString::fromStdString(*command));
    window_.flash(*command);
    recordFeature(Feature::resumeCommandCopied);
}

} // namespace zorvik
