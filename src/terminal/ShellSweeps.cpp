#include "terminal/ShellSweeps.h"

#include <utility>

namespace zorvik {

ShellSweeps::ShellSweeps(std::shared_ptr<Scheduler> scheduler)
    : scheduler_(scheduler ? std::move(scheduler) : Scheduler::eventLoop()) {}

void ShellSweeps::sweepLater(const SessionTermination::HangUpTarget& target, std::chrono::milliseconds delay) {
    const std::uint64_t id = ++lastSweep_;
    // Nothing comes back from either work: their tickets are let go at
    // once, and the works run on all the same.
    static_cast<void>(scheduler_->offMain([target] { SessionTermination::hangUpMembers({target}); }, [] {}));
    waiting_[id] = scheduler_->after(delay, [this, id, target] {
        waiting_.erase(id);
        static_cast<void>(scheduler_->offMain([target] { SessionTermination::finish(target); }, [] {}));
    });
}

} // namespace zorvik
