#include "terminal/ShellSweeps.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace zorvik {

struct ShellSweeps::Underway {
    std::mutex lock;
    std::map<std::uint64_t, SessionTermination::HangUpTarget> targets;
};

ShellSweeps::ShellSweeps(std::shared_ptr<Scheduler> scheduler, SessionTermination::Sleep sleep)
    : scheduler_(scheduler ? std::move(scheduler) : Scheduler::eventLoop()), sleep_(std::move(sleep)),
      underway_(std::make_shared<Underway>()) {}

ShellSweeps::~ShellSweeps() { finishWaiting(); }

void ShellSweeps::sweepLater(const SessionTermination::HangUpTarget& target, std::chrono::milliseconds delay) {
    const std::uint64_t id = ++lastSweep_;
    Waiting& w = waiting_[id];
    w.target = target;
    w.hungUpAt = scheduler_->now();
    w.run = scheduler_->after(delay, [this, id] {
        const auto it = waiting_.find(id);
        const SessionTermination::HangUpTarget due = it->second.target;
        {
            std::lock_guard held(underway_->lock);
            underway_->targets.emplace(id, due);
        }
        // Nothing comes back from the work: its ticket is let go at once,
        // and the work runs on all the same.
        static_cast<void>(scheduler_->offMain(
            [due, id, underway = underway_] {
                SessionTermination::finish(due);
                std::lock_guard held(underway->lock);
                underway->targets.erase(id);
            },
            [] {}));
        waiting_.erase(it); // last: it holds this run
    });
}

void ShellSweeps::finishWaiting() {
    std::vector<SessionTermination::HangUpTarget> targets;
    std::chrono::milliseconds pause{0};
    const WallTime now = scheduler_->now();
    for (const auto& [id, w] : waiting_) {
        targets.push_back(w.target);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            w.hungUpAt + SessionTermination::quitPause - now);
        pause = std::max(pause, std::min(left, SessionTermination::quitPause));
    }
    waiting_.clear();
    {
        // Under way on another thread, which the process's end may cut
        // short: swept here too (a second SIGKILL to what is dying already
        // does no harm, and a reaped shell is no longer in its session).
        std::lock_guard held(underway_->lock);
        for (const auto& [id, target] : underway_->targets)
            targets.push_back(target);
    }
    if (targets.empty())
        return;
    if (pause.count() > 0) {
        if (sleep_)
            sleep_(pause);
        else
            SessionTermination::waitForShells(targets, pause);
    }
    SessionTermination::sweep(targets, SessionTermination::quitReapLimit);
}

} // namespace zorvik
