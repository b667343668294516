#pragma once

#include "platform/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace zorvik::test {

// The scheduler tests move by hand: time stands still until advance(), and
// runs happen only inside advance() (posts too: advance(0) runs them).
// Runs fall due in time order, ties in the order they were asked for; each
// sees now() at its own due time, or later when the clock was set past it
// (setNow: time spent between runs, as a long paint spends it). Off-main
// work runs on the test thread too, inside advance() before anything timed,
// its done right after it while the ticket is held; holdWork() keeps it
// unfinished (a work that hangs). Test thread only.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(WallTime start = WallTimes::fromSeconds(1'750'000'000))
        : state_(std::make_shared<State>()) {
        state_->now = start;
    }

    WallTime now() const override { return state_->now; }
    Ticket post(std::function<void()> fn) override { return add(std::chrono::milliseconds(0), {}, std::move(fn)); }
    Ticket after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return add(delay, {}, std::move(fn));
    }
    Ticket every(std::chrono::milliseconds interval, std::function<void()> fn) override {
        const auto step = std::max(interval, std::chrono::milliseconds(1)); // never a run without end
        return add(step, step, std::move(fn));
    }

    // Moves the clock forward by `by`, running every run due on the way
    // (also those the runs themselves ask for within the span). A run that
    // sets the clock past the span's end leaves it there.
    void advance(std::chrono::milliseconds by) {
        const WallTime end = state_->now + by;
        for (;;) {
            if (!state_->workHeld && !state_->works.empty()) {
                finishWork();
                continue;
            }
            const auto it = state_->runs.begin();
            if (it == state_->runs.end() || it->first.first > end)
                break;
            auto [key, run] = std::move(*it);
            state_->runs.erase(it);
            // A run overdue (the clock was set past it) runs late.
            state_->now = std::max(state_->now, key.first);
            if (run.interval) {
                // Rearmed first, under the same ticket, so the run may drop it.
                auto fn = run.fn;
                state_->runs.emplace(Key{key.first + *run.interval, key.second}, std::move(run));
                fn();
            } else {
                run.fn();
            }
        }
        state_->now = std::max(state_->now, end);
    }

    // Sets the wall clock without running anything (the user changing the
    // system time).
    void setNow(WallTime t) { state_->now = t; }

    // How many runs wait (a repeating one counts once).
    std::size_t pending() const { return state_->runs.size(); }

    // While held, off-main work stays unfinished, as a work that hangs:
    // neither it nor its done runs, whatever the clock does.
    void holdWork(bool held) { state_->workHeld = held; }
    // How many off-main works are unfinished.
    std::size_t unfinishedWork() const { return state_->works.size(); }

protected:
    Ticket runOffMain(std::function<void()> work, std::function<void()> done) override {
        const std::uint64_t id = ++state_->lastId;
        state_->works.push_back(Work{id, std::move(work)});
        state_->dones.emplace(id, std::move(done));
        return Ticket([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock())
                state->dones.erase(id); // the work still runs, as a thread's would
        });
    }

private:
    using Key = std::pair<WallTime, std::uint64_t>;
    struct Run {
        std::function<void()> fn;
        std::optional<std::chrono::milliseconds> interval;
    };
    struct Work {
        std::uint64_t id;
        std::function<void()> fn;
    };
    struct State {
        WallTime now;
        std::uint64_t lastId = 0;
        std::map<Key, Run> runs;
        std::deque<Work> works; // off-main, in the order asked for
        std::map<std::uint64_t, std::function<void()>> dones;
        bool workHeld = false;
    };

    void finishWork() {
        Work work = std::move(state_->works.front());
        state_->works.pop_front();
        work.fn();
        const auto done = state_->dones.find(work.id);
        if (done == state_->dones.end())
            return;
        auto fn = std::move(done->second);
        state_->dones.erase(done);
        fn();
    }

    Ticket add(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> interval,
               std::function<void()> fn) {
        const std::uint64_t id = ++state_->lastId;
        state_->runs.emplace(Key{state_->now + delay, id}, Run{std::move(fn), interval});
        return Ticket([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock())
                std::erase_if(state->runs, [id](const auto& entry) { return entry.first.second == id; });
        });
    }

    std::shared_ptr<State> state_;
};

} // namespace zorvik::test
