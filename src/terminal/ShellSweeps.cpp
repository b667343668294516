#include "terminal/ShellSweeps.h"

#include <utility>

namespace zorvik {

ShellSweeps::ShellSweeps(std::shared_ptr<Scheduler> scheduler)
    : scheduler_(scheduler ? std::move(scheduler) : Scheduler::eventLoop()) {}

void ShellSweeps::sweepLater(const SessionTermination::HangUpTarget& target, std::chrono::milliseconds delay) {
    const std::uint64_t id = ++lastSweep_;
    waiting_[id] = scheduler_->after(delay, [this, id, target] {
        waiting_.erase(id);
        // Nothing comes back: the ticket is let go at once, and the work
        // runs on all the same.
        static_cast<void>(scheduler_->offMain([target] { SessionTermination::finish(target); }, [] {}));
    });
}

} // namespace zorvik
