#include "vt/PagePopulator.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace zorvik::vt::PagePopulator {

namespace {

constexpr size_t kChunk = BigPages::kBigPageBytes;

// What is still asked for one mapping: its chunks from `next` up to `end`.
struct Job {
    char* mapping;
    size_t next;
    size_t end;
};

struct Mapping {
    char* at;
    size_t bytes;
};

// The requests, the mappings to unmap and what the thread works on, all
// under one mutex, which the thread never holds while in the kernel.
class Populator {
public:
    void request(char* mapping, size_t mappingBytes, size_t from, size_t to) {
        from = from / kChunk * kChunk;
        to = std::min((to + kChunk - 1) / kChunk * kChunk, mappingBytes);
        if (from >= to || !supported_) return;
        std::lock_guard lock(mutex_);
        if (!started_ && !start()) return;
        for (Job& job : queue_)
            if (job.mapping == mapping && job.end >= from && job.next <= to) {
                job.next = std::min(job.next, from);
                job.end = std::max(job.end, to);
                return;
            }
        queue_.push_back({mapping, from, to});
        wake_.notify_one();
    }

    void unmap(char* mapping, size_t bytes) {
        {
            std::unique_lock lock(mutex_);
            std::erase_if(queue_, [&](const Job& job) { return job.mapping == mapping; });
            if (started_) {
                try {
                    unmaps_.push_back({mapping, bytes});
                    wake_.notify_one();
                    return;
                } catch (const std::bad_alloc&) {
                    idle_.wait(lock, [&] { return busy_ != mapping; });
                }
            }
        }
        munmap(mapping, bytes);
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && unmaps_.empty() && !busy_; });
    }

    size_t populatedBytes() const { return populated_; }
    bool supported() const { return supported_; }

private:
    bool start() {
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            supported_ = false;
            return false;
        }
        started_ = true;
        return true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "zorvik-pages");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty() || !unmaps_.empty(); });
            if (!unmaps_.empty()) {
                // Unmaps first: they give memory back.
                const Mapping m = unmaps_.back();
                busy_ = m.at;
                unmaps_.pop_back();
                lock.unlock();
                munmap(m.at, m.bytes);
            } else {
                Job& job = queue_.front();
                char* const at = job.mapping + job.next;
                busy_ = job.mapping;
                job.next += kChunk;
                if (job.next >= job.end) queue_.pop_front();
                lock.unlock();
                const bool done = madvise(at, kChunk, MADV_POPULATE_WRITE) == 0;
                const bool refused = !done && errno == EINVAL;
                if (done) populated_ += kChunk;
                if (refused) supported_ = false;
            }
            lock.lock();
            if (!supported_) queue_.clear();
            busy_ = nullptr;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // the thread waits here for requests
    std::condition_variable idle_;  // waitUntilIdle() waits here
    std::deque<Job> queue_;
    std::vector<Mapping> unmaps_;  // mappings released, for the thread to unmap
    char* busy_ = nullptr;         // the mapping the thread is working on
    bool started_ = false;
    std::atomic<bool> supported_{true};
    std::atomic<size_t> populated_{0};
};

// Never destroyed: the thread may still be working while the process exits.
Populator& populator() {
    static Populator* const p = new Populator;
    return *p;
}

}  // namespace

void request(void* mapping, size_t mappingBytes, size_t from, size_t to) {
    populator().request(static_cast<char*>(mapping), mappingBytes, from, to);
}

void unmap(void* mapping, size_t mappingBytes) noexcept { populator().unmap(static_cast<char*>(mapping), mappingBytes); }

void waitUntilIdle() noexcept { populator().waitUntilIdle(); }

size_t populatedBytes() noexcept { return populator().populatedBytes(); }

bool supported() noexcept { return populator().supported(); }

}  // namespace zorvik::vt::PagePopulator
