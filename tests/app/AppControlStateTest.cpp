// The status command's Claude Code integration verdict, read from the
// plugin as it lies in the home folder.
#include "TempHome.h"
#include "app/AppControlState.h"
#include "status/integrations/ClaudeIntegration.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(AppControlState, ReportsTheClaudeIntegrationAsItLies) {
    test::TempHome home;
    AppControlState state;
    EXPECT_EQ(state.claudeIntegrationHealth().state, "not installed");
    EXPECT_TRUE(state.claudeIntegrationHealth().problems.empty());

    ClaudeIntegration::installPlugin(ClaudeIntegration::mainRoot());
    EXPECT_EQ(state.claudeIntegrationHealth().state, "installed");

    std::filesystem::remove(ClaudeIntegration::pluginFolder(ClaudeIntegration::mainRoot()) / "hooks" / "hook.js");
    const ControlIntegrationHealth broken = state.claudeIntegrationHealth();
    EXPECT_EQ(broken.state, "broken");
    ASSERT_FALSE(broken.problems.empty());
    EXPECT_EQ(broken.problems[0], "The zorvik plugin is missing hooks/hook.js.");
}

} // namespace
} // namespace zorvik
