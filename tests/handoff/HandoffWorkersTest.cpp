// The long jobs of a live update (a screen's capture and encoding, a large
// document let go) hold none of the threads the main thread's paint waits
// for: Qt's raster engine cuts a window's fill into pieces for its global
// thread pool and waits for all of them, so a job of seconds there would
// hold the window, and the main thread with it. Here every worker of the
// live update is held on purpose while the main thread paints a window's
// frame and turns its loop.
#include "HandoffEngineTestSupport.h"

#include "EventLoop.h"
#include "handoff/PaneCapture.h"
#include "handoff/ScreenRebuild.h"
#include "platform/LongWork.h"
#include "platform/MainQueue.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvik {
namespace {

// What holds the workers: each job that reaches it waits until it opens.
class WorkerGate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        ++left_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Opens once `limit` passed, unless it opened before: a run whose paint
    // waits for the held workers ends all the same, and fails.
    void openAfter(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return open_; });
        open_ = true;
        changed_.notify_all();
    }
    bool isOpen() {
        std::lock_guard lock(mutex_);
        return open_;
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    int left() {
        std::lock_guard lock(mutex_);
        return left_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int entered_ = 0;
    int left_ = 0;
};

// A document whose release waits at the gate.
class HeldDocument {
public:
    explicit HeldDocument(std::shared_ptr<WorkerGate> gate) : gate_(std::move(gate)) {}
    ~HeldDocument() { gate_->pass(); }
    HeldDocument(const HeldDocument&) = delete;
    HeldDocument& operator=(const HeldDocument&) = delete;

private:
    std::shared_ptr<WorkerGate> gate_;
};

struct LongJobCase {
    const char* name;
    // Starts one job of the live update that waits at the gate on its worker.
    std::function<void(const std::shared_ptr<WorkerGate>&, std::vector<std::unique_ptr<test::FakePane>>&)> start;
};

const LongJobCase kLongJobs[] = {
    {"a screen's capture and encoding",
     [](const std::shared_ptr<WorkerGate>& gate, std::vector<std::unique_ptr<test::FakePane>>& panes) {
         panes.push_back(std::make_unique<test::FakePane>("shown"));
         capturePane(*panes.back(), 1000, std::nullopt, false,
                     [gate](std::shared_ptr<ScreenSnapshot>) { gate->pass(); });
     }},
    {"a large document let go",
     [](const std::shared_ptr<WorkerGate>& gate, std::vector<std::unique_ptr<test::FakePane>>&) {
         releaseOnWorker(std::make_shared<HeldDocument>(gate));
     }},
};

TEST(HandoffWorkers, TheWindowPaintsAndTheLoopTurnsWhileEveryWorkerIsHeld) {
    // The panes captured outlive every job.
    std::vector<std::unique_ptr<test::FakePane>> panes;
    for (const LongJobCase& job : kLongJobs) {
        SCOPED_TRACE(job.name);
        auto gate = std::make_shared<WorkerGate>();
        const int workers = longWork::threads();
        for (int i = 0; i < workers; ++i)
            job.start(gate, panes);
        ASSERT_TRUE(test::spinUntil([&] { return gate->entered() == workers; }));
        std::thread opener([gate] { gate->openAfter(std::chrono::seconds(60)); });

        // A window's frame, as the windows of either side paint while the
        // screens travel.
        QImage frame(1600, 1000, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&frame);
            painter.fillRect(frame.rect(), QColor(20, 24, 28, 250));
        }
        const bool paintedWhileHeld = !gate->isOpen();
        bool turned = false;
        MainQueue::post([&turned] { turned = true; });
        const bool loopTurned = test::spinUntil([&] { return turned; });
        const bool turnedWhileHeld = !gate->isOpen();

        gate->open();
        opener.join();
        EXPECT_TRUE(paintedWhileHeld) << "the paint waited for the held workers";
        EXPECT_TRUE(loopTurned);
        EXPECT_TRUE(turnedWhileHeld) << "the loop turned only once the workers were let go";
        ASSERT_TRUE(test::spinUntil([&] { return gate->left() == workers; }));
    }
}

} // namespace
} // namespace zorvik
