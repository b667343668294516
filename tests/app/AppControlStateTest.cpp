// The status command's Claude Code integration verdict, read from the
// plugin as it lies in the home folder, and the test hand-over passed on
// to the live update starter with the application's store.
#include "../update/CheckerRig.h"

#include "TempHome.h"
#include "app/AppControlState.h"
#include "handoff/LiveUpdateStarter.h"
#include "control/SessionStoreControl.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "status/integrations/ClaudeIntegration.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(AppControlState, ReportsTheClaudeIntegrationAsItLies) {
    test::TempHome home;
    AppControlState state;
    // A fresh home has no plugin at all, which counts as a state of its own and not as a fault, so
    // the problem list stays empty.
    EXPECT_EQ(state.claudeIntegrationHealth().state, "not installed");
    EXPECT_TRUE(state.claudeIntegrationHealth().problems.empty());

    ClaudeIntegration::installPlugin(ClaudeIntegration::mainRoot());
    EXPECT_EQ(state.claudeIntegrationHealth().state, "installed");

    // Taking one file out of an installed plugin must change the answer of the same state object,
    // so the verdict can't be kept from the earlier call.
    std::filesystem::remove(ClaudeIntegration::pluginFolder(ClaudeIntegration::mainRoot()) / "hooks" / "hook.js");
    const ControlIntegrationHealth broken = state.claudeIntegrationHealth();
    EXPECT_EQ(broken.state, "broken");
    ASSERT_FALSE(broken.problems.empty());
    EXPECT_EQ(broken.problems[0], "The zorvik plugin is missing hooks/hook.js.");
}

TEST(AppControlState, TheTestHandOverReachesTheStarterOnlyWithTheApplicationsStore) {
    test::TempHome home;
    test::CheckerRig rig;
    // Declared before the starter, whose callback holds it by reference, so it is destroyed after
    // the local starter pointer.
    std::vector<GivingHandoff::Request> starts;
    rig.services.variant = AppVariant::test;
    rig.make();
    auto starter = std::make_shared<LiveUpdateStarter>(LiveUpdateStarter::Parts{
        *rig.checker, nullptr, nullptr, [&](GivingHandoff::Request start, GivingHandoff::Completion done) {
            starts.push_back(start);
            // No error is reported here, yet the last check still expects the hand-over to count
            // as running.
            done(std::nullopt);
        }});
    StoreAssembly parts(*rig.config);
    SessionStore& store = parts.store();
    SessionStoreControl control(parts);
    const auto target = test::smallBundle(rig.root / "target", test::CheckerRig::identifier, "1.5.0");
    CodeSignature::sign(target, test::CheckerRig::identifier, rig.developer.privateKey);

    // Built without a store or starter, it refuses even this signed bundle, and does so with a
    // message.
    AppControlState unwired;
    EXPECT_EQ(unwired.handOverForTesting(target.string(), std::nullopt, std::nullopt, control),
              "This build can't hand its sessions over.");

    AppControlState state(&store, starter);
    // An empty result means the request was accepted. The fault's name arrives as the enum value
    // and the whole number 3 as 3.0 seconds.
    EXPECT_EQ(state.handOverForTesting(target.string(), "stopReading", 3, control), std::nullopt);
    // The start may come after the call has returned, and starts[0] must exist before it is read.
    ASSERT_TRUE(test::spinUntil([&] { return !starts.empty(); }));
    EXPECT_EQ(starts[0].staged, target);
    EXPECT_EQ(starts[0].fault, HandoffTestFault::stopReading);
    EXPECT_EQ(starts[0].trialSeconds, 3.0);
    EXPECT_EQ(state.handOverForTesting(target.string(), std::nullopt, std::nullopt, control),
              "a handoff is already running");
}

} // namespace
} // namespace zorvik
