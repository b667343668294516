/*
 * Tests the ordering, waiting and teardown of a serial worker queue, and the posting of closures
 * to the main thread. Closures capture test locals by reference, so a test waits for them before
 * it reads the results. An empty sync does this for the worker, while main-thread posts run only
 * once the test turns the event loop itself.
 */
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "EventLoop.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace zorvik;

TEST(SerialQueue, RunsClosuresInPostingOrderOffTheMainThread) {
    SerialQueue queue("com.zorvik.test.order");
    std::vector<int> seen;
    std::mutex m;
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 1000; ++i)
        queue.async([&, i] {
            if (MainQueue::isMainThread())
                onMain = true;
            std::lock_guard lock(m);
            seen.push_back(i);
        });
    // Closures run in posting order, so when this empty one returns the 1000 before it have
    // finished. That allows seen to be read without the lock, and it matters because seen and m
    // are destroyed before queue.
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_FALSE(onMain);
}

TEST(SerialQueue, DestructionRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("com.zorvik.test.drain");
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 50);
}

TEST(SerialQueue, SyncFromItsOwnThreadDoesNotDeadlock) {
    SerialQueue queue("com.zorvik.test.reentrant");
    bool inner = false;
    // The outer closure occupies the queue's thread, so an inner sync that queued its closure and
    // waited would wait for itself.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(MainQueue, ClosurePostedFromWorkerRunsOnMainThreadLater) {
    SerialQueue queue("com.zorvik.test.hop");
    QThread* ranOn = nullptr;
    bool posted = false;
    queue.async([&] {
        MainQueue::post([&] { ranOn = QThread::currentThread(); });
        posted = true;
    });
    // Waits for the worker only. The posted closure stays pending because this thread has not
    // turned its loop.
    queue.sync([] {});
    EXPECT_TRUE(posted);
    EXPECT_EQ(ranOn, nullptr) << "must not run before the main loop turns";
    ASSERT_TRUE(test::spinUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(MainQueue, PostKeepsOrderAndNeverRunsInline) {
    std::vector<int> seen;
    MainQueue::post([&] { seen.push_back(1); });
    MainQueue::post([&] { seen.push_back(2); });
    EXPECT_TRUE(seen.empty());
    test::drainMainQueue();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(MainQueue, PostWithDeadContextIsDropped) {
    bool ran = false;
    auto* ctx = new QObject;
    MainQueue::post(ctx, [&] { ran = true; });
    // The context dies while the closure is still pending, before the drain could deliver it.
    delete ctx;
    test::drainMainQueue();
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, DelayedWorkRunsAfterItsDelayAndCanBeCancelled) {
    SerialQueue queue("com.zorvik.test.delay");
    std::vector<int> seen;
    std::mutex m;
    auto record = [&](int v) { std::lock_guard lock(m); seen.push_back(v); };
    const auto start = SerialQueue::Clock::now();
    SerialQueue::Clock::time_point ranAt;
    queue.asyncAfter(std::chrono::milliseconds(60), [&] { ranAt = SerialQueue::Clock::now(); record(3); });
    auto cancelled = queue.asyncAfter(std::chrono::milliseconds(30), [&] { record(99); });
    queue.async([&] { record(1); });
    queue.asyncAfter(std::chrono::milliseconds(20), [&] { record(2); });
    // Had the cancelled closure run at 30 ms, seen would start 1, 2, 99.
    cancelled->cancel();
    // Work runs in the order it falls due: the cancelled one, due before
    // the last, would have run before it.
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(m);
        return seen.size() >= 3;
    }));
    // The third entry is visible before its closure returns, so this waits for it to end.
    queue.sync([] {});
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(ranAt - start, std::chrono::milliseconds(60));
}

TEST(SerialQueue, TeardownDropsWorkNotYetDue) {
    std::atomic<bool> ran{false};
    {
        SerialQueue queue("com.zorvik.test.teardown");
        // Thirty seconds is far beyond the block's end, so the closure is still pending when the
        // queue is destroyed.
        queue.asyncAfter(std::chrono::seconds(30), [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}
