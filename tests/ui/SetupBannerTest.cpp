/*
 * Checks the sidebar banner that offers to set up agent plugins: its sentences, what a run over
 * several agents reports, and how the widget follows the store. The text and run tests call static
 * functions and need no widget. BannerTest assembles a store that reads its list from fake agents,
 * so an install through the banner changes the next reading, which then hides or keeps the banner.
 * Readings run when a test advances the timers with runReadings; installs work off the main thread
 * and are awaited with spinUntil.
 */
#include "../models/StoreLifecycleSupport.h"
#include "../status/ClaudeHome.h"
#include "../status/FakeAgentIntegration.h"
#include "SidebarTestSupport.h"
#include "status/integrations/ClaudeIntegration.h"
#include "status/integrations/AgentIntegrations.h"
#include "ui/sidebar/SetupBanner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <filesystem>

namespace zorvik::test {
namespace {

using Names = std::vector<std::string>;

// The joining word stands only before the last name, without a comma. No names give an empty
// string, and a single name stands alone.
TEST(SetupBannerText, NamesJoinForASentence) {
    struct Case {
        Names names;
        const char* joining;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "or", ""},
        {{"Claude Code"}, "or", "Claude Code"},
        {{"Claude Code", "Codex"}, "or", "Claude Code or Codex"},
        {{"Claude Code", "Codex", "Antigravity"}, "or", "Claude Code, Codex or Antigravity"},
        {{"Claude Code", "Codex"}, "and", "Claude Code and Codex"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetupBanner::list(c.names, c.joining), c.expected);
}

// The second argument lists what was changed. When it is empty nothing had to be switched on, and
// the text must say so.
TEST(SetupBannerText, SwitchingBackOnSaysWhetherAnythingChanged) {
    EXPECT_EQ(SetupBanner::enabledMessage(AgentKind::codex, {"/h/.codex/config.toml"}),
              "Switched Codex's plugin back on. Sessions already open keep the hooks they started with.");
    EXPECT_EQ(SetupBanner::enabledMessage(AgentKind::claude, {}), "Claude Code's plugin was already on.");
}

struct BannerRunTest : ::testing::Test {
    FakeAgents agents;
    SetupBanner::Outcome run(std::vector<AgentKind> list) { return SetupBanner::run(list, agents.lookup()); }
};

// Claude Code's own message must not show: two successes become one sentence naming both.
// claudeResults has one entry although two agents ran.
TEST_F(BannerRunTest, TwoAgentsThatBothInstallSayBothNames) {
    agents.claude.setInstallMessage("Installed for Claude Code in ~/.claude.");
    const auto out = run({AgentKind::claude, AgentKind::codex});
    EXPECT_EQ(out.message, "Installed for Claude Code and Codex.");
    EXPECT_EQ(out.claudeResults, std::vector<bool>{true});
    EXPECT_EQ(agents.claude.installs, 1);
    EXPECT_EQ(agents.codex.installs, 1);
}

// One failure drops the success text, and each failure carries its agent's name in front. Codex
// still fails in the second run, so all three do, listed in the order asked for and joined by a
// middle dot.
TEST_F(BannerRunTest, AFailureReplacesTheSuccessAndDoesNotStopTheOthers) {
    agents.codex.failWith("Codex couldn't add the plugin.");
    auto out = run({AgentKind::claude, AgentKind::codex, AgentKind::antigravity});
    EXPECT_EQ(out.message, "Codex: Codex couldn't add the plugin.");
    EXPECT_EQ(agents.antigravity.installs, 1) << "the agent after the failure still ran";

    agents.claude.failWith("Couldn't write ~/.claude/settings.json.");
    agents.antigravity.failWith("“agy” was not found.");
    out = run({AgentKind::claude, AgentKind::codex, AgentKind::antigravity});
    EXPECT_EQ(out.message, "Claude Code: Couldn't write ~/.claude/settings.json. \u00b7 Codex: Codex couldn't add "
                           "the plugin. \u00b7 Antigravity: “agy” was not found.");
    EXPECT_EQ(out.claudeResults, std::vector<bool>{false});
}

// A lone agent's success message is passed on as it is, but its failure still gets the name in
// front.
TEST_F(BannerRunTest, OneAgentShowsItsOwnResult) {
    agents.codex.setInstallMessage("Installed the zorvik plugin for Codex.");
    EXPECT_EQ(run({AgentKind::codex}).message, "Installed the zorvik plugin for Codex.");
    EXPECT_TRUE(run({AgentKind::codex}).claudeResults.empty()) << "only Claude Code installs are recorded";

    agents.codex.failWith("Codex couldn't add the plugin.");
    EXPECT_EQ(run({AgentKind::codex}).message, "Codex: Codex couldn't add the plugin.");
}

// An agent that is installed but disabled is enabled, with no install call. The roots set here are
// what enabling reports as changed; with none, the message says the plugin was already on.
TEST_F(BannerRunTest, AnAgentSwitchedOffIsSwitchedOnNotReinstalled) {
    agents.claude.installed = true;
    agents.claude.disabled = true;
    agents.claude.setEnabledRoots({"/h/.claude"});
    auto out = run({AgentKind::claude});
    EXPECT_EQ(agents.claude.enables, 1);
    EXPECT_EQ(agents.claude.installs, 0);
    EXPECT_EQ(out.message, "Switched Claude Code's plugin back on. Sessions already open keep the hooks they "
                           "started with.");
    EXPECT_EQ(out.claudeResults, std::vector<bool>{true}) << "switching back on counts as an install";

    agents.claude.disabled = true;
    agents.claude.setEnabledRoots({});
    EXPECT_EQ(run({AgentKind::claude}).message, "Claude Code's plugin was already on.");
}

// The banner in a store that reads its agents from the fakes.
struct BannerTest : ::testing::Test, LifecycleFixture {
    // Shared with the store's readings, which own what they ask.
    struct Fakes {
        FakeAgents agents;
        // These point into agents of the same object, so a Fakes must not be copied or moved.
        std::vector<const AgentIntegration*> relevant{&agents.claude, &agents.codex};
    };
    // Must stay above the two references, which are bound to the object it holds.
    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
    FakeAgents& agents = fakes->agents;
    std::vector<const AgentIntegration*>& relevant = fakes->relevant;

