#pragma once

#include "models/AgentSetupState.h"
#include "models/ConversationResume.h"
#include "models/Housekeeping.h"
#include "models/LiveSettings.h"
#include "models/ProfilesSheet.h"
#include "models/QuickTerminals.h"
#include "models/SessionLifecycle.h"
#include "models/SessionMaker.h"
#include "models/SessionStore.h"
#include "models/StateFile.h"
#include "models/StatusPolicy.h"
#include "models/StoreHandoff.h"
#include "models/StoreLinks.h"
#include "models/StoreParts.h"
#include "models/StoreServices.h"
#include "models/StoreTerminals.h"
#include "models/UnsavedNotice.h"

#include <QObject>

#include <functional>
#include <memory>

namespace zorvik {

class AppConfig;

// The store and its parts, made over the neighbours the application gives
// (StoreServices) in dependency order: the sessions' model (SessionStore)
// first, then each part after every part it is made over. The parts that
// wire sessions or report a trial through parts made after them (the quick
// terminals, the lifecycle) are handed the links (StoreLinks), connected
// once the last part is made. It wires the parts' notices to each other and
// starts what `Start` says. The composition root owns it and hands each
// caller the part it needs. Main thread only.
// A QObject only to be the context of the parts' connections.
class StoreAssembly final : public QObject {
public:
    // What the assembly starts.
    enum class Start {
        // Nothing: the model over these neighbours (tests that need a few).
        nothing,
        // The application's store: follows the settings, starts
        // notifications, the status watcher with its 2-second tick and the
        // hot key when the handoff role allows it, saves and ends the
        // sessions at quit, and restores state.json unless launched to
        // receive a live handoff.
        services,
    };

    // The parts over quiet neighbours: nothing starts and nothing is
    // restored.
    explicit StoreAssembly(AppConfig& config, QObject* parent = nullptr);
    // The neighbours are fixed from here on; see `Start`.
    StoreAssembly(AppConfig& config, StoreServices services, Start start = Start::services, QObject* parent = nullptr);
    ~StoreAssembly() override;

    // The sessions, their order, groups, focus and the window's state.
    SessionStore& store() { return store_; }
    const SessionStore& store() const { return store_; }

    // ---- the parts ----
    const SessionMaker& sessionMaker() const { return maker_; }
    AgentSetupState& agentSetup() { return agentSetup_; }
    StatusPolicy& statusPolicy() { return statusPolicy_; }
    const StatusPolicy& statusPolicy() const { return statusPolicy_; }
    StateFile& stateFile() { return stateFile_; }
    const StateFile& stateFile() const { return stateFile_; }
    QuickTerminals& quickTerminals() { return quickTerminals_; }
    const QuickTerminals& quickTerminals() const { return quickTerminals_; }
    LiveSettings& liveSettings() { return liveSettings_; }
    Housekeeping& housekeeping() { return housekeeping_; }
    SessionLifecycle& lifecycle() { return lifecycle_; }
    StoreHandoff& handoff() { return handoff_; }
    const StoreHandoff& handoff() const { return handoff_; }
    const StoreTerminals& terminals() const { return terminals_; }
    ProfilesSheet& profilesSheet() { return profilesSheet_; }
    ConversationResume& conversationResume() { return conversationResume_; }

    // ---- the neighbours ----
    // As given at the making, with the stand-ins for the unset ones.
    const StoreServices& services() const { return services_; }
    // The agents the services name, or quiet ones when none were given:
    // never watched, no integration, the built-in resume commands.
    Agents& agents() const { return *agents_; }
    // The process's part in a live update (none without one).
    HandoffRole handoffRole() const { return services_.role(); }
    // The main window is shown (true when nobody says).
    bool primaryWindowVisible() const { return services_.window->isPrimaryWindowVisible(); }

private:
    std::function<HandoffRole()> roleSource() const {
        return [this] { return handoffRole(); };
    }
    // What the lifecycle and the handoff side work over.
    StoreParts parts();
    // The parts' notices to each other, then what `start` starts.
    void connectParts(Start start);

    AppConfig& config_;
    StoreServices services_;
    std::shared_ptr<Agents> agents_;
    SessionStore store_;
    StoreLinks links_;
    SessionMaker maker_;
    AgentSetupState agentSetup_;
    StatusPolicy statusPolicy_;
    UnsavedNotice unsaved_;
    StateFile stateFile_;
    QuickTerminals quickTerminals_;
    LiveSettings liveSettings_;
    Housekeeping housekeeping_;
    SessionLifecycle lifecycle_;
    StoreHandoff handoff_;
    StoreTerminals terminals_;
    ProfilesSheet profilesSheet_;
    ConversationResume conversationResume_;
};

} // namespace zorvik
