#include "models/StoreAssembly.h"

#include "status/ForegroundCommand.h"
#include "status/integrations/AgentIntegration.h"
#include "catalog/AppConfig.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>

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

std::shared_ptr<Agents> agentsOrQuiet(const std::shared_ptr<Agents>& agents) {
    if (agents)
        return agents;
    static const auto quiet = std::make_shared<QuietAgents>();
    return quiet;
}

} // namespace

StoreAssembly::StoreAssembly(AppConfig& config, QObject* parent)
    : StoreAssembly(config, StoreServices{}, Start::nothing, parent) {}

// Each part is made after every part it is made over; the links stand for
// the lifecycle and the handoff part until both are made.
StoreAssembly::StoreAssembly(AppConfig& config, StoreServices services, Start start, QObject* parent)
    : QObject(parent), config_(config), services_(withStandIns(std::move(services))),
      agents_(agentsOrQuiet(services_.agents)), store_(config_, services_.scheduler),
      maker_(config_, services_.makeTerminal, *services_.scheduler, services_.host),
      agentSetup_(config_, store_.window(), *services_.scheduler, [agents = agents_] { return agents; }),
      statusPolicy_(store_.list(), config_, *services_.window, *services_.notifications, *services_.scheduler,
                    services_.foregroundCommand, store_.usage()),
      unsaved_(store_.window(), config_),
      stateFile_(store_.list(), store_.groups(), store_.window(), config_, *agents_, roleSource(), unsaved_,
                 services_.writeStateFile),
      quickTerminals_({.sessions = store_.list(),
                       .windowState = store_.window(),
                       .maker = maker_,
                       .wiring = links_,
                       .stateFile = stateFile_,
                       .reports = links_,
                       .window = *services_.window,
                       .record = store_.usage(),
                       .role = roleSource()}),
      liveSettings_(store_.list(), quickTerminals_.all(), config_, *services_.window, services_.makeGlobalHotKey,
                    roleSource()),
      housekeeping_(store_.list(), quickTerminals_.all(), config_, *agents_, statusPolicy_, agentSetup_,
                    *services_.summaries, *services_.scheduler, roleSource()),
      lifecycle_(parts(), links_, *services_.scheduler, services_.foregroundCommand, store_.usage(),
                 services_.probeInstalledAgents),
      handoff_(parts(), lifecycle_, housekeeping_, liveSettings_, *services_.notifications),
      terminals_(store_.list(), quickTerminals_, store_.window()),
      profilesSheet_(store_.list(), store_.window(), config_, *services_.window, store_.usage()),
      conversationResume_(store_.list(), *agents_, store_.window(), *services_.window, store_.usage()) {
    links_.connect(lifecycle_, handoff_);
    connectParts(start);
}

StoreAssembly::~StoreAssembly() { housekeeping_.stopWatching(); }

StoreParts StoreAssembly::parts() {
    return {.sessions = store_.list(),
            .groups = store_.groups(),
            .windowState = store_.window(),
            .quickTerminals = quickTerminals_,
            .statusPolicy = statusPolicy_,
            .stateFile = stateFile_,
            .maker = maker_,
            .config = config_,
            .window = *services_.window,
            .role = roleSource()};
}

void StoreAssembly::connectParts(Start start) {
    connect(&agentSetup_, &AgentSetupState::changed, &store_, &SessionStore::changed);
    // The parts' notices: a reading is summarised, a confirmed agent exit
    // closes its session, and each tick asks the updater, then saves.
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

} // namespace zorvik
