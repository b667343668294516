// The receiving side of a live update, with real sockets, a real listener
// standing in for the old version and real bundles on disk; only what it
// announces to the application around it is recorded instead of acted on.
#include "HandoffEngineTestSupport.h"

#include "../update/BundleFixture.h"
#include "EventLoop.h"
#include "ManualScheduler.h"
#include "catalog/AppVariant.h"
#include "handoff/AppChrome.h"
#include "handoff/HandoffState.h"
#include "handoff/HandoffWire.h"
#include "handoff/ReceivingHandoff.h"
#include "update/BundleSwap.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <poll.h>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include "TestFiles.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zorvik::test::readFile;

// What the receiving side announced to the application.
struct Record {
    std::vector<std::string> calls;
    std::optional<int> exitStatus;
    std::optional<int> committed;
};

struct ReceivingRig {
    QTemporaryDir dir;
    Record record;
    HandoffState state{HandoffRole::receiving};
    AppChrome chrome{false};
    // Runs the connect loop on the test thread, inside advance().
    std::shared_ptr<test::ManualScheduler> timers = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<ReceivingHandoff> handoff;
    ReceivingRig() {
        ReceivingHandoff::Options s;
        s.exit = [this](int status) { record.exitStatus = status; };
        handoff = ReceivingHandoff::make(state, chrome, timers, std::move(s));
        QObject::connect(handoff.get(), &ReceivingHandoff::tookOver,
                         [this](const HandoffWindowPlace&, bool) { record.calls.push_back("tookOver"); });
        QObject::connect(handoff.get(), &ReceivingHandoff::committed, [this](int sessions) {
            record.calls.push_back("committed");
            record.committed = sessions;
        });
    }
    HandoffLaunch launch(std::string socket) const {
        return HandoffLaunch{std::move(socket), std::string(64, 'b'), std::int32_t(::getpid()), std::nullopt};
    }
    // begin, with the connect loop run to its end and its answer taken.
    void begin(const HandoffLaunch& launch) {
        handoff->begin(launch, nullptr);
        timers->advance(0ms);
    }
};

TEST(ReceivingHandoff, WithoutASocketOrWithAnOverlongPathItTries30TimesThenExits0) {
    ReceivingRig rig;
    const std::string absent = (fs::path(rig.dir.path().toStdString()) / "h.sock").string();
    for (const std::string& path : {absent, "/tmp/" + std::string(100, 'x')}) {
        ReceivingRig one;
        // The connect loop's pauses, counted instead of waited for.
        std::vector<std::chrono::milliseconds> pauses;
        one.handoff->options().pauseBetweenTries = [&pauses](std::chrono::milliseconds p) { pauses.push_back(p); };
        one.begin(one.launch(path));
        ASSERT_TRUE(one.record.exitStatus.has_value());
        EXPECT_EQ(*one.record.exitStatus, 0);
        // 29 pauses of 100 ms between 30 tries.
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(29, 100ms));
        EXPECT_FALSE(one.handoff->receiver());
        EXPECT_TRUE(one.record.calls.empty());
    }
}

TEST(ReceivingHandoff, AListenerOfAnotherProcessIsNeverGreeted) {
    ReceivingRig rig;
    rig.handoff->options().connectTries = 3;
    rig.handoff->options().connectPause = 10ms;
    const std::string path = (fs::path(rig.dir.path().toStdString()) / "h.sock").string();
    const int listener = HandoffWire::listen(path);
    HandoffLaunch launch = rig.launch(path);
    launch.parentPID = ::getppid(); // not the listener
    rig.begin(launch);
    ASSERT_TRUE(rig.record.exitStatus.has_value());
    EXPECT_EQ(*rig.record.exitStatus, 0);
    ::close(listener);
}

