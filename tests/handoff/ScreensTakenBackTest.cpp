// The screens a new version gives back with a take-back, put back in the
// terminals of the version that takes its sessions back: rebuilt on a
// worker, then shown before what the programs printed meanwhile.
#include "HandoffEngineTestSupport.h"
#include "StoreWithViews.h"

#include "handoff/ScreensTakenBack.h"
#include "models/StoreHandoff.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(ScreensTakenBack, EachScreenIsRebuiltOffTheMainThreadThenWhatWasHeldFollows) {
    test::StoreWithViews f;
    Session& given = f.spawn();
    Session& unreadable = f.spawn();
    for (Session* s : {&given, &unreadable})
        f.view(*s).feed("before the trial\r\n$ ");
    // What the new version showed: more than this side saw.
    SessionTerminalHost there(std::nullopt, {}, nullptr, f.turns, f.sweeps);
    there.view().feed("before the trial\r\nprinted in the trial\r\n$ ");
    const ScreenSnapshot::Encoded screen = there.takeSnapshot(100, std::nullopt).encoded();
    ASSERT_TRUE(screen.ok());
    // Each program prints as soon as its terminal is read again.
    test::PtyChild a("printf 'printed since'; exec sleep 600");
    test::PtyChild b("printf 'printed since'; exec sleep 600");

    HandoffReclaim reclaim;
    reclaim.trial = 2;
    reclaim.terminals[given.id()] = {a.master, a.pid};
    reclaim.terminals[unreadable.id()] = {b.master, b.pid};
    reclaim.screens[given.id()] = std::string(screen.bytes.begin(), screen.bytes.end());
    reclaim.screens[unreadable.id()] = "not a screen";
    ASSERT_TRUE(f.parts->handoff().reclaim(reclaim));
    a.pid = b.pid = 0; // the sessions' processes own them now
    ScreensTakenBack::restore(f.parts->handoff().panes(), reclaim);

    // Nothing was decoded on this turn of the main thread: each terminal
    // still awaits its screen, and what its program prints waits with it.
    for (Session* s : {&given, &unreadable}) {
        EXPECT_TRUE(f.host(*s).awaitsScreen());
        EXPECT_TRUE(f.host(*s).process().running());
    }
    ASSERT_TRUE(test::spinUntil([&] { return !f.host(given).awaitsScreen() && !f.host(unreadable).awaitsScreen(); }));
    ASSERT_TRUE(test::spinUntil([&] {
        return f.text(given).find("printed since") != std::string::npos &&
               f.text(unreadable).find("printed since") != std::string::npos;
    }));

    const std::string shown = f.text(given);
    const auto trial = shown.find("printed in the trial");
    ASSERT_NE(trial, std::string::npos) << shown;
    EXPECT_EQ(shown.find("before the trial"), shown.rfind("before the trial")) << "in place of, not below: " << shown;
    EXPECT_GT(shown.find("printed since"), trial) << "what was held comes after the screen: " << shown;
    EXPECT_EQ(shown.find(HandoffReclaim::lostNote), std::string::npos);

    const std::string kept = f.text(unreadable);
    EXPECT_NE(kept.find("before the trial"), std::string::npos) << "the screen stays as it was: " << kept;
    EXPECT_NE(kept.find(HandoffReclaim::lostNote), std::string::npos) << kept;
}

} // namespace
} // namespace zorvik
