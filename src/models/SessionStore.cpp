#include "models/SessionStore.h"

#include "models/StoreAssembly.h"
#include "platform/Scheduler.h"

namespace zorvik {

namespace {

std::shared_ptr<Scheduler> orEventLoop(std::shared_ptr<Scheduler> clock) {
    return clock ? std::move(clock) : Scheduler::eventLoop();
}

} // namespace

SessionStore::SessionStore(AppConfig& config, std::shared_ptr<Scheduler> clock, QObject* parent)
    : QObject(parent), config_(config), clock_(orEventLoop(std::move(clock))), window_(*clock_, usage_) {
    connect(&list_, &SessionList::changed, this, &SessionStore::changed);
    connect(&window_, &WindowState::changed, this, &SessionStore::changed);
    // A focused session's quick terminal loses the keyboard.
    connect(&list_, &SessionList::focusGiven, this, [this] { window_.setQuickTerminalFocused(false); });
}

SessionStore::~SessionStore() = default;

void SessionStore::setNotificationPermission(NotificationPermission p) { publish(notificationPermission_, p); }

void SessionStore::setEventRecorder(std::function<void(const TelemetryEvent&)> recorder) {
    usage_.setSink(std::move(recorder));
}

void SessionStore::recordEvent(const TelemetryEvent& event) { usage_.record(event); }

// ---- transitional forwarding to the assembly's parts ----

AgentSetupState& SessionStore::agentSetup() { return parts_->agentSetup(); }
QuickTerminals& SessionStore::quickTerminals() { return parts_->quickTerminals(); }
const QuickTerminals& SessionStore::quickTerminals() const { return parts_->quickTerminals(); }
const StoreTerminals& SessionStore::terminals() const { return parts_->terminals(); }
ProfilesSheet& SessionStore::profilesSheet() { return parts_->profilesSheet(); }
SessionWalk& SessionStore::walk() { return parts_->walk(); }
ConversationResume& SessionStore::conversationResume() { return parts_->conversationResume(); }
LiveSettings& SessionStore::liveSettings() { return parts_->liveSettings(); }
SessionLifecycle& SessionStore::lifecycle() { return parts_->lifecycle(); }
StateFile& SessionStore::stateFile() { return parts_->stateFile(); }
const StateFile& SessionStore::stateFile() const { return parts_->stateFile(); }
Housekeeping& SessionStore::housekeeping() { return parts_->housekeeping(); }
StatusPolicy& SessionStore::statusPolicy() { return parts_->statusPolicy(); }
const StatusPolicy& SessionStore::statusPolicy() const { return parts_->statusPolicy(); }
StoreHandoff& SessionStore::handoff() { return parts_->handoff(); }
const StoreHandoff& SessionStore::handoff() const { return parts_->handoff(); }
const StoreServices& SessionStore::services() const { return parts_->services(); }
Agents& SessionStore::agents() const { return parts_->agents(); }
HandoffRole SessionStore::handoffRole() const { return parts_->handoffRole(); }
bool SessionStore::primaryWindowVisible() const { return parts_->primaryWindowVisible(); }
const SessionMaker& SessionStore::sessionMaker() const { return parts_->sessionMaker(); }

} // namespace zorvik
