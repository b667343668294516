// ParallelWork::run(): a job hands out its pieces through an atomic counter;
// helpers are woken with a reference to the job and leave when no piece is left.

#include "platform/parallel/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <utility>

namespace zorvik {

namespace {

struct Job {
    std::function<void(size_t)> piece; // a copy: a late helper may outlive the call
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0;
    std::exception_ptr failure;

    // Takes pieces until none is left.
    void work() {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            std::exception_ptr thrown;
            try {
                piece(i);
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (thrown && !failure)
                failure = thrown;
            if (++done == count)
                finished.notify_all();
        }
    }
};

class Helpers {
public:
    // Never destroyed: the threads wait on it until the process ends.
    static Helpers& shared() {
        static Helpers* helpers = new Helpers;
        return *helpers;
    }

    size_t size() const { return size_; }

    void invite(const std::shared_ptr<Job>& job, size_t helpers) {
        {
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < helpers; ++i)
                waiting_.push_back(job);
        }
        if (helpers == 1)
            wake_.notify_one();
        else
            wake_.notify_all();
    }

private:
    // As many helpers as there are other usable cores, at most seven; fewer
    // when threads cannot be made (the callers then work alone).
    Helpers() {
        const size_t wanted = std::min<size_t>(ParallelWork::usableCores() - 1, 7);
        try {
            while (size_ < wanted) {
                std::thread([this] { run(); }).detach();
                ++size_;
            }
        } catch (const std::system_error&) {
        }
    }

    void run() {
        pthread_setname_np(pthread_self(), "parallel.work");
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !waiting_.empty(); });
                job = std::move(waiting_.front());
                waiting_.pop_front();
            }
            job->work();
        }
    }

    size_t size_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> waiting_;
};

// Whether an Alone scope lives on this thread.
thread_local bool alone = false;

} // namespace

ParallelWork::Alone::Alone() : outer_(std::exchange(alone, true)) {}

ParallelWork::Alone::~Alone() { alone = outer_; }

size_t ParallelWork::helpers() { return alone ? 0 : Helpers::shared().size(); }

size_t ParallelWork::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return size_t(CPU_COUNT(&set));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

void ParallelWork::run(size_t count, const std::function<void(size_t)>& piece) {
    if (count == 0)
        return;
    Helpers& helpers = Helpers::shared();
    const size_t invited = alone ? 0 : std::min(count - 1, helpers.size());
    if (invited == 0) {
        // Every piece here, in order; the first exception after the last.
        std::exception_ptr failure;
        for (size_t i = 0; i < count; ++i) {
            try {
                piece(i);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    auto job = std::make_shared<Job>();
    job->piece = piece;
    job->count = count;
    helpers.invite(job, invited);
    job->work();
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done == count; });
    if (job->failure)
        std::rethrow_exception(job->failure);
}

} // namespace zorvik
