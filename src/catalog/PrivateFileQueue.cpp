#include "catalog/PrivateFileQueue.h"

namespace zorvik {

namespace {

// The queues whose thread the disk still held when their owner went: kept
// here, reachable and never joined, until the process ends. Made once and
// never destroyed, so the end of the process does not join them either.
struct LeftBehind {
    std::mutex mutex;
    std::vector<std::unique_ptr<SerialQueue>> queues;
};

LeftBehind& leftBehind() {
    static LeftBehind* const all = new LeftBehind;
    return *all;
}

} // namespace

PrivateFileQueue::PrivateFileQueue(std::filesystem::path path, std::string label, Writer write)
    : path_(std::move(path)), state_(std::make_shared<State>()),
      queue_(std::make_unique<SerialQueue>(std::move(label))) {
    state_->path = path_;
    state_->write = write ? std::move(write)
                          : Writer([](std::string_view data, const std::filesystem::path& p,
                                      const PrivateFile::StillCurrent& stillCurrent) {
                                PrivateFile::write(data, p, {}, stillCurrent);
                            });
}

PrivateFileQueue::~PrivateFileQueue() {
    if (wait())
        return; // the queue's end joins a thread with nothing left to do
    // The disk still holds a write past the bound: its thread is left
    // blocked where it is, to end with the process (a join would wait as
    // long as the disk does), and no one hears how the write ends.
    {
        std::lock_guard lock(state_->mutex);
        state_->left = true;
        state_->callbacks.clear();
    }
    LeftBehind& left = leftBehind();
    std::lock_guard lock(left.mutex);
    left.queues.push_back(std::move(queue_));
}

void PrivateFileQueue::write(std::string data) { write(std::move(data), path_, {}); }

void PrivateFileQueue::write(std::string data, std::filesystem::path to, PrivateFile::StillCurrent stillCurrent) {
    std::lock_guard lock(state_->mutex);
    const bool queued = state_->waiting.has_value();
    state_->waiting = State::Waiting{std::move(data), std::move(to), std::move(stillCurrent)};
    ++state_->asked;
    if (!queued)
        queue_->async([state = state_] { writeWaiting(state); });
}

void PrivateFileQueue::writeWaiting(const std::shared_ptr<State>& state) {
    State::Waiting next;
    std::uint64_t covers = 0;
    {
        std::lock_guard lock(state->mutex);
        if (!state->waiting || state->left)
            return;
        next = std::move(*state->waiting);
        state->waiting.reset();
        covers = state->asked; // every write asked so far: the older data is replaced by this
    }
    Outcome outcome;
    try {
        state->write(next.data, next.to, next.stillCurrent);
    } catch (const std::exception& e) {
        outcome = e.what();
        state->failed = true;
    }
    std::vector<std::function<void(const Outcome&)>> due;
    {
        std::lock_guard lock(state->mutex);
        state->done = covers;
        state->lastOutcome = outcome;
        std::vector<std::pair<std::uint64_t, std::function<void(const Outcome&)>>> later;
        for (auto& callback : state->callbacks) {
            if (callback.first <= state->done)
                due.push_back(std::move(callback.second));
            else
                later.push_back(std::move(callback));
        }
        state->callbacks.swap(later);
    }
    state->ended.notify_all();
    for (auto& then : due)
        then(outcome);
}

void PrivateFileQueue::afterWrites(std::function<void(const Outcome&)> then) {
    Outcome outcome;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->done < state_->asked) {
            state_->callbacks.emplace_back(state_->asked, std::move(then));
            return;
        }
        outcome = state_->lastOutcome;
    }
    then(outcome);
}

bool PrivateFileQueue::wait() const {
    std::unique_lock lock(state_->mutex);
    const std::uint64_t target = state_->asked;
    const auto ended = [&] { return state_->done >= target; };
    if (state_->waitsEndBy == Clock::time_point::max()) {
        state_->ended.wait(lock, ended);
        return true;
    }
    return state_->ended.wait_until(lock, state_->waitsEndBy, ended);
}

void PrivateFileQueue::waitNoLaterThan(Clock::time_point deadline) {
    std::lock_guard lock(state_->mutex);
    state_->waitsEndBy = deadline;
}

} // namespace zorvik
