#include "catalog/PrivateFileQueue.h"

namespace zorvik {

PrivateFileQueue::PrivateFileQueue(std::filesystem::path path, std::string label, Writer write)
    : path_(std::move(path)),
      write_(write ? std::move(write)
                   : Writer([](std::string_view data, const std::filesystem::path& p,
                               const PrivateFile::StillCurrent& stillCurrent) {
                         PrivateFile::write(data, p, {}, stillCurrent);
                     })),
      queue_(std::move(label)) {}

PrivateFileQueue::~PrivateFileQueue() { wait(); }

void PrivateFileQueue::write(std::string data) { write(std::move(data), path_, {}); }

void PrivateFileQueue::write(std::string data, std::filesystem::path to, PrivateFile::StillCurrent stillCurrent) {
    std::lock_guard lock(mutex_);
    const bool queued = waiting_.has_value();
    waiting_ = Waiting{std::move(data), std::move(to), std::move(stillCurrent)};
    ++asked_;
    if (!queued)
        queue_.async([this] { writeWaiting(); });
}

void PrivateFileQueue::writeWaiting() {
    Waiting next;
    std::uint64_t covers = 0;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_)
            return;
        next = std::move(*waiting_);
        waiting_.reset();
        covers = asked_; // every write asked so far: the older data is replaced by this
    }
    Outcome outcome;
    try {
        write_(next.data, next.to, next.stillCurrent);
    } catch (const std::exception& e) {
        outcome = e.what();
        failed_ = true;
    }
    std::vector<std::function<void(const Outcome&)>> due;
    {
        std::lock_guard lock(mutex_);
        done_ = covers;
        lastOutcome_ = outcome;
        std::vector<std::pair<std::uint64_t, std::function<void(const Outcome&)>>> later;
        for (auto& callback : callbacks_) {
            if (callback.first <= done_)
                due.push_back(std::move(callback.second));
            else
                later.push_back(std::move(callback));
        }
        callbacks_.swap(later);
    }
    ended_.notify_all();
    for (auto& then : due)
        then(outcome);
}

void PrivateFileQueue::afterWrites(std::function<void(const Outcome&)> then) {
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        if (done_ < asked_) {
            callbacks_.emplace_back(asked_, std::move(then));
            return;
        }
        outcome = lastOutcome_;
    }
    then(outcome);
}

void PrivateFileQueue::wait() const {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = asked_;
    ended_.wait(lock, [&] { return done_ >= target; });
}

} // namespace zorvik
