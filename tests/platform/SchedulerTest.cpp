#include "platform/Scheduler.h"
#include "EventLoop.h"
#include "ManualScheduler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zorvik;
using namespace std::chrono_literals;

// ---- on the event loop ------------------------------------------------

TEST(EventLoopScheduler, PostsRunOnALaterTurnInTheOrderPosted) {
    auto scheduler = Scheduler::eventLoop();
    std::vector<int> seen;
    auto first = scheduler->post([&] { seen.push_back(1); });
    auto second = scheduler->post([&] { seen.push_back(2); });
    EXPECT_TRUE(seen.empty()); // never inline
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(EventLoopScheduler, ACancelledOrDroppedRunNeverRuns) {
    auto scheduler = Scheduler::eventLoop();
    std::vector<std::string> seen;
    auto cancelledTimer = scheduler->after(0ms, [&] { seen.push_back("cancelled timer"); });
    auto cancelledPost = scheduler->post([&] { seen.push_back("cancelled post"); });
    { auto dropped = scheduler->after(0ms, [&] { seen.push_back("dropped"); }); }
    cancelledTimer.cancel();
    cancelledPost.cancel();
    cancelledPost.cancel(); // twice is harmless
    // A later run, due after all of the above would have run.
    auto marker = scheduler->after(50ms, [&] { seen.push_back("marker"); });
    ASSERT_TRUE(test::spinUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"marker"}));
}

TEST(EventLoopScheduler, ARepeatingRunGoesOnUntilItDropsItsOwnTicket) {
    auto scheduler = Scheduler::eventLoop();
    int runs = 0;
    Scheduler::Ticket ticket;
    ticket = scheduler->every(1ms, [&] {
        if (++runs == 3)
            ticket.cancel();
    });
    ASSERT_TRUE(test::spinUntil([&] { return runs == 3; }));
    // Once cancelled it is gone: a run due long after it sees three.
    bool later = false;
    auto marker = scheduler->after(20ms, [&] { later = true; });
    ASSERT_TRUE(test::spinUntil([&] { return later; }));
    EXPECT_EQ(runs, 3);
}

TEST(EventLoopScheduler, ATicketMayOutliveItsScheduler) {
    Scheduler::Ticket ticket;
    bool ran = false;
    {
        auto scheduler = Scheduler::eventLoop();
        ticket = scheduler->after(0ms, [&] { ran = true; });
    }
    ticket.cancel();
    test::drainMainQueue();
    EXPECT_FALSE(ran);
}

TEST(EventLoopScheduler, NowIsTheWallClock) {
    auto scheduler = Scheduler::eventLoop();
    const auto before = std::chrono::system_clock::now();
    const auto now = scheduler->now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, std::chrono::system_clock::now());
}

// ---- the fake tests move ----------------------------------------------

TEST(ManualScheduler, RunsWhatIsDueInTimeOrderEachAtItsOwnTime) {
    test::ManualScheduler scheduler;
    const WallTime start = scheduler.now();
    std::vector<std::pair<std::string, std::chrono::milliseconds>> seen;
    auto note = [&](std::string what) {
        return [&, what] {
            seen.emplace_back(what, std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - start));
        };
    };
    auto late = scheduler.after(300ms, note("late"));
    auto early = scheduler.after(100ms, note("early"));
    auto posted = scheduler.post(note("posted"));
    auto tied = scheduler.after(100ms, note("tied"));
    EXPECT_TRUE(seen.empty());

    scheduler.advance(200ms);
    using Seen = std::vector<std::pair<std::string, std::chrono::milliseconds>>;
    EXPECT_EQ(seen, (Seen{{"posted", 0ms}, {"early", 100ms}, {"tied", 100ms}}));
    EXPECT_EQ(scheduler.now(), start + 200ms);
    scheduler.advance(100ms);
    EXPECT_EQ(seen.back(), (std::pair<std::string, std::chrono::milliseconds>{"late", 300ms}));
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(ManualScheduler, RunsAskedForWithinTheSpanRunInItAndCancelledOnesNever) {
    test::ManualScheduler scheduler;
    std::vector<std::string> seen;
    Scheduler::Ticket chained;
    auto first = scheduler.after(10ms, [&] {
        seen.push_back("first");
        chained = scheduler.after(10ms, [&] { seen.push_back("chained"); });
    });
    auto cancelled = scheduler.after(5ms, [&] { seen.push_back("cancelled"); });
    cancelled.cancel();
    { auto dropped = scheduler.after(5ms, [&] { seen.push_back("dropped"); }); }
    scheduler.advance(30ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "chained"}));
}

TEST(ManualScheduler, ARepeatingRunRunsOncePerIntervalUntilDropped) {
    test::ManualScheduler scheduler;
    int runs = 0;
    auto ticket = scheduler.every(1s, [&] { ++runs; });
    scheduler.advance(3500ms);
    EXPECT_EQ(runs, 3);
    ticket.cancel();
    scheduler.advance(10s);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(scheduler.pending(), 0u);
}