TEST(ReceivingHandoff, ARefusalEndsTheProcessWithStatus0WithoutShowingAnything) {
    ReceivingRig rig;
    const std::string path = (fs::path(rig.dir.path().toStdString()) / "h.sock").string();
    const int listener = HandoffWire::listen(path);
    rig.begin(rig.launch(path));
    const auto accepted = HandoffWire::acceptOne(listener, 60);
    ASSERT_TRUE(accepted);
    test::Peer oldVersion(*accepted);
    ASSERT_TRUE(oldVersion.waitFor<HandoffMessages::Hello>());
    EXPECT_EQ(oldVersion.nth<HandoffMessages::Hello>(0).token, std::string(64, 'b'));
    EXPECT_TRUE(rig.handoff->receiver());
    oldVersion.send(HandoffMessages::Refused{"badToken"});
    ASSERT_TRUE(test::spinUntil([&] { return rig.record.exitStatus.has_value(); }));
    EXPECT_EQ(*rig.record.exitStatus, 0);
    EXPECT_TRUE(rig.record.calls.empty());
    EXPECT_EQ(rig.state.role, HandoffRole::receiving);
    ::close(listener);
}

// The connect loop's answer, come after the receiving side's end, goes
// nowhere: its connection is closed, neither kept open nor greeted.
TEST(ReceivingHandoff, AConnectionThatComesAfterItsEndIsClosedUngreeted) {
    ReceivingRig rig;
    const std::string path = (fs::path(rig.dir.path().toStdString()) / "h.sock").string();
    const int listener = HandoffWire::listen(path);
    rig.timers->holdWork(true);
    rig.handoff->begin(rig.launch(path), nullptr);
    rig.handoff.reset();
    rig.timers->holdWork(false);
    rig.timers->advance(0ms);
    EXPECT_EQ(rig.timers->unfinishedWork(), 0u);
    const auto accepted = HandoffWire::acceptOne(listener, 60);
    ASSERT_TRUE(accepted);
    pollfd p{*accepted, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30'000), 1) << "the connection was kept open";
    char byte = 0;
    EXPECT_EQ(::recv(*accepted, &byte, 1, 0), 0) << "the connection was greeted";
    EXPECT_FALSE(rig.record.exitStatus);
    ::close(*accepted);
    ::close(listener);
}

TEST(ReceivingHandoff, TakeOverWithoutAStoreDoesNothing) {
    ReceivingRig rig;
    rig.handoff->handoffTakeOver();
    EXPECT_EQ(rig.state.role, HandoffRole::receiving);
    EXPECT_TRUE(rig.record.calls.empty());
}

// The commit makes the swap final: the previous version's bundle is out of
// the way on its turn and removed off the main thread. A quit before the
// removal ends leaves a discarded bundle the next launch removes, and the
// installed version as it is.
TEST(ReceivingHandoff, CommitEndsTheSwapAndHandsTheScheduleBack) {
    for (const bool quitFirst : {false, true}) {
        SCOPED_TRACE(quitFirst ? "quit before the removal ends" : "the removal ends");
        ReceivingRig rig;
        const fs::path root = rig.dir.path().toStdString();
        const fs::path app = test::smallBundle(root, "com.zorvik.terminal", "1.5.0");
        test::smallBundle(root, "com.zorvik.terminal", "1.4.0", "Zorvik.app.zorvik-previous");
        ASSERT_TRUE(fs::exists(BundleSwap::previousSibling(app)));
        rig.handoff->options().bundle = [app] { return app; };
        rig.state.role = HandoffRole::trial;
        rig.handoff->handoffCommitted(false);
        EXPECT_EQ(rig.state.role, HandoffRole::none);
        EXPECT_EQ(rig.record.calls, std::vector<std::string>{"committed"});
        EXPECT_EQ(rig.record.committed, 0); // no store: no session
        // Out of the way at once; the removal is the worker's.
        EXPECT_FALSE(fs::exists(BundleSwap::previousSibling(app)));
        EXPECT_TRUE(fs::exists(BundleSwap::discardedSibling(app) / "Contents"));
        EXPECT_EQ(rig.timers->unfinishedWork(), 1u);
        if (quitFirst) {
            // Cut off halfway: part of the tree is gone, the process ends.
            fs::remove_all(BundleSwap::discardedSibling(app) / "Contents" / "bin");
            rig.timers->holdWork(true);
            rig.handoff.reset();
            BundleSwap::cleanLeftovers(app);
        } else {
            rig.timers->advance(0ms);
        }
        EXPECT_FALSE(fs::exists(BundleSwap::discardedSibling(app)));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(root))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"Zorvik.app"});
        EXPECT_EQ(readFile(app / "Contents" / "Info.plist").find("1.5.0") != std::string::npos, true);
    }
}

} // namespace
} // namespace zorvik
