#include "EventLoop.h"
#include "TempHome.h"
#include "QuietAppOptions.h"
#include "app/ZorvikTerminalApp.h"
#include "models/SessionStore.h"
#include "models/catalog/AppConfig.h"
#include "ui/ContentView.h"
#include "ui/EmptyStateView.h"
#include "ui/LayoutView.h"
#include "ui/MainWindow.h"
#include "ui/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// What quitting does, without ending the test process's event loop.
void simulateQuit() { QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection); }

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct AppTest : ::testing::Test {
    test::TempHome home;
};

TEST_F(AppTest, FirstShowingOpensTheMainWindowWithOneSession) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_EQ(app.window().objectName(), "main");
    ASSERT_EQ(app.store().sessions().size(), 1u);
    ASSERT_NE(app.window().content().layoutView(), nullptr);
    EXPECT_EQ(app.store().focusedSessionID(), app.store().sessions()[0]->id());

    test::spinUntil([] { return false; }, 300); // let the shell draw its prompt
    // The window's picture, for a look at the layout.
    const QString shot = QString(ZORVIK_BINARY_DIR) + "/main-window.png";
    EXPECT_TRUE(app.window().grab().save(shot));
}

TEST_F(AppTest, PanesAndMenusReachTheSessionsRealTerminal) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    Session& s = *app.store().sessions()[0];
    QWidget* view = app.actions().terminalWidget(s);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(app.window().isAncestorOf(view)); // sits in the pane
    ScrollableTerminal* focused = app.actions().focusedTerminalView();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->canScroll());
    focused->scrollScreens(-1); // no scrollback yet: harmless
    focused->scrollToFraction(1.0);

    // Closing the session hands the view back before the pane goes.
    app.store().close(s.id(), false, true);
    EXPECT_NE(app.window().content().emptyState(), nullptr);
}

TEST_F(AppTest, TwoPanesSideBySideCarryHeaders) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    const std::string a = app.store().sessions()[0]->id();
    const std::string b = app.store().spawn()->id();
    app.store().setLayout(Layout::branch(SplitOrientation::horizontal, Layout::leaf(a), Layout::leaf(b)));
    LayoutView* layout = app.window().content().layoutView();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->panes().size(), 2u);
    test::spinUntil([] { return false; }, 300); // let the shells draw their prompts
    EXPECT_TRUE(app.window().grab().save(QString(ZORVIK_BINARY_DIR) + "/main-window-two-panes.png"));
}

TEST_F(AppTest, ClosingTheLastSessionLeavesTheEmptyState) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    ASSERT_EQ(app.store().sessions().size(), 1u);
    app.store().close(app.store().sessions()[0]->id(), false, true);
    EXPECT_TRUE(app.store().sessions().empty());
    EmptyStateView* empty = app.window().content().emptyState();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->findChild<QLabel*>("emptyStateText")->text(), "No sessions");
}

TEST_F(AppTest, ClosingTheWindowWithOneSessionKeepsItAndShowingAgainBringsItBack) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    const std::string id = app.store().sessions()[0]->id();
    EXPECT_TRUE(app.window().close());
    EXPECT_FALSE(app.window().isVisible());
    ASSERT_EQ(app.store().sessions().size(), 1u);
    app.activate();
    EXPECT_TRUE(app.window().isVisible());
    ASSERT_EQ(app.store().sessions().size(), 1u); // no second session
    EXPECT_EQ(app.store().sessions()[0]->id(), id);
}

TEST_F(AppTest, ClosingTheWindowWithThreeSessionsClosesTheFocusedOne) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    app.store().spawn();
    Session* third = app.store().spawn();
    ASSERT_EQ(app.store().sessions().size(), 3u);
    const std::string focused = third->id();
    EXPECT_FALSE(app.window().close());
    EXPECT_TRUE(app.window().isVisible());
    ASSERT_EQ(app.store().sessions().size(), 2u);
    for (const auto& s : app.store().sessions())
        EXPECT_NE(s->id(), focused);
}

TEST_F(AppTest, QuitSavesTheSessionListAndARelaunchRestoresIt) {
    std::filesystem::path state;
    {
        ZorvikTerminalApp app(test::quietOptions());
        app.activate();
        app.store().sessions()[0]->setCustomName("first");
        app.store().spawn()->setCustomName("second");
        state = app.store().statePath();
        std::filesystem::remove(state);
        simulateQuit();
        ASSERT_TRUE(std::filesystem::exists(state));
        const auto savedAt = std::filesystem::last_write_time(state);
        const std::string saved = readFile(state);
        EXPECT_NE(saved.find("first"), std::string::npos);
        EXPECT_NE(saved.find("second"), std::string::npos);
        // Quitting once more (the destructor's turn) writes nothing new.
        simulateQuit();
        test::drainMainQueue();
        EXPECT_EQ(std::filesystem::last_write_time(state), savedAt);
        EXPECT_EQ(readFile(state), saved);
    }
    ZorvikTerminalApp again(test::quietOptions());
    again.activate();
    std::vector<std::string> restored;
    for (Session* s : again.store().displaySessions())
        restored.push_back(s->displayTitle());
    // Restored in order, and no extra session spawned.
    EXPECT_EQ(restored, (std::vector<std::string>{"first", "second"}));
}

TEST_F(AppTest, QuitWithSeveralSessionsLeavesTheEventLoop) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    app.store().spawn();
    app.store().spawn();
    ASSERT_EQ(app.store().sessions().size(), 3u);
    // The window's close rule (close the focused session instead) must not
    // stand in the way of quitting.
    QTimer::singleShot(0, &app, [&] { app.quit(); });
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(app.store().sessions().size(), 3u); // quitting closes none of them
}

// Quit with everything open at once: sessions, a quick terminal, the
// Settings window and a sheet over the main window. The application and
// its windows go in order; the sanitizer build reports any use after free.
TEST_F(AppTest, QuitWithAQuickTerminalAndOpenWindowsLeavesTheEventLoop) {
    auto app = std::make_unique<ZorvikTerminalApp>(test::quietOptions());
    app->activate();
    app->store().spawn();
    app->actions().toggleQuickTerminal();
    ASSERT_TRUE(app->store().quickTerminalOpen());
    app->actions().showSettings();
    app->store().setClaudeHooksPromptOpen(true);
    test::drainMainQueue();
    QTimer::singleShot(0, app.get(), [&] { app->quit(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "quit did not leave the event loop";
    guard.stop();
    app.reset();
    test::drainMainQueue();
}

} // namespace
} // namespace zorvik
