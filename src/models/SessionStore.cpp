#include "models/SessionStore.h"

#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"
#include "telemetry/Telemetry.h"

#include <QPointer>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zorvik {

SessionStore::SessionStore(AppConfig& config, QObject* parent)
    : QObject(parent), config_(config) {
    window_.setFeatureRecorder([this](Feature feature) { recordFeature(feature); });
    connect(&window_, &WindowState::changed, this, &SessionStore::changed);
    connect(&agentSetup_, &AgentSetupState::changed, this, &SessionStore::changed);
}

SessionStore::~SessionStore() {
    stopWatching();
    for (auto& [id, connection] : sessionChanges_)
        QObject::disconnect(connection);
}

// ---- observed setters ----

void SessionStore::setLayout(std::optional<Layout> layout) { publish(layout_, std::move(layout)); }
void SessionStore::setFocusedSessionID(std::optional<std::string> id) { publish(focusedSessionID_, std::move(id)); }
void SessionStore::setNotificationPermission(NotificationPermission p) { publish(notificationPermission_, p); }
void SessionStore::setOrder(std::vector<std::string> order) { publish(order_, std::move(order)); }

void SessionStore::setEventRecorder(std::function<void(const TelemetryEvent&)> recorder) {
    eventRecorder_ = std::move(recorder);
}

void SessionStore::recordFeature(Feature feature) { recordEvent(TelemetryEvent::FeatureUsed{feature}); }

void SessionStore::recordEvent(const TelemetryEvent& event) {
    if (eventRecorder_)
        eventRecorder_(event);
    else
        Telemetry::shared().record(event);
}

SessionStore::Clock::time_point SessionStore::now() const {
    return services_.now ? services_.now() : Clock::now();
}

HandoffRole SessionStore::handoffRole() const {
    return services_.handoffRole ? services_.handoffRole() : HandoffRole::none;
}

// ---- sessions ----

bool SessionStore::appendSession(std::shared_ptr<Session> session) {
    if (!session || this->session(session->id()))
        return false;
    const std::string id = session->id();
    Session* raw = session.get();
    sessions_.push_back(std::move(session));
    if (std::find(order_.begin(), order_.end(), id) == order_.end())
        order_.push_back(id);
    if (auto old = sessionChanges_.find(id); old != sessionChanges_.end())
        QObject::disconnect(old->second);
    sessionChanges_[id] = QObject::connect(raw, &Session::changed, this, &SessionStore::changed);
    emit changed();
    return true;
}

Session* SessionStore::session(std::string_view id) const {
    for (const auto& s : sessions_)
        if (s->id() == id)
            return s.get();
    return nullptr;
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

std::int64_t SessionStore::workingCount() const {
    return std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->status().isWorking(); });
}

std::int64_t SessionStore::stuckCount() const {
    return std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->stuck(); });
}

std::vector<pid_t> SessionStore::shellPids() const {
    std::vector<pid_t> out;
    auto take = [&](const Session& s) {
        pid_t pid = s.terminal().shellPid();
        if (pid > 1)
            out.push_back(pid);
    };
    for (const auto& s : sessions_)
        take(*s);
    for (const auto& [owner, s] : quickTerminals_.all())
        take(*s);
    return out;
}

} // namespace zorvik
