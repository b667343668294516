#pragma once

#include "platform/Scheduler.h"
#include "terminal/SessionTermination.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace zorvik {

// The sweeps still to come of closed sessions. A pause after a session's
// hang-up, what is left of it is swept and its shell reaped
// (SessionTermination::sweep) off the main thread, as the reaping waits
// for the shell. Shared by every terminal and outliving them, as a sweep
// outlives its session.
//
// No sweep is ever dropped: at quit, and at this object's end, every sweep
// still waiting or under way is carried out on the calling thread once its
// hang-up is at least the quit pause old (or its own pause is over, or its
// shell has ended), so a session closed just before quit is swept like any
// other, and quitting waits for it at most the quit pause. Main thread
// only, but for the works it starts.
class ShellSweeps {
public:
    // `scheduler` keeps the pauses, runs the sweeps and tells the time;
    // none: the event loop's. `sleep` waits out what is left of a pause at
    // quit; none: until the shells have ended, at most that long.
    explicit ShellSweeps(std::shared_ptr<Scheduler> scheduler = {}, SessionTermination::Sleep sleep = {});
    ~ShellSweeps();
    ShellSweeps(const ShellSweeps&) = delete;
    ShellSweeps& operator=(const ShellSweeps&) = delete;

    // Sweeps what is left of `target`'s terminal session `delay` from now. Once started, a sweep runs to its end whatever
    // becomes of this object.
    void sweepLater(const SessionTermination::HangUpTarget& target, std::chrono::milliseconds delay);
    // Carries out every sweep still waiting or under way, now (see above).
    void finishWaiting();
    // How many sweeps wait for their time.
    std::size_t waiting() const { return waiting_.size(); }

private:
    struct Waiting {
        SessionTermination::HangUpTarget target;
        WallTime hungUpAt;
        Scheduler::Ticket run;
    };
    struct Underway;

    std::shared_ptr<Scheduler> scheduler_;
    SessionTermination::Sleep sleep_;
    std::map<std::uint64_t, Waiting> waiting_;
    // The sweeps running off the main thread, each until its work is done;
    // shared with those works.
    std::shared_ptr<Underway> underway_;
    std::uint64_t lastSweep_ = 0;
};

} // namespace zorvik
