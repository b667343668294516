#pragma once

#include <atomic>
#include <chrono>

namespace zorvik {

// When a key was last pressed anywhere in the application. The key monitor
// the composition root installs records each press; whoever must not
// interrupt typing reads it. Before the first press: the time it was made.
// Recorded on the main thread, readable from any.
class KeyPresses {
public:
    using Clock = std::chrono::system_clock;

    KeyPresses() : ticks_(Clock::now().time_since_epoch().count()) {}

    void record() { ticks_ = Clock::now().time_since_epoch().count(); }
    Clock::time_point lastKeyDownAt() const { return Clock::time_point(Clock::duration(ticks_.load())); }

private:
    std::atomic<Clock::rep> ticks_;
};

} // namespace zorvik
