#pragma once

#include "StoreLifecycleSupport.h"
#include "StorePartRig.h"
#include "models/SessionGroups.h"
#include "models/SessionMaker.h"
#include "models/SessionWiring.h"
#include "models/StateFile.h"
#include "models/StoreParts.h"
#include "models/TrialReports.h"
#include "models/UnsavedNotice.h"
#include "models/WindowState.h"
#include "telemetry/TelemetryEvent.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::test {

// A session taken into the window, as the lifecycle would be asked.
struct RecordingWiring final : SessionWiring {
    std::vector<std::string> wired;
    void wireSession(Session& session) override { wired.push_back(session.id()); }
};

// The trial's reports as the handoff part would be told them.
struct RecordingReports final : TrialReports {
    std::vector<std::pair<std::string, std::optional<std::string>>> started; // id, owner
    std::vector<std::string> closed;
    void reportStart(Session& session, const std::optional<std::string>& ownerID) override {
        started.emplace_back(session.id(), ownerID);
    }
    void reportClose(const std::string& id) override { closed.push_back(id); }
};

// The parts the sessions' own parts (quick terminals, lifecycle, handoff)
// work beside, built alone over the rig's sessions: the window state, the
// groups, the state file in the temporary HOME, a session maker over the
// terminal doubles, a role set by hand, and recorded usage events.
struct SessionPartsRig : StorePartRig {
    std::shared_ptr<FakeStoreAgents> agents = std::make_shared<FakeStoreAgents>();
    HandoffRole role = HandoffRole::none;
    WindowState windowState{clock, usage};
    SessionGroups groups{sessions, *config};
    UnsavedNotice unsaved{windowState, *config};
    StateFile stateFile{sessions, groups, windowState, *config, *agents, [this] { return role; }, unsaved};
    SessionMaker maker{*config, terminals.make(), clock, host};
    std::vector<TelemetryEvent>& events = usage.events;
    int reopened = 0;
    bool windowVisible = true;

    SessionPartsRig() {
        window.onReopen = [this] { ++reopened; };
        window.onPrimaryWindowVisible = [this] { return windowVisible; };
    }

    UsageRecorder& recorder() { return usage; }
    // What the lifecycle and the handoff side are built over.
    StoreParts parts(QuickTerminals& quick, StatusPolicy& policy) {
        return {.sessions = sessions,
                .groups = groups,
                .windowState = windowState,
                .quickTerminals = quick,
                .statusPolicy = policy,
                .stateFile = stateFile,
                .maker = maker,
                .config = *config,
                .window = window,
                .role = roleSource()};
    }
    std::function<HandoffRole()> roleSource() {
        return [this] { return role; };
    }
};

} // namespace zorvik::test
