/*
 * Runs posted jobs, oldest first, on threads started on demand and kept until destruction. One
 * mutex guards the queue, the idle count, the thread list and the stop flag.
 */
#include "control/ConnectionPool.h"

#include "platform/AltSignalStack.h"

#include <pthread.h>

namespace zorvik {

ConnectionPool::ConnectionPool(std::string label, std::size_t maxThreads, std::size_t maxWaiting)
    : label_(std::move(label)), maxThreads_(maxThreads == 0 ? 1 : maxThreads), maxWaiting_(maxWaiting) {}

ConnectionPool::~ConnectionPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined without the lock, which the workers need to finish. Jobs already queued still run
    // first.
    for (std::thread& t : threads_)
        t.join();
}

bool ConnectionPool::hasRoom() const {
    std::lock_guard lock(mutex_);
    if (stopping_)
        return false;
    const std::size_t free = idle_ + (maxThreads_ - threads_.size());
    // Waiting jobs take the idle threads first; the rest queue.
    return jobs_.size() < free + maxWaiting_;
}

bool ConnectionPool::tryPost(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        const std::size_t free = idle_ + (maxThreads_ - threads_.size());
        // With four threads allowed, one started and idle, and maxWaiting_ 2, the limit is 1 + 3 +
        // 2 = 6 queued jobs.
        if (jobs_.size() >= free + maxWaiting_)
            return false;
        jobs_.push_back(std::move(job));
        // Compared with the queue length, not zero: a notified thread counts as idle until it
        // wakes.
        if (idle_ < jobs_.size() && threads_.size() < maxThreads_)
            threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
    return true;
}

void ConnectionPool::work() {
    const AltSignalStack crashStack; // a stack overflow here is still caught
    const std::string name = label_.substr(0, 15); // the kernel's limit
    ::pthread_setname_np(::pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty())
            return; // stopping, nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Released so that other workers and posters can proceed while the job runs.
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace zorvik
