#pragma once

#include "platform/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace zorvik::test {

// The scheduler tests move by hand: time stands still until advance(), and
// runs happen only inside advance() (posts too: advance(0) runs them).
// Runs fall due in time order, ties in the order they were asked for; each
// sees now() at its own due time. Test thread only.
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
    // (also those the runs themselves ask for within the span).
    void advance(std::chrono::milliseconds by) {
        const WallTime end = state_->now + by;
        for (;;) {
            const auto it = state_->runs.begin();
            if (it == state_->runs.end() || it->first.first > end)
                break;
            auto [key, run] = std::move(*it);
            state_->runs.erase(it);
            state_->now = key.first;
            if (run.interval) {
                // Rearmed first, under the same ticket, so the run may drop it.
                auto fn = run.fn;
                state_->runs.emplace(Key{key.first + *run.interval, key.second}, std::move(run));
                fn();
            } else {
                run.fn();
            }
        }
        state_->now = end;
    }

    // Sets the wall clock without running anything (the user changing the
    // system time).
    void setNow(WallTime t) { state_->now = t; }

    // How many runs wait (a repeating one counts once).
    std::size_t pending() const { return state_->runs.size(); }

private:
    using Key = std::pair<WallTime, std::uint64_t>;
    struct Run {
        std::function<void()> fn;
        std::optional<std::chrono::milliseconds> interval;
    };
    struct State {
        WallTime now;
        std::uint64_t lastId = 0;
        std::map<Key, Run> runs;
    };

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
