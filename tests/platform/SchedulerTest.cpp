#include "platform/Scheduler.h"
#include "EventLoop.h"
#include "ManualScheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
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

TEST(EventLoopScheduler, OffMainWorkRunsOnAThreadAndItsAnswerComesBackOnTheMainThread) {
    auto scheduler = Scheduler::eventLoop();
    auto workThread = std::make_shared<std::atomic<bool>>(false);
    QThread* doneThread = nullptr;
    std::string answer;
    auto ticket = scheduler->offMain(
        [workThread] {
            *workThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            return std::string("read");
        },
        [&](std::string result) {
            doneThread = QThread::currentThread();
            answer = std::move(result);
        });
    EXPECT_TRUE(answer.empty()); // never inline
    ASSERT_TRUE(test::spinUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "read");
    EXPECT_TRUE(workThread->load()) << "the work ran on the main thread";
    EXPECT_EQ(doneThread, QCoreApplication::instance()->thread());

    // Works without a result answer too, and several run at once: each
    // waits here for the other to have started.
    auto started = std::make_shared<std::atomic<int>>(0);
    int answered = 0;
    auto both = [started] {
        ++*started;
        while (started->load() < 2)
            std::this_thread::yield();
    };
    auto one = scheduler->offMain(both, [&] { ++answered; });
    auto other = scheduler->offMain(both, [&] { ++answered; });
    ASSERT_TRUE(test::spinUntil([&] { return answered == 2; }));
}

// The work's answer is posted before the thread lets go of what the work
// owned: once `owned` has expired, a draining turn would deliver it.
TEST(EventLoopScheduler, AnOffMainAnswerComesOnlyWhileItsTicketIsHeld) {
    auto scheduler = Scheduler::eventLoop();
    struct Case {
        std::string name;
        std::function<void(Scheduler::Ticket&, std::shared_ptr<Scheduler>&)> end;
    };
    const std::vector<Case> cases = {
        {"cancelled", [](Scheduler::Ticket& t, std::shared_ptr<Scheduler>&) { t.cancel(); }},
        {"dropped with its owner", [](Scheduler::Ticket& t, std::shared_ptr<Scheduler>&) { t = {}; }},
        {"scheduler gone", [](Scheduler::Ticket&, std::shared_ptr<Scheduler>& s) { s.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto local = Scheduler::eventLoop();
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto owned = std::make_shared<int>(0);
        std::weak_ptr<int> ownedByWork = owned;
        auto doneHeld = std::make_shared<int>(0);
        std::weak_ptr<int> heldByDone = doneHeld;
        bool answered = false;
        Scheduler::Ticket ticket = local->offMain(
            [release, owned = std::move(owned)] {
                while (!release->load())
                    std::this_thread::yield();
                return *owned;
            },
            [&answered, doneHeld = std::move(doneHeld)](int) { answered = true; });
        EXPECT_TRUE(ticket.held());
        c.end(ticket, local);
        EXPECT_TRUE(heldByDone.expired()) << "the answer is let go at once";
        release->store(true);
        ASSERT_TRUE(test::spinUntil([&] { return ownedByWork.expired(); }));
        test::drainMainQueue();
        EXPECT_FALSE(answered);
    }
}

// A lane runs its works one at a time, in the order asked for, on one
// thread that is not the main one, and answers on the main thread while
// each ticket is held; its end waits for the works it was given.
TEST(EventLoopScheduler, ALaneRunsItsWorksOneAtATimeInOrderOnOneThreadOfItsOwn) {
    auto scheduler = Scheduler::eventLoop();
    auto lane = scheduler->lane();
    struct Seen {
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
    };
    auto seen = std::make_shared<Seen>();
    std::vector<int> answers;
    std::vector<QThread*> answeredOn;
    std::vector<Scheduler::Ticket> tickets;
    for (int i = 0; i < 8; ++i)
        tickets.push_back(lane->run(
            [seen, i] {
                if (++seen->running > 1)
                    seen->overlapped = true;
                std::this_thread::yield();
                seen->order.push_back(i);
                seen->threads.push_back(std::this_thread::get_id());
                --seen->running;
                return i;
            },
            [&](int i) {
                answers.push_back(i);
                answeredOn.push_back(QThread::currentThread());
            }));
    EXPECT_TRUE(answers.empty()) << "never inline";
    tickets[3].cancel();
    ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 7; }));
    EXPECT_EQ(answers, (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    for (QThread* thread : answeredOn)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen->order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "a cancelled answer's work runs all the same";
    EXPECT_FALSE(seen->overlapped.load());
    ASSERT_EQ(seen->threads.size(), 8u);
    for (const std::thread::id thread : seen->threads) {
        EXPECT_EQ(thread, seen->threads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }

    auto ran = std::make_shared<std::atomic<bool>>(false);
    (void)lane->run([ran] { *ran = true; }, [] {});
    lane.reset();
    EXPECT_TRUE(ran->load()) << "the lane's end waited for its work";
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

TEST(ManualScheduler, OffMainWorkRunsInsideAdvanceAndAnswersWhileHeld) {
    test::ManualScheduler scheduler;
    std::vector<std::string> seen;
    auto timed = scheduler.after(10ms, [&] { seen.push_back("timed"); });
    auto kept = scheduler.offMain([&] { seen.push_back("work"); return 7; },
                                  [&](int n) { seen.push_back("done " + std::to_string(n)); });
    auto cancelled = scheduler.offMain([&] { seen.push_back("cancelled work"); },
                                       [&] { seen.push_back("cancelled done"); });
    cancelled.cancel();
    EXPECT_TRUE(seen.empty()) << "nothing runs inside offMain()";
    EXPECT_EQ(scheduler.unfinishedWork(), 2u);
    scheduler.advance(10ms);
    // A work runs even when its answer is no longer wanted, as a thread's would.
    EXPECT_EQ(seen, (std::vector<std::string>{"work", "done 7", "cancelled work", "timed"}));
    EXPECT_EQ(scheduler.unfinishedWork(), 0u);
}

TEST(ManualScheduler, HeldWorkStaysUnfinishedWhileTheClockMoves) {
    test::ManualScheduler scheduler;
    scheduler.holdWork(true);
    std::vector<std::string> seen;
    Scheduler::Ticket probe = scheduler.offMain([&] { seen.push_back("work"); }, [&] { seen.push_back("done"); });
    auto limit = scheduler.after(3s, [&] {
        seen.push_back("limit");
        probe.cancel();
    });
    scheduler.advance(5s);
    EXPECT_EQ(seen, (std::vector<std::string>{"limit"}));
    EXPECT_EQ(scheduler.unfinishedWork(), 1u);
    scheduler.holdWork(false);
    scheduler.advance(0ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"limit", "work"}));
}
