#include "models/SessionStore.h"

#include "status/ForegroundCommand.h"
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
// and the event loop's timers when no scheduler is given, the quiet ports
// when no port is, and /proc when no foreground probe is. Every reader of
// a shell's foreground asks `services().foregroundCommand`.
StoreServices withStandIns(StoreServices services) {
    if (!services.scheduler)
        services.scheduler = Scheduler::eventLoop();
    if (!services.foregroundCommand)
        services.foregroundCommand = [](pid_t shellPid) { return ForegroundCommand::of(shellPid); };
    if (!services.window)
        services.window = std::make_shared<QuietWindowPort>();
    if (!services.notifications)
        services.notifications = std::make_shared<QuietNotificationPort>();
    if (!services.summaries)
        services.summaries = std::make_shared<QuietSummaryPort>();
    return services;
}

} // namespace

StoreParts SessionStore::parts() {
    return {.sessions = list_,
            .groups = groups_,
            .windowState = window_,
            .quickTerminals = quickTerminals_,
            .statusPolicy = statusPolicy_,
            .stateFile = stateFile_,
            .maker = maker_,
            .config = config_,
            .window = *services_.window,
            .role = roleSource()};
}

std::shared_ptr<Agents> SessionStore::agentsShared() const {
    if (services_.agents)
        return services_.agents;
    static const auto quiet = std::make_shared<QuietAgents>();
    return quiet;
}

SessionStore::SessionStore(AppConfig& config, QObject* parent)
    : SessionStore(config, StoreServices{}, Start::nothing, parent) {}

SessionStore::~SessionStore() { housekeeping_.stopWatching(); }

// ---- construction ----

SessionStore::SessionStore(AppConfig& config, StoreServices services, Start start, QObject* parent)
    : QObject(parent), config_(config), services_(withStandIns(std::move(services))),
      statusPolicy_(list_, config_, *services_.window, *services_.notifications, *services_.scheduler,
                    services_.foregroundCommand, usage_) {
    connect(&list_, &SessionList::changed, this, &SessionStore::changed);
    connect(&window_, &WindowState::changed, this, &SessionStore::changed);
    connect(&agentSetup_, &AgentSetupState::changed, this, &SessionStore::changed);
    // The parts' notices: a focused session's quick terminal loses the
    // keyboard, a reading is summarised, a confirmed agent exit closes its
    // session, and each tick asks the updater, then saves.
    connect(&list_, &SessionList::focusGiven, this, [this] { window_.setQuickTerminalFocused(false); });
    connect(&statusPolicy_, &StatusPolicy::statusApplied, this, [this] { housekeeping_.refreshSummaries(); });
    connect(&statusPolicy_, &StatusPolicy::closeRequested, this,
            [this](const std::string& sessionID) { lifecycle_.close(sessionID, true, false); });
    connect(&housekeeping_, &Housekeeping::ticked, this, [this] {
        if (services_.considerUpdatingWithoutQuitting)
            services_.considerUpdatingWithoutQuitting(handoff_);
        stateFile_.save();
    });
    if (start == Start::nothing)
        return;

    // Every change re-applies the live settings on a later turn, when the
    // new value is in place; each change schedules its own pass.
    connect(&config_, &AppConfig::settingChanged, this, [this](SettingId) {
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
        stateFile_.restore([this](const std::optional<Profile>& profile) { return lifecycle_.makeSession(profile); });
}

bool SessionStore::primaryWindowVisible() const { return services_.window->isPrimaryWindowVisible(); }

// ---- observed setters ----

void SessionStore::setNotificationPermission(NotificationPermission p) { publish(notificationPermission_, p); }

void SessionStore::setEventRecorder(std::function<void(const TelemetryEvent&)> recorder) {
    usage_.setSink(std::move(recorder));
}

void SessionStore::recordEvent(const TelemetryEvent& event) { usage_.record(event); }

HandoffRole SessionStore::handoffRole() const { return services_.role(); }

} // namespace zorvik
