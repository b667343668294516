#include "platform/Scheduler.h"
#include "EventLoop.h"
#include "ManualScheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <random>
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

// A part keeps its ticket as a member and re-arms it by assignment: the
// new run starts, then the old ticket, spent by its run, is dropped. Qt
// hands a fired timer's id to the next timer it starts, so the old ticket
// must not cancel "whatever holds that id now".
TEST(EventLoopScheduler, ATicketKeptPastItsRunNeverCancelsALaterRun) {
    auto scheduler = Scheduler::eventLoop();
    struct Rearm {
        std::string name;
        std::function<Scheduler::Ticket(Scheduler&, std::function<void()>)> first;
    };
    const std::vector<Rearm> spent = {
        {"a fired timer", [](Scheduler& s, std::function<void()> fn) { return s.after(0ms, std::move(fn)); }},
        {"a fired post", [](Scheduler& s, std::function<void()> fn) { return s.post(std::move(fn)); }},
        {"an answered off-main work",
         [](Scheduler& s, std::function<void()> fn) { return s.offMain([] {}, std::move(fn)); }},
    };
    for (const Rearm& c : spent) {
        SCOPED_TRACE(c.name);
        Scheduler::Ticket kept;
        int firstRuns = 0;
        kept = c.first(*scheduler, [&] { ++firstRuns; });
        ASSERT_TRUE(test::spinUntil([&] { return firstRuns == 1; }));

        bool timed = false;
        int repeats = 0;
        kept = scheduler->after(20ms, [&] { timed = true; });
        EXPECT_TRUE(test::spinUntil([&] { return timed; }, 10000)) << "the re-armed run was cancelled by the spent ticket";

        kept = c.first(*scheduler, [&] { ++firstRuns; });
        ASSERT_TRUE(test::spinUntil([&] { return firstRuns == 2; }));
        kept = scheduler->every(5ms, [&] { ++repeats; });
        EXPECT_TRUE(test::spinUntil([&] { return repeats >= 3; }, 10000)) << "the repeating run was cancelled";
        EXPECT_EQ(firstRuns, 2);
    }
}

// Thousands of runs of every kind asked for, fired, re-armed over spent
// tickets, cancelled and dropped in random order, some from inside other
// runs: each runs exactly once (a repeating one, until it is let go) unless
// its ticket went first, never before its time and never after its ticket
// went.
TEST(EventLoopScheduler, AChurnOfRunsRunsEachExactlyWhenItShould) {
    auto scheduler = Scheduler::eventLoop();
    using Clock = std::chrono::steady_clock;
    enum class Kind { Timer, Post, OffMain, Repeating };
    struct Run {
        Kind kind = Kind::Timer;
        Clock::time_point asked;
        std::chrono::milliseconds delay{0};
        int runs = 0;
        bool let = false;       // its ticket was cancelled, dropped or replaced
        int runsAfterLet = 0;
        int early = 0;
    };
    std::vector<std::unique_ptr<Run>> runs;
    // Tickets live in members, as a part keeps them: re-arming one lets its last
    // run go, spent or not.
    constexpr int kMembers = 64;
    std::vector<Scheduler::Ticket> members(kMembers);
    std::vector<Run*> inSlot(kMembers, nullptr);
    std::mt19937 random(20261217);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    std::function<void(int)> arm;
    auto letGo = [&](int slot) {
        if (inSlot[slot])
            inSlot[slot]->let = true;
        inSlot[slot] = nullptr;
    };
    auto ranOnce = [&](Run* run) {
        ++run->runs;
        if (run->let)
            ++run->runsAfterLet;
        if (run->kind != Kind::Repeating && Clock::now() - run->asked < run->delay)
            ++run->early;
    };
    arm = [&](int slot) {
        auto owned = std::make_unique<Run>();
        Run* run = owned.get();
        runs.push_back(std::move(owned));
        run->asked = Clock::now();
        run->kind = static_cast<Kind>(pick(4));
        Scheduler::Ticket ticket;
        auto body = [&, run] {
            ranOnce(run);
            // Now and then a run re-arms another slot from inside itself.
            if (run->kind != Kind::Repeating && pick(8) == 0)
                arm(pick(kMembers));
        };
        switch (run->kind) {
        case Kind::Timer:
            run->delay = std::chrono::milliseconds(pick(25));
            ticket = scheduler->after(run->delay, body);
            break;
        case Kind::Post:
            ticket = scheduler->post(body);
            break;
        case Kind::OffMain:
            ticket = scheduler->offMain([] {}, body);
            break;
        case Kind::Repeating:
            ticket = scheduler->every(std::chrono::milliseconds(2 + pick(10)), [&, run] { ranOnce(run); });
            break;
        }
        // The old ticket goes after the new run has started, as an
        // assignment to a member does.
        Run* previous = inSlot[slot];
        members[slot] = std::move(ticket);
        if (previous)
            previous->let = true;
        inSlot[slot] = run;
    };

    for (int step = 0; step < 6000; ++step) {
        const int slot = pick(kMembers);
        switch (pick(10)) {
        case 0:
            members[slot].cancel();
            letGo(slot);
            break;
        case 1:
            members[slot] = {};
            letGo(slot);
            break;
        default:
            arm(slot);
            break;
        }
        if (pick(12) == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, pick(3));
    }
    // Let every repeating run go after it has had time to run, then wait
    // for every single run still held.
    const auto pendingSingle = [&] {
        return std::any_of(runs.begin(), runs.end(), [](const std::unique_ptr<Run>& r) {
            return r->kind != Kind::Repeating && !r->let && r->runs == 0;
        });
    };
    const auto repeatingNotYetRun = [&] {
        return std::any_of(runs.begin(), runs.end(), [](const std::unique_ptr<Run>& r) {
            return r->kind == Kind::Repeating && !r->let && r->runs == 0;
        });
    };
    const bool allRan = test::spinUntil([&] { return !pendingSingle() && !repeatingNotYetRun(); });
    ASSERT_TRUE(allRan) << std::count_if(runs.begin(), runs.end(), [](const std::unique_ptr<Run>& r) {
        return !r->let && r->runs == 0;
    }) << " runs still held never ran";
    for (int slot = 0; slot < kMembers; ++slot) {
        members[slot] = {};
        letGo(slot);
    }
    // Anything wrongly still scheduled would be due well within this.
    bool marker = false;
    auto last = scheduler->after(60ms, [&] { marker = true; });
    ASSERT_TRUE(test::spinUntil([&] { return marker; }));
    test::drainMainQueue();

    int held = 0, cancelled = 0, twice = 0, afterLet = 0, early = 0;
    for (const auto& r : runs) {
        if (r->kind != Kind::Repeating && r->runs > 1)
            ++twice;
        afterLet += r->runsAfterLet > 0;
        early += r->early > 0;
        (r->runs > 0 ? held : cancelled) += 1;
    }
    EXPECT_EQ(twice, 0) << "single runs that ran more than once";
    EXPECT_EQ(afterLet, 0) << "runs that ran after their ticket went";
    EXPECT_EQ(early, 0) << "timers that ran before their time";
    // The churn reached both ends: many ran, many were let go unrun.
    EXPECT_GT(held, 1000);
    EXPECT_GT(cancelled, 1000);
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
