#include "platform/Scheduler.h"

#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimerEvent>

#include <cstdint>
#include <unordered_map>
#include <thread>

namespace zorvik {

namespace {

// Short waits are kept to the millisecond as a single-shot QTimer keeps
// them; long ones need no precision, and a coarse timer wakes less.
Qt::TimerType timerTypeFor(std::chrono::milliseconds delay) {
    if (delay < std::chrono::seconds(2))
        return Qt::PreciseTimer;
    return delay < std::chrono::minutes(1) ? Qt::CoarseTimer : Qt::VeryCoarseTimer;
}

// A coarse timer may fire up to 5 % early, a very coarse one up to half a
// second: a single run is asked for that much later, so it never comes
// before its time (a toast is never cut short of its time to read). A
// repeating run keeps its period on average and is left as asked.
std::chrono::milliseconds neverEarly(std::chrono::milliseconds delay, Qt::TimerType type, bool repeats) {
    if (repeats || type == Qt::PreciseTimer)
        return delay;
    if (type == Qt::CoarseTimer)
        return delay + delay / 20 + std::chrono::milliseconds(1);
    return delay + std::chrono::seconds(1);
}

// The runs pending on the event loop, each kept under a number of its own
// that is never handed out again. A Qt timer id is not such a number: a
// fired single run frees its id and Qt gives it to the next timer, so a
// ticket kept past its run (a member re-armed by assignment) would cancel
// whichever run holds the id then. Timers are found by their id only while
// they run, through `timers_`.
class LoopRuns final : public QObject {
public:
    struct Run {
        std::function<void()> fn;
        bool repeats = false;
        int timerId = 0;  // 0 for a post or an off-main answer
    };

    std::int64_t startTimer(std::chrono::milliseconds delay, bool repeats, std::function<void()> fn) {
        const Qt::TimerType type = timerTypeFor(delay);
        const int timerId = QObject::startTimer(neverEarly(delay, type, repeats), type);
        if (timerId == 0)
            return 0;
        const std::int64_t key = ++lastKey_;
        runs_[key] = Run{std::move(fn), repeats, timerId};
        timers_[timerId] = key;
        return key;
    }

    std::int64_t post(std::function<void()> fn) {
        const std::int64_t key = hold(std::move(fn));
        QMetaObject::invokeMethod(this, [this, key] { fire(key); }, Qt::QueuedConnection);
        return key;
    }

    // Keeps `fn` under a number without queueing it: fire() runs it once,
    // unless it was cancelled first.
    std::int64_t hold(std::function<void()> fn) {
        const std::int64_t key = ++lastKey_;
        runs_[key] = Run{std::move(fn), false, 0};
        return key;
    }

    void cancel(std::int64_t key) {
        const auto it = runs_.find(key);
        if (it == runs_.end())
            return;
        stopTimer(it->second.timerId);
        runs_.erase(it);
    }

    void fire(std::int64_t key) {
        const auto it = runs_.find(key);
        if (it == runs_.end())
            return;
        if (it->second.repeats) {
            // A copy: the run may drop its own ticket.
            auto fn = it->second.fn;
            fn();
            return;
        }
        auto fn = std::move(it->second.fn);
        stopTimer(it->second.timerId);
        runs_.erase(it);
        fn();
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const auto it = timers_.find(event->timerId());
        if (it != timers_.end())
            fire(it->second);
    }

private:
    void stopTimer(int timerId) {
        if (timerId == 0)
            return;
        killTimer(timerId);
        timers_.erase(timerId);
    }

    std::unordered_map<std::int64_t, Run> runs_;
    std::unordered_map<int, std::int64_t> timers_;  // running Qt timer id -> its run
    std::int64_t lastKey_ = 0;
};

class EventLoopScheduler final : public Scheduler {
public:
    EventLoopScheduler() : runs_(std::make_shared<LoopRuns>()) {}

    WallTime now() const override { return std::chrono::system_clock::now(); }
    Ticket post(std::function<void()> fn) override { return ticketFor(runs_->post(std::move(fn))); }
    Ticket after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return ticketFor(runs_->startTimer(delay, false, std::move(fn)));
    }
    Ticket every(std::chrono::milliseconds interval, std::function<void()> fn) override {
        return ticketFor(runs_->startTimer(interval, true, std::move(fn)));
    }

protected:
    // A thread per call, as a hung work must hold up no other. The thread
    // holds only the work and a weak hold on the runs; `done` waits on the
    // main thread under its ticket, and the runs are only ever locked there.
    // What the work owned is let go on its thread once the answer is posted.
    Ticket runOffMain(std::function<void()> work, std::function<void()> done) override {
        const std::int64_t id = runs_->hold(std::move(done));
        std::thread([work = std::move(work), weak = std::weak_ptr<LoopRuns>(runs_), id] {
            work();
            MainQueue::post([weak, id] {
                if (auto runs = weak.lock())
                    runs->fire(id);
            });
        }).detach();
        return ticketFor(id);
    }

public:
    // A lane's works run on its own serial queue, started with the first
    // (a lane made but never used starts no thread); each answer comes back
    // as runOffMain()'s do, held under the scheduler's runs.
    class ThreadLane final : public Lane {
    public:
        explicit ThreadLane(EventLoopScheduler& scheduler) : scheduler_(scheduler) {}

    protected:
        Ticket runInLane(std::function<void()> work, std::function<void()> done) override {
            const std::int64_t id = scheduler_.runs_->hold(std::move(done));
            if (!queue_)
                queue_.emplace("zorvik.lane");
            queue_->async([work = std::move(work), weak = std::weak_ptr<LoopRuns>(scheduler_.runs_), id]() mutable {
                work();
                MainQueue::post([weak, id] {
                    if (auto runs = weak.lock())
                        runs->fire(id);
                });
            });
            return scheduler_.ticketFor(id);
        }

    private:
        EventLoopScheduler& scheduler_;
        std::optional<SerialQueue> queue_;  // last: joined before the rest goes
    };

    std::unique_ptr<Lane> lane() override { return std::make_unique<ThreadLane>(*this); }

private:
    Ticket ticketFor(std::int64_t id) {
        return Ticket([weak = std::weak_ptr<LoopRuns>(runs_), id] {
            if (auto runs = weak.lock())
                runs->cancel(id);
        });
    }

    std::shared_ptr<LoopRuns> runs_;
};

} // namespace

namespace {

// Each work of the lane through the scheduler's offMain().
class OffMainLane final : public Scheduler::Lane {
public:
    explicit OffMainLane(Scheduler& scheduler) : scheduler_(scheduler) {}

protected:
    Scheduler::Ticket runInLane(std::function<void()> work, std::function<void()> done) override {
        return scheduler_.offMain(std::move(work), std::move(done));
    }

private:
    Scheduler& scheduler_;
};

} // namespace

std::unique_ptr<Scheduler::Lane> Scheduler::lane() { return std::make_unique<OffMainLane>(*this); }

std::shared_ptr<Scheduler> Scheduler::eventLoop() { return std::make_shared<EventLoopScheduler>(); }

} // namespace zorvik
