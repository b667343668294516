/*
 * Judges a live update's trial from one observation and a given time, keeping no state between
 * calls. The checks run in a fixed order and the first match decides, so a rollback wins over a
 * commit due at the same moment. The allowance functions turn sizes into whole extra seconds.
 */
#include "handoff/WatchdogVerdict.h"

#include <algorithm>

namespace zorvik::WatchdogVerdict {

namespace {

bool reached(Clock::time_point since, Clock::time_point now, Seconds limit) {
    return Seconds(now - since) >= limit;
}

} // namespace

Seconds screenAllowance(std::size_t bytes) { return Seconds(double(bytes >> 20)); }

// The division is on integers: 1,999 lines give 0 s and 200,000 give 100 s.
Seconds captureAllowance(std::int64_t scrollbackLines) { return Seconds(double(std::max<std::int64_t>(scrollbackLines, 0) / 2000)); }

Outcome evaluate(const Observation& o, Clock::time_point now, const Limits& limits) {
    if (o.reportedFailure)
        return RollBack{RollbackReason::handoffFailed};
    if (!o.readyAt) {
        // While screens go out, both sides of the comparison below grow together: if they began 4
        // s after launch, 4 s stay counted, so `screensProgress` is what ends a stuck transfer.
        const Seconds going = o.screensGoingSince && now > *o.screensGoingSince ? Seconds(now - *o.screensGoingSince)
                                                                                 : Seconds(0);
        if (o.newVersionExited || reached(o.launchedAt, now, limits.confirm + o.screensAllowance + going))
            return RollBack{RollbackReason::neverConfirmed};
        if (o.screensGoingSince) {
            const Clock::time_point progress =
                o.screensProgressAt ? std::max(*o.screensProgressAt, *o.screensGoingSince) : *o.screensGoingSince;
            if (reached(progress, now, limits.screensProgress))
                return RollBack{RollbackReason::neverConfirmed};
        }
        return KeepWatching{};
    }
    if (o.newVersionExited)
        return RollBack{RollbackReason::crashed};
    // A heartbeat from before `ready` must not shorten the first silence.
    const Clock::time_point lastSign = o.lastHeartbeatAt ? std::max(*o.readyAt, *o.lastHeartbeatAt) : *o.readyAt;
    if (reached(lastSign, now, limits.heartbeat))
        return RollBack{RollbackReason::mainThreadHung};
    for (const auto& [id, tracker] : o.terminals)
        if (tracker.stalledSince && reached(*tracker.stalledSince, now, limits.stall))
            return RollBack{RollbackReason::terminalStalled};
    for (const auto& [id, since] : o.screensAwaited)
        if (reached(since, now, limits.screenInPlace))
            return RollBack{RollbackReason::terminalStalled};
    if (reached(*o.readyAt, now, limits.trial))
        return CommitTrial{};
    return KeepWatching{};
}

} // namespace zorvik::WatchdogVerdict
