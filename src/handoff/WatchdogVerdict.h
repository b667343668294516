#pragma once

#include "telemetry/RollbackReason.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace zorvik {

// One handed-over terminal as the giving side's watch sees it: since when
// it has held output nobody reads, and the byte count the new version had
// reported for it when that began.
struct TerminalStallTracker {
    std::optional<std::chrono::steady_clock::time_point> stalledSince; // none while it drains
    std::uint64_t bytesAtStall = 0;
    bool operator==(const TerminalStallTracker&) const = default;
};

// The judgement of a live update's trial, from what the giving side has
// seen so far and the time now: keep watching, commit, or roll back and
// why. Pure, no clock of its own: the caller passes `now`.
namespace WatchdogVerdict {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Limits {
    Seconds confirm{10};   // from launch to `ready`
    Seconds heartbeat{5};  // longest silence after `ready`
    Seconds stall{5};      // longest time one terminal may hold unread output
    Seconds trial{120};    // from `ready` to the commit
    // From a screen sent while this side reads its terminal on (its tail
    // due) to the new version saying it is in place.
    Seconds screenInPlace{10};
    // Longest the screens `ready` waits for may go without one more of them
    // captured, sent or in place over there, beyond the allowance of the
    // capture under way (captureAllowance) or of the last one sent
    // (screenAllowance): a capture that never ends is a handoff that never
    // confirms.
    Seconds screensProgress{30};
    bool operator==(const Limits&) const = default;
};

struct Observation {
    Clock::time_point launchedAt;
    std::optional<Clock::time_point> readyAt;
    bool newVersionExited = false; // or given up by the sender
    bool reportedFailure = false;
    std::optional<Clock::time_point> lastHeartbeatAt;
    std::map<std::string, TerminalStallTracker> terminals; // by session id
    // Screens the new version has been sent and has not said are in place
    // yet, by session id: since when. The giving side reads their
    // terminals meanwhile, so they have no stall tracker; this is their
    // limit, which nothing their programs print moves.
    std::map<std::string, Clock::time_point> screensAwaited;
    // Added to the confirm limit: the time the screens sent before `ready`
    // take the new version to rebuild, beyond what any screen takes
    // (screenAllowance of each).
    Seconds screensAllowance{0};
    // Since when this side captures and sends the screens `ready` waits
    // for, while it does: that time does not count towards the confirm
    // limit either; its own limit is `screensProgress` from the later of
    // this and `screensProgressAt`, the last capture, send or screen in
    // place (or later, by a screen's allowance).
    std::optional<Clock::time_point> screensGoingSince;
    std::optional<Clock::time_point> screensProgressAt;
    bool operator==(const Observation&) const = default;
};

// The time a screen's message of `bytes` may add to a limit that waits
// for it to be in place: a second for each whole mebibyte (none for the
// screens of most sessions). The densest screen the
// Settings allow is a message of a few mebibytes, rebuilt in about a
// second on an idle machine and in several on one busy many times over;
// a legitimate large screen is not taken for a stalled new version.
[[nodiscard]] Seconds screenAllowance(std::size_t bytes);

// The time a capture of up to `scrollbackLines` lines of scrollback may
// add to the limit of the screens' progress: a second for each 2,000
// lines. The densest screen the Settings allow, 200,000 lines, is captured
// and encoded in about 33 s on a machine busy twenty times over, well
// within the 30 s and 100 s it is given.
[[nodiscard]] Seconds captureAllowance(std::int64_t scrollbackLines);

struct KeepWatching {
    bool operator==(const KeepWatching&) const = default;
};
struct CommitTrial {
    bool operator==(const CommitTrial&) const = default;
};
struct RollBack {
    RollbackReason reason;
    bool operator==(const RollBack&) const = default;
};
using Outcome = std::variant<KeepWatching, CommitTrial, RollBack>;

// In order: a reported failure; before `ready` an exit, the screens
// going out without progress for their limit, or the confirm limit (with
// the screens' allowance and the time they went out); after it an exit, silence since the later of `ready` and the last
// heartbeat, a terminal stalled for the stall limit or a screen awaited for
// the screen limit (both `terminalStalled`: a session the new version does
// not take up), then the trial's end.
// A limit counts as reached when the time since equals it; a clock that
// went backwards only delays decisions.
Outcome evaluate(const Observation& observation, Clock::time_point now, const Limits& limits = {});

} // namespace WatchdogVerdict
} // namespace zorvik