    BannerTest() {
        auto s = services();
        // Set before assemble(), which takes these services. The lambda holds its own shared
        // pointer, so a late reading still finds the fakes, and it reads relevant at each call, so
        // a test can swap the agents.
        storeAgents->needingSetup = [fakes = fakes] { return AgentIntegrations::needingSetup(fakes->relevant); };
        assemble(s);
        store->setEventRecorder([this](const TelemetryEvent& e) { events.push_back(e); });
    }

    // Runs the store's readings of its list asked for so far (the banner's
    // install asks for one as it ends).
    void runReadings() { timers.advance(std::chrono::milliseconds(0)); }

    // The store's list read again from the fakes, as it will be published.
    void refreshAndWait() {
        const auto expected = AgentIntegrations::needingSetup(relevant);
        // Without a different list in between, the last check would also pass if the refresh had
        // published nothing.
        parts->agentSetup().setBannerAgents({AgentKind::antigravity}); // a list the fakes never give
        parts->agentSetup().refresh();
        runReadings();
        EXPECT_EQ(parts->agentSetup().bannerAgents(), expected);
    }

    // The banner in a shown parent, the way the sidebar holds it.
    QWidget host;
    // The host owns the banner and is destroyed before the base's store, which the banner was
    // given. It is shown because isVisible() is false for any child of a hidden parent.
    SetupBanner* makeBanner() {
        host.resize(260, 300);
        auto* b = new SetupBanner(*store, parts->agentSetup(), *config, &host, agents.lookup());
        b->setFixedWidth(260);
        host.show();
        return b;
    }

    static QString text(SetupBanner& b, const char* name) { return b.findChild<QLabel*>(name)->text(); }

