// The application launched to receive a live update, with this test as the
// giving process: it stays hidden and starts nothing of its own until it
// takes over, and a refusal ends it without it ever showing itself.
// Each test runs in a process of its own (the launch parameters are read
// once per process).
#include "../update/handoff/HandoffEngineTestSupport.h"

#include "EventLoop.h"
#include "QuietAppOptions.h"
#include "TempHome.h"
#include "catalog/AppConfig.h"
#include "control/ControlServer.h"
#include "models/AppChrome.h"
#include "models/HandoffState.h"
#include "models/SessionStore.h"
#include "ui/MainWindow.h"
#include "update/UpdateChecker.h"
#include "update/handoff/HandoffWire.h"
#include "update/handoff/UpdateHandoff.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Counts every time a widget is shown.
struct ShowCounter : QObject {
    int shown = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

struct ReceivingLaunch {
    test::TempHome home;
    std::string socket;
    int listener = -1;
    ReceivingLaunch() {
        socket = (fs::path(std::getenv("HOME")) / "h.sock").string();
        listener = HandoffWire::listen(socket);
        ::setenv("ZORVIK_HANDOFF_SOCKET", socket.c_str(), 1);
        ::setenv("ZORVIK_HANDOFF_TOKEN", std::string(64, 'c').c_str(), 1);
        ::setenv("ZORVIK_HANDOFF_PARENT", std::to_string(::getpid()).c_str(), 1);
    }
    ~ReceivingLaunch() { ::close(listener); }
};

TEST(HandoffReceivingInApp, ARefusedReceiverExits0WithoutEverShowingWindowOrTray) {
    ReceivingLaunch launch;
    ASSERT_TRUE(HandoffLaunch::current());
    int trayChanges = 0;
    QObject::connect(&AppChrome::shared(), &AppChrome::menuBarInsertedChanged, [&](bool) { ++trayChanges; });
    ZorvikTerminalApp app(test::quietOptions());
    std::optional<int> exitStatus;
    UpdateHandoff::shared().services().exit = [&](int status) { exitStatus = status; };
    ShowCounter counter;
    app.window().installEventFilter(&counter);
    EXPECT_EQ(HandoffState::shared().role, HandoffRole::receiving);
    EXPECT_FALSE(AppChrome::shared().menuBarInserted());

    const auto accepted = HandoffWire::acceptOne(launch.listener, 60);
    ASSERT_TRUE(accepted);
    test::Peer oldVersion(*accepted);
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Hello>());
    oldVersion.send(HandoffMessages::Refused{"badToken"});
    ASSERT_TRUE(test::spinUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(*exitStatus, 0);
    EXPECT_EQ(counter.shown, 0);
    EXPECT_FALSE(app.window().isVisible());
    EXPECT_EQ(trayChanges, 0);
    EXPECT_FALSE(AppChrome::shared().menuBarInserted());
    EXPECT_TRUE(app.store().sessions().empty()); // no first session either
    EXPECT_FALSE(ControlServer::shared().isListening());
}

TEST(HandoffReceivingInApp, TakesOverAtTheOldFrameThenCommitsAndRunsAsAnyLaunch) {
    ReceivingLaunch launch;
    ZorvikTerminalApp app(test::quietOptions(/*watchStatus=*/true));
    std::optional<int> exitStatus;
    UpdateHandoff::shared().services().exit = [&](int status) { exitStatus = status; };
    ShowCounter counter;
    app.window().installEventFilter(&counter);

    const auto accepted = HandoffWire::acceptOne(launch.listener, 60);
    ASSERT_TRUE(accepted);
    test::Peer oldVersion(*accepted);
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Hello>());
    HandoffStoreRecord store;
    store.windowFrame = "{{140, 90}, {980, 610}}";
    store.wasActive = true;
    store.sessionCounter = 7;
    oldVersion.send(HandoffMessages::Welcome{store, {}});
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Prepared>());
    oldVersion.send(HandoffMessages::SnapshotsDone{});
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Ready>());
    // Confirmed, not yet released: still out of sight.
    test::drainMainQueue();
    EXPECT_EQ(counter.shown, 0);
    EXPECT_EQ(HandoffState::shared().role, HandoffRole::receiving);

    oldVersion.send(HandoffMessages::Released{});
    ASSERT_TRUE(test::spinUntil([&] { return HandoffState::shared().role == HandoffRole::trial; }));
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_EQ(app.window().frameGeometry(), QRect(140, 90, 980, 610));
    EXPECT_TRUE(AppChrome::shared().menuBarInserted());
    EXPECT_TRUE(app.store().housekeeping().isWatching());
    EXPECT_EQ(ControlServer::shared().isListening(), app.config().controlServerEnabled());
    EXPECT_TRUE(app.store().sessions().empty()); // the handed-over list, however short, is the list
    EXPECT_FALSE(app.updateChecker().timerRunning());
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Heartbeat>());

    oldVersion.send(HandoffMessages::Commit{});
    ASSERT_TRUE(test::spinUntil([&] { return HandoffState::shared().role == HandoffRole::none; }));
    EXPECT_FALSE(UpdateHandoff::shared().receiver());
    EXPECT_FALSE(exitStatus);
    EXPECT_EQ(app.store().sessionCounter(), 7);
}

} // namespace
} // namespace zorvik
