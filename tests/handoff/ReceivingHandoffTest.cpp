// The receiving side of a live update, with real sockets, a real listener
// standing in for the old version and real bundles on disk; only what it
// announces to the application around it is recorded instead of acted on.
#include "HandoffEngineTestSupport.h"

#include "../update/BundleFixture.h"
#include "EventLoop.h"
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
#include <mutex>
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
    std::shared_ptr<ReceivingHandoff> handoff;
    ReceivingRig() {
        ReceivingHandoff::Options s;
        s.exit = [this](int status) { record.exitStatus = status; };
        handoff = ReceivingHandoff::make(state, chrome, std::move(s));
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
};

TEST(ReceivingHandoff, WithoutASocketOrWithAnOverlongPathItTries30TimesThenExits0) {
    ReceivingRig rig;
    const std::string absent = (fs::path(rig.dir.path().toStdString()) / "h.sock").string();
    for (const std::string& path : {absent, "/tmp/" + std::string(100, 'x')}) {
        ReceivingRig one;
        // The connecting thread's pauses, counted instead of waited for.
        struct Pauses {
            std::mutex lock;
            std::vector<std::chrono::milliseconds> taken;
        };
        auto pauses = std::make_shared<Pauses>();
        one.handoff->options().pauseBetweenTries = [pauses](std::chrono::milliseconds p) {
            std::lock_guard guard(pauses->lock);
            pauses->taken.push_back(p);
        };
        one.handoff->begin(one.launch(path), nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return one.record.exitStatus.has_value(); }));
        EXPECT_EQ(*one.record.exitStatus, 0);
        // 29 pauses of 100 ms between 30 tries.
        std::lock_guard guard(pauses->lock);
        EXPECT_EQ(pauses->taken, std::vector<std::chrono::milliseconds>(29, 100ms));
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
    rig.handoff->begin(launch, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return rig.record.exitStatus.has_value(); }));
    EXPECT_EQ(*rig.record.exitStatus, 0);
    ::close(listener);
}

TEST(ReceivingHandoff, ARefusalEndsTheProcessWithStatus0WithoutShowingAnything) {
    ReceivingRig rig;
    const std::string path = (fs::path(rig.dir.path().toStdString()) / "h.sock").string();
    const int listener = HandoffWire::listen(path);
    rig.handoff->begin(rig.launch(path), nullptr);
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

TEST(ReceivingHandoff, TakeOverWithoutAStoreDoesNothing) {
    ReceivingRig rig;
    rig.handoff->handoffTakeOver();
    EXPECT_EQ(rig.state.role, HandoffRole::receiving);
    EXPECT_TRUE(rig.record.calls.empty());
}

TEST(ReceivingHandoff, CommitEndsTheSwapAndHandsTheScheduleBack) {
    ReceivingRig rig;
    const fs::path root = rig.dir.path().toStdString();
    const fs::path app = test::smallBundle(root, "com.zorvik.terminal", "1.5.0");
    test::smallBundle(root, "com.zorvik.terminal", "1.4.0", "Zorvik.app.zorvik-previous");
    ASSERT_TRUE(fs::exists(BundleSwap::previousSibling(app)));
    rig.handoff->options().bundle = [app] { return app; };
    rig.state.role = HandoffRole::trial;
    rig.handoff->handoffCommitted(false);
    EXPECT_EQ(rig.state.role, HandoffRole::none);
    EXPECT_FALSE(fs::exists(BundleSwap::previousSibling(app)));
    EXPECT_EQ(rig.record.calls, std::vector<std::string>{"committed"});
    EXPECT_EQ(rig.record.committed, 0); // no store: no session
}

} // namespace
} // namespace zorvik