    void screenshot(QWidget& w, const std::string& name) {
        const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
    }
};

TEST_F(BannerTest, ShowsTheStoresAgentsAndHidesWhenThereAreNone) {
    SetupBanner& banner = *makeBanner();
    EXPECT_FALSE(banner.isVisible()) << "nothing listed yet";

    refreshAndWait();
    ASSERT_TRUE(banner.isVisible());
    EXPECT_EQ(text(banner, "setupBannerTitle"), "Live status is off");
    EXPECT_EQ(text(banner, "setupBannerBody"), "The zorvik plugin isn't set up for Claude Code or Codex, so these rows "
                                               "can't tell you what a session is doing.");
    EXPECT_EQ(banner.button()->text(), "Set up now");
    EXPECT_EQ(banner.button()->toolTip(), "Install the zorvik plugin for Claude Code or Codex");
    // isVisibleTo tells whether the label itself is hidden, apart from whether its window is on
    // screen.
    EXPECT_FALSE(banner.findChild<QLabel*>("setupBannerMessage")->isVisibleTo(&banner));

    // A list can also be published directly; the banner's text follows at once, with no event loop
    // run in between.
    parts->agentSetup().setBannerAgents({AgentKind::claude});
    EXPECT_EQ(text(banner, "setupBannerBody"), "The zorvik plugin isn't set up for Claude Code, so these rows can't "
                                               "tell you what a session is doing.");
    parts->agentSetup().setBannerAgents({AgentKind::claude, AgentKind::codex, AgentKind::antigravity});
    EXPECT_EQ(text(banner, "setupBannerBody"), "The zorvik plugin isn't set up for Claude Code, Codex or Antigravity, "
                                               "so these rows can't tell you what a session is doing.");

    // One plugin installed and on: nothing to offer.
    agents.codex.installed = true;
    // Claude Code is still not installed, yet the list becomes empty: one working plugin ends the
    // offer for all.
    refreshAndWait();
    EXPECT_FALSE(banner.isVisible());
}

TEST_F(BannerTest, SetUpNowInstallsEveryListedAgentThenGoesAway) {
    SetupBanner& banner = *makeBanner();
    refreshAndWait();
    ASSERT_TRUE(banner.isVisible());
    banner.button()->click();
    EXPECT_TRUE(banner.busy());
    EXPECT_FALSE(banner.button()->isEnabled());
    // The reading that the install asks for waits on the timers, so they are advanced on each
    // turn; spinning alone would not run it.
    ASSERT_TRUE(spinUntil([&] {
        runReadings();
        return !banner.isVisible();
    }));
    EXPECT_EQ(agents.claude.installs, 1);
    EXPECT_EQ(agents.codex.installs, 1);
    EXPECT_EQ(agents.claude.onMainThread + agents.codex.onMainThread, 0);
    EXPECT_TRUE(parts->agentSetup().bannerAgents().empty());
    // Two agents were installed but there is one event, as only Claude Code's result is recorded.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], TelemetryEvent(TelemetryEvent::ClaudeIntegrationInstalled{true}));
}

TEST_F(BannerTest, WhenOnlyOneAgentFailsTheOtherEndsTheBanner) {
    agents.codex.failWith("Codex couldn't add the plugin.");
    SetupBanner& banner = *makeBanner();
    refreshAndWait();
    banner.button()->click();
    ASSERT_TRUE(spinUntil([&] {
        runReadings();
        return !banner.isVisible();
    })) << "Claude Code now reports";
}

TEST_F(BannerTest, WhenEveryAgentFailsTheBannerStaysWithTheFailures) {
    agents.claude.failWith("Couldn't write ~/.claude/settings.json.");
    agents.codex.failWith("Codex couldn't add the plugin.");
    SetupBanner& banner = *makeBanner();
    refreshAndWait();
    banner.button()->click();
    // Both agents stay on the list, so hiding cannot mark the end here and the test waits for
    // busy() instead. The refresh after it shows that a new reading neither hides the banner nor
    // wipes the failures.
    EXPECT_TRUE(spinUntil([&] { return !banner.busy(); }));
    refreshAndWait();
    EXPECT_TRUE(banner.isVisible());
    EXPECT_TRUE(banner.button()->isEnabled());
    auto* message = banner.findChild<QLabel*>("setupBannerMessage");
    EXPECT_TRUE(message->isVisibleTo(&banner));
    EXPECT_EQ(message->text(), QString::fromUtf8("Claude Code: Couldn't write ~/.claude/settings.json. \u00b7 Codex: "
                                                 "Codex couldn't add the plugin."));
}

TEST_F(BannerTest, SwitchesTheRealClaudeCodePluginBackOn) {
    ClaudeHome h;
    std::filesystem::create_directories(h.claude);
    const ClaudeIntegration claude{};
    // Installed first and switched off afterwards, so the plugin is in place and only the setting
    // keeps it off. That leads to enabling, not to another install.
    claude.install();
    // The user switched it off in Claude Code's own settings.
    writeFile(h.claude / "settings.json", R"({"enabledPlugins": {"zorvik@skills-dir": false}})");
    ASSERT_TRUE(claude.isPluginDisabled());

    relevant = {&claude};
    auto* banner = new SetupBanner(*store, parts->agentSetup(), *config, &host); // the real integrations
    host.show();
    refreshAndWait();
    ASSERT_EQ(parts->agentSetup().bannerAgents(), std::vector<AgentKind>{AgentKind::claude});
    ASSERT_TRUE(banner->isVisible());
    banner->button()->click();
    ASSERT_TRUE(spinUntil([&] {
        runReadings();
        return !banner->isVisible();
    }));
    EXPECT_FALSE(claude.isPluginDisabled());
    EXPECT_TRUE(claude.isPluginInstalled());
    // The existing entry is turned from false to true, not removed.
    EXPECT_EQ(nlohmann::json::parse(readAll(h.claude / "settings.json"))["enabledPlugins"]["zorvik@skills-dir"], true);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], TelemetryEvent(TelemetryEvent::ClaudeIntegrationInstalled{true}));
}

