// The application's main window with the agent set-up pieces in place:
// the prompt sheet over the window while the store wants it, and the
// set-up banner at the sidebar's foot.
#include "EventLoop.h"
#include "TempHome.h"
#include "QuietAppOptions.h"
#include "app/ZorvikTerminalApp.h"
#include "models/SessionStore.h"
#include "models/AgentSetupState.h"
#include "models/StoreAssembly.h"
#include "catalog/AppConfig.h"
#include "control/ControlServer.h"
#include "catalog/InstalledAgents.h"
#include "ui/ClaudeHooksPrompt.h"
#include "ui/MainWindow.h"
#include "ui/sidebar/SetupBanner.h"

#include <QPainter>

#include <filesystem>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(AgentSetupInApp, ThePromptOpensOverTheMainWindowAndTheBannerSitsInTheSidebar) {
    test::TempHome home;
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    SessionStore& store = app.store();
    StoreAssembly& parts = app.storeParts();
    auto* banner = app.window().findChild<SetupBanner*>();
    ASSERT_NE(banner, nullptr);

    // The launch's own reading of the agents finds none here; let it land
    // (it waits for the one-time search for agent commands) before the list
    // is set by hand.
    ASSERT_TRUE(test::spinUntil([] { return InstalledAgents::installedIfKnown().has_value(); }));
    // The launch's set-up starts the control server and asks for that
    // reading; a later ask drops an earlier one's answer.
    ASSERT_TRUE(test::spinUntil([&] { return app.controlServer().isListening(); }));
    parts.agentSetup().setBannerAgents({AgentKind::antigravity});
    parts.agentSetup().refresh();
    ASSERT_TRUE(test::spinUntil([&] { return parts.agentSetup().bannerAgents().empty(); }));
    EXPECT_FALSE(banner->isVisible());
    parts.agentSetup().setBannerAgents({AgentKind::claude, AgentKind::codex});
    EXPECT_TRUE(banner->isVisible());

    parts.agentSetup().setPromptAgent(AgentKind::codex);
    store.window().setOpen(Overlay::claudeHooksPrompt, true);
    auto* prompt = app.window().findChild<ClaudeHooksPrompt*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
    EXPECT_EQ(prompt->state(), ClaudeHooksPrompt::State::notInstalled);

    // The window with the sheet laid over its top centre, for a look.
    ASSERT_TRUE(test::settleAnimations(app.window()));
    test::drainMainQueue();
    // The banner sits under the list, not under its rows.
    const QPoint inBanner = banner->mapTo(&app.window(), QPoint(20, banner->height() / 2));
    EXPECT_TRUE(banner->isAncestorOf(app.window().childAt(inBanner)) || app.window().childAt(inBanner) == banner);
    QPixmap shot = app.window().grab();
    {
        QPainter p(&shot);
        p.fillRect(shot.rect(), QColor(0, 0, 0, 90));
        const QPixmap sheet = prompt->grab();
        p.drawPixmap((shot.width() - sheet.width()) / 2, 0, sheet);
    }
    const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.save(QString::fromStdString((dir / "main-window-setup.png").string())));

    prompt->dismiss();
    EXPECT_FALSE(store.window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(parts.agentSetup().dismissedAgents(), std::set<AgentKind>{AgentKind::codex});
}

} // namespace
} // namespace zorvik
