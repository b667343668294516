#include "platform/SerialQueue.h"

#include "platform/AltSignalStack.h"

#include <future>
#include <pthread.h>

namespace zorvik {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; keep the distinctive tail.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // destroyed by its own job: let it finish
        else
            thread_.join();
    }
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        // Immediate jobs are due "now"; the sequence keeps them in order
        // behind earlier immediate jobs.
        jobs_.emplace(std::pair{Clock::time_point::min(), nextSeq_++}, Job{std::move(fn), nullptr});
    }
    wake_.notify_one();
}

std::shared_ptr<QueuedWork> SerialQueue::asyncAfter(Clock::duration delay, std::function<void()> fn) {
    auto handle = std::make_shared<QueuedWork>();
    {
        std::lock_guard lock(mutex_);
        jobs_.emplace(std::pair{Clock::now() + delay, nextSeq_++}, Job{std::move(fn), handle});
    }
    wake_.notify_one();
    return handle;
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run() {
    const AltSignalStack crashStack; // a stack overflow here is still caught
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            if (stopping_)
                return;
            wake_.wait(lock);
            continue;
        }
        auto first = jobs_.begin();
        const auto due = first->first.first;
        if (due != Clock::time_point::min() && due > Clock::now()) {
            if (stopping_) {
                // Work still waiting for its time is dropped at teardown.
                jobs_.erase(first);
                continue;
            }
            wake_.wait_until(lock, due);
            continue;
        }
        Job job = std::move(first->second);
        jobs_.erase(first);
        if (job.handle && job.handle->isCancelled())
            continue;
        lock.unlock();
        job.fn();
        lock.lock();
    }
}

} // namespace zorvik
