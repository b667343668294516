// The store raising the agent set-up prompt from what really runs: a
// session's shell on a real pseudo-terminal starts an agent program, the
// summarizer sees it in the foreground, and the integration says whether
// the agent's hooks have spoken since the session began.
#include "StoreLifecycleSupport.h"
#include "../status/FakeAgentIntegration.h"
#include "models/Summarizer.h"
#include "status/integrations/AgentIntegrations.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct SetupPromptStoreTest : ::testing::Test, LifecycleFixture {
    std::unique_ptr<Summarizer> summarizer;
    FakeAgents agents;

    // The store with the real summarizer and the given integrations.
    void buildWith(std::function<const AgentIntegration*(AgentKind)> lookup) {
        summarizer = std::make_unique<Summarizer>(config->defaultShell());
        realShells = true;
        StoreServices s = services();
        scriptedSummaries(s).onConsider = [this](const std::vector<Session*>& sessions, bool ai) {
            summarizer->consider(sessions, ai);
        };
        storeAgents->lookup = lookup ? lookup : AgentIntegrations::Lookup(&AgentIntegrations::integration);
        assemble(s);
    }

    // A session whose shell runs a program named like the agent's command,
    // after `feeding` in a pipeline when there is one.
    Session* sessionRunning(const std::string& command, const std::string& feeding = {}) {
        const fs::path bin = home.path() / "bin";
        fs::create_directories(bin);
        if (!fs::exists(bin / command))
            fs::create_symlink("/bin/sleep", bin / command);
        Session* s = parts->lifecycle().spawn();
        ptys.back()->ready();
        EXPECT_GT(ptys.back()->shellPid(), 0);
        ptys.back()->sendAsTyped((feeding.empty() ? "" : feeding + " | ") + "'" + (bin / command).string() + "' 60\n");
        // Probe once the program runs: the summarizer looks again only 2 s later.
        const pid_t shell = ptys.back()->shellPid();
        EXPECT_TRUE(spinUntil([&] { return Summarizer::isAgent(Summarizer::foregroundCommand(shell)); }));
        // The summarizer probes on the tick; wait until it has seen the agent.
        EXPECT_TRUE(spinUntil(
            [&] {
                parts->housekeeping().tick();
                return s->agent().agentWaiting() && s->agent().agentWaitingSince();
            }));
        return s;
    }

    void tickAt(Session& s, std::chrono::milliseconds afterWaitingBegan) {
        clock = *s.agent().agentWaitingSince() + afterWaitingBegan;
        parts->housekeeping().tick();
    }

    void TearDown() override {
        if (store)
            parts->lifecycle().applicationWillTerminate();
    }
};

TEST_F(SetupPromptStoreTest, ACodexSessionSilentForFifteenSecondsRaisesThePrompt) {
    // The real registry: Codex is not installed in this home, so its hooks
    // count as silent.
    buildWith(nullptr);
    Session* s = sessionRunning("codex");
    ASSERT_EQ(s->agent().waitingAgent(), AgentKind::codex);

    tickAt(*s, 14s);
    EXPECT_FALSE(store->window().isOpen(Overlay::claudeHooksPrompt));
    tickAt(*s, 15s);
    ASSERT_TRUE(store->window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(parts->agentSetup().promptAgent(), AgentKind::codex);
    EXPECT_EQ(parts->agentSetup().promptSession(), s->id());
}

// The agent at the end of a pipeline is what the session runs: the prompt
// comes for it as for an agent typed alone.
TEST_F(SetupPromptStoreTest, AnAgentFedByAPipelineRaisesThePrompt) {
    buildWith(nullptr);
    Session* s = sessionRunning("codex", "tail -f /dev/null");
    ASSERT_EQ(s->agent().waitingAgent(), AgentKind::codex);
    tickAt(*s, 15s);
    ASSERT_TRUE(store->window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(parts->agentSetup().promptAgent(), AgentKind::codex);
    EXPECT_EQ(parts->agentSetup().promptSession(), s->id());
}

TEST_F(SetupPromptStoreTest, HooksThatRanSinceTheSessionBeganKeepThePromptBack) {
    buildWith(agents.lookup());
    agents.codex.installed = true;
    Session* s = sessionRunning("codex");
    agents.codex.setHookRun(HookRun{"1.0.0", s->createdAt() + 1s});
    tickAt(*s, 20s);
    EXPECT_FALSE(store->window().isOpen(Overlay::claudeHooksPrompt))
        << "the plugin works; the agent just said nothing yet";

    // The last hook ran before the session: installed but silent here.
    agents.codex.setHookRun(HookRun{"1.0.0", s->createdAt() - 1h});
    tickAt(*s, 21s);
    ASSERT_TRUE(store->window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(parts->agentSetup().promptAgent(), AgentKind::codex);
}

TEST_F(SetupPromptStoreTest, AntigravityWaitsAMinute) {
    buildWith(agents.lookup());
    Session* s = sessionRunning("agy");
    ASSERT_EQ(s->agent().waitingAgent(), AgentKind::antigravity);
    tickAt(*s, 59s);
    EXPECT_FALSE(store->window().isOpen(Overlay::claudeHooksPrompt));
    tickAt(*s, 60s);
    EXPECT_TRUE(store->window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(parts->agentSetup().promptAgent(), AgentKind::antigravity);
}

} // namespace
} // namespace zorvik::test
