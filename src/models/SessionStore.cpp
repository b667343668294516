#include "models/SessionStore.h"

#include "status/integrations/AgentIntegration.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zorvik {

namespace {

// The agents of a store given none: nothing is watched, no agent has an
// integration, conversations resume with the built-in commands.
class QuietAgents final : public Agents {
public:
    std::unique_ptr<StatusFeed> watchStatus(StatusFeed::OnChange, StatusFeed::OnClaudeExit) override {
        return nullptr;
    }
    std::optional<std::string> resumeCommand(AgentKind kind, const std::string& conversationID) const override {
        return ResumeCommands::forConversation(kind, conversationID);
    }
    const AgentIntegration* integration(AgentKind) const override { return nullptr; }
    std::vector<AgentKind> agentsNeedingSetup() const override { return {}; }
    void reconcileInBackground() override {}
};

// The neighbours with the stand-ins that must be there: the system clock
// and the event loop's timers when no scheduler is given.
StoreServices withStandIns(StoreServices services) {
    if (!services.scheduler)
        services.scheduler = Scheduler::eventLoop();
    return services;
}

} // namespace

std::shared_ptr<Agents> SessionStore::agentsShared() const {
    if (services_.agents)
        return services_.agents;
    static const auto quiet = std::make_shared<QuietAgents>();
    return quiet;
}

SessionStore::SessionStore(AppConfig& config, QObject* parent)
    : SessionStore(config, StoreServices{}, Start::nothing, parent) {}

SessionStore::~SessionStore() {
    housekeeping_.stopWatching();
    for (auto& [id, connection] : sessionChanges_)
        QObject::disconnect(connection);
}

// ---- construction ----

SessionStore::SessionStore(AppConfig& config, StoreServices services, Start start, QObject* parent)
    : QObject(parent), config_(config), services_(withStandIns(std::move(services))) {
    window_.setFeatureRecorder([this](Feature feature) { recordEvent(TelemetryEvent::FeatureUsed{feature}); });
    connect(&window_, &WindowState::changed, this, &SessionStore::changed);
    connect(&agentSetup_, &AgentSetupState::changed, this, &SessionStore::changed);
    if (start == Start::nothing)
        return;

    // Every change re-applies the live settings on a later turn, when the
    // new value is in place; each change schedules its own pass.
    connect(&config_, &AppConfig::settingChanged, this, [this](const QString&) {
        MainQueue::post(this, [this] {
            liveSettings_.applySettingsToAll();
            liveSettings_.reconcileGlobalHotKey();
        });
    });

    liveSettings_.reconcileGlobalHotKey();
    if (storeServicesRun(handoffRole()))
        housekeeping_.startWatching();

    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { lifecycle_.applicationWillTerminate(); });

    if (!services_.receivingHandoff)
        stateFile_.restore();
}

void SessionStore::relayChanges(Session& session) {
    forgetSessionChanges(session.id());
    sessionChanges_[session.id()] = QObject::connect(&session, &Session::changed, this, &SessionStore::changed);
}

bool SessionStore::removeSession(const std::string& id) {
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s->id() == id; });
    if (it == sessions_.end())
        return false;
    sessions_.erase(it);
    forgetSessionChanges(id);
    return true;
}

void SessionStore::forgetSessionChanges(const std::string& id) {
    if (auto it = sessionChanges_.find(id); it != sessionChanges_.end()) {
        QObject::disconnect(it->second);
        sessionChanges_.erase(it);
    }
}

bool SessionStore::primaryWindowVisible() const { return services_.window.isPrimaryWindowVisible(); }

// ---- observed setters ----

void SessionStore::setLayout(std::optional<Layout> layout) { publish(layout_, std::move(layout)); }
void SessionStore::setFocusedSessionID(std::optional<std::string> id) { publish(focusedSessionID_, std::move(id)); }
void SessionStore::setNotificationPermission(NotificationPermission p) { publish(notificationPermission_, p); }
void SessionStore::setOrder(std::vector<std::string> order) { publish(order_, std::move(order)); }

void SessionStore::setEventRecorder(std::function<void(const TelemetryEvent&)> recorder) {
    eventRecorder_ = std::move(recorder);
}

void SessionStore::recordEvent(const TelemetryEvent& event) {
    if (eventRecorder_)
        eventRecorder_(event);
    else
        Telemetry::shared().record(event);
}

HandoffRole SessionStore::handoffRole() const { return services_.role(); }

// ---- sessions ----

bool SessionStore::appendSession(std::shared_ptr<Session> session) {
    if (!session || this->session(session->id()))
        return false;
    const std::string id = session->id();
    Session* raw = session.get();
    sessions_.push_back(std::move(session));
    if (std::find(order_.begin(), order_.end(), id) == order_.end())
        order_.push_back(id);
    relayChanges(*raw);
    emit changed();
    return true;
}

Session* SessionStore::session(std::string_view id) const {
    for (const auto& s : sessions_)
        if (s->id() == id)
            return s.get();
    return nullptr;
}

// ---- focus ----

void SessionStore::focus(const std::string& sessionID) {
    Session* target = session(sessionID);
    if (!target)
        return;
    if (layout_) {
        const auto leaves = layout_->leaves();
        const bool shown = std::find(leaves.begin(), leaves.end(), sessionID) != leaves.end();
        const bool focusedShown = focusedSessionID_ &&
                                  std::find(leaves.begin(), leaves.end(), *focusedSessionID_) != leaves.end();
        if (!shown && focusedShown)
            setLayout(layout_->replacingLeaf(*focusedSessionID_, Layout::leaf(sessionID)));
        else if (!shown)
            setLayout(Layout::leaf(sessionID));
    } else {
        setLayout(Layout::leaf(sessionID));
    }
    setFocusedSessionID(sessionID);
    window_.setQuickTerminalFocused(false);
    emit focusGiven(sessionID);
}

void SessionStore::focusFirstDisplayed() {
    const auto display = displaySessions();
    if (display.empty()) {
        setFocusedSessionID(std::nullopt);
        setLayout(std::nullopt);
        return;
    }
    setFocusedSessionID(display.front()->id());
    setLayout(Layout::leaf(display.front()->id()));
}

// ---- derived views ----

std::vector<Session*> SessionStore::displaySessions() const {
    std::vector<Session*> out;
    out.reserve(sessions_.size());
    // Views read this on every redraw: one pass over each list, not a scan
    // of the sessions per ordered id.
    std::unordered_map<std::string_view, Session*> byID;
    byID.reserve(sessions_.size());
    for (const auto& s : sessions_)
        byID.emplace(s->id(), s.get()); // the first session with an id wins
    std::unordered_set<std::string_view> ordered(order_.begin(), order_.end());
    for (const auto& id : order_)
        if (auto it = byID.find(id); it != byID.end())
            out.push_back(it->second);
    for (const auto& s : sessions_)
        if (!ordered.count(s->id()))
            out.push_back(s.get());
    return out;
}

} // namespace zorvik
