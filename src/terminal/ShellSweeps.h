#pragma once

#include "platform/Scheduler.h"
#include "terminal/SessionTermination.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace zorvik {

// The sweeps still to come of closed sessions. At a session's hang-up the
// rest of its terminal session is hung up off the main thread; a pause
// later what is left of it is killed and its shell reaped
// (SessionTermination::finish), off the main thread too, as the reaping
// waits for the shell. Shared by every terminal and outliving them, as a
// sweep outlives its session; sweeps not yet due when it ends are dropped,
// as at the application's exit. Main thread only.
class ShellSweeps {
public:
    // `scheduler` keeps the pauses and runs the sweeps; none: the event
    // loop's.
    explicit ShellSweeps(std::shared_ptr<Scheduler> scheduler = {});
    ShellSweeps(const ShellSweeps&) = delete;
    ShellSweeps& operator=(const ShellSweeps&) = delete;

    // Hangs up the rest of `target`'s terminal session now and sweeps it
    // `delay` from now. Once started, a sweep runs to its end whatever
    // becomes of this object.
    void sweepLater(const SessionTermination::HangUpTarget& target, std::chrono::milliseconds delay);
    // How many sweeps wait for their time.
    std::size_t waiting() const { return waiting_.size(); }

private:
    std::shared_ptr<Scheduler> scheduler_;
    std::map<std::uint64_t, Scheduler::Ticket> waiting_;
    std::uint64_t lastSweep_ = 0;
};

} // namespace zorvik