// The sidebar with its banner, dark and light, grabbed to
// build/screenshots/ for a look.
TEST_F(BannerTest, Screenshots) {
    Session* s = parts->lifecycle().spawn();
    s->setCustomName("api-server");
    for (const char* themeID : {"zorvik-dark", "solarized-light"}) {
        config->setThemeID(themeID);
        // Built after the theme is set, and destroyed at the end of each round together with the
        // banners it owns.
        SidebarView sidebar(*store, parts->agentSetup(), *config, std::make_unique<RecordingCommands>());
        sidebar.addFootBanner(new UpdateBanner(*store, *config, Updater::current(), &sidebar));
        sidebar.resize(260, 420);
        sidebar.show();
        auto* banner = sidebar.findChild<SetupBanner*>();
        ASSERT_NE(banner, nullptr);
        parts->agentSetup().setBannerAgents({AgentKind::claude});
        // Lets queued work run before the geometry is checked and the picture is taken.
        drainMainQueue();
        EXPECT_TRUE(banner->isVisible());
        EXPECT_LE(banner->geometry().bottom(), sidebar.height());
        screenshot(sidebar, std::string("banner-one-") + themeID + ".png");

        parts->agentSetup().setBannerAgents({AgentKind::claude, AgentKind::codex, AgentKind::antigravity});
        drainMainQueue();
        screenshot(sidebar, std::string("banner-three-") + themeID + ".png");
    }
    // The failure line under the text, on its own at the sidebar's width.
    relevant = {&agents.codex, &agents.antigravity};
    // Both relevant agents fail, so both stay on the list and the banner is still up for the
    // picture.
    agents.codex.failWith("Codex couldn't add the plugin: the marketplace is unreachable.");
    agents.antigravity.failWith("“agy” was not found in your login shell.");
    SetupBanner& banner = *makeBanner();
    refreshAndWait();
    banner.install();
    ASSERT_TRUE(spinUntil([&] { return !banner.busy(); }));
    refreshAndWait();
    // The failure line adds text while the width is fixed at 260, so the height has to follow
    // before the grab.
    banner.adjustSize();
    // The theme in the name is the one the loop set last; if the order of the themes changes, this
    // name must too.
    screenshot(banner, "banner-failed-solarized-light.png");
}

} // namespace
} // namespace zorvik::test
