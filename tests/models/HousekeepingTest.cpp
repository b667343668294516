// The housekeeping alone: its tick runs on the scheduler it is given, in a
// fixed order, over the sessions and quick terminals it is shown.
#include "StoreLifecycleSupport.h"
#include "StorePartRig.h"
#include "models/AgentSetupState.h"
#include "models/Housekeeping.h"
#include "models/StatusPolicy.h"
#include "models/WindowState.h"
#include "telemetry/TelemetryEvent.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

struct HousekeepingRig : StorePartRig {
    Housekeeping::QuickTerminalsByOwner quickTerminals;
    std::shared_ptr<FakeStoreAgents> agents = std::make_shared<FakeStoreAgents>();
    WindowState windowState{clock, usage};
    AgentSetupState agentSetup{*config, windowState, clock, [this] { return std::static_pointer_cast<Agents>(agents); }};
    StatusPolicy policy{sessions, *config, window, notifications, clock,
                        [](pid_t) { return std::optional<std::string>(); }, usage};
    ScriptedSummaryPort summaries;
    HandoffRole role = HandoffRole::none;
    std::vector<std::size_t> summarised; // how many sessions each call was given
    int ticks = 0;
    Housekeeping housekeeping{sessions, quickTerminals, *config, *agents, policy, agentSetup,
                              summaries, clock, [this] { return role; }};

    HousekeepingRig() {
        summaries.onConsider = [this](const std::vector<Session*>& all, bool) {
            summarised.push_back(all.size());
        };
        QObject::connect(&housekeeping, &Housekeeping::ticked, [this] { ++ticks; });
    }
};

TEST(HousekeepingAlone, WatchingTicksOnTheSchedulerUntilStopped) {
    HousekeepingRig r;
    r.add("a");
    r.quickTerminals["a"] = std::shared_ptr<Session>(r.make(0, {}, true));
    r.housekeeping.startWatching();
    EXPECT_EQ(r.agents->feedStarts, 1);
    r.clock.advance(Housekeeping::tickInterval - 1ms);
    EXPECT_EQ(r.ticks, 0);
    r.clock.advance(1ms);
    EXPECT_EQ(r.ticks, 1);
    EXPECT_EQ(r.summarised, std::vector<std::size_t>{2}) << "sessions and quick terminals alike";
    EXPECT_EQ(r.agents->feedPolls, 1);
    EXPECT_EQ(r.agents->reconciles, 1);

    r.role = HandoffRole::trial;
    r.clock.advance(Housekeeping::tickInterval);
    EXPECT_EQ(r.ticks, 2);
    EXPECT_EQ(r.agents->reconciles, 1) << "integrations are reconciled only outside a live update";

    r.housekeeping.stopWatching();
    r.clock.advance(Housekeeping::tickInterval * 3);
    EXPECT_EQ(r.ticks, 2);
    EXPECT_FALSE(r.housekeeping.isWatching());
}

TEST(HousekeepingAlone, AReadingReachesThePolicyAndItsSummaries) {
    HousekeepingRig r;
    r.add("a");
    r.housekeeping.startWatching();
    StatusSnapshot working;
    working.state = SessionState::working;
    working.writtenAt = r.clock.now();
    r.agents->onStatus({{"a", working}});
    EXPECT_TRUE(r.sessions.session("a")->agent().status().isWorking());
    r.agents->onExits({{"a", "prompt_input_exit", r.clock.now()}});
    EXPECT_TRUE(r.sessions.session("a")->agent().record().claudeExitPending());
}

} // namespace
} // namespace zorvik::test
