// The trial watchdog's judgement over a clock the test sets.
#include "handoff/WatchdogVerdict.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace WatchdogVerdict;
using std::chrono::duration_cast;

// A fixed origin: no real clock is read, so a row gives the same answer on every run.
const Clock::time_point watchStart{std::chrono::hours(1000)};

// Turns a row's seconds into a time point. The explicit cast brings the fractional count to the
// clock's own duration, so at(9.99) lies 9.99 s after watchStart.
Clock::time_point at(double seconds) { return watchStart + duration_cast<Clock::duration>(Seconds(seconds)); }

// Flattens an outcome to text, so that one string comparison checks both the kind of verdict and
// its reason, and a mismatch prints readably.
std::string describe(const Outcome& outcome) {
    if (std::holds_alternative<KeepWatching>(outcome))
        return "keepWatching";
    if (std::holds_alternative<CommitTrial>(outcome))
        return "commitTrial";
    // std::get throws when the variant holds something else, so a further kind of outcome needs
    // its own branch above this line.
    return "rollBack(" + std::string(rawValue(std::get<RollBack>(outcome).reason)) + ")";
}

// Launched at 0; confirmed at 100 where a case says so.
Observation launched() { return Observation{watchStart, std::nullopt, false, false, std::nullopt, {}, {}}; }
// Ready at 100 with no heartbeat yet. Limits after confirmation count from there: silence runs out
// at 105, and the trial ends at 220, not 120.
Observation confirmed() {
    Observation o = launched();
    o.readyAt = at(100);
    return o;
}
// The first member is when the stall began; a tracker with nullopt there has no stall, whatever
// its number.
TerminalStallTracker stalledAt(double seconds) { return {at(seconds), 42}; }

// A second for each whole mebibyte of a screen's message.
TEST(WatchdogVerdict, AScreensAllowanceGrowsWithItsSize) {
    EXPECT_EQ(screenAllowance(0), Seconds(0));
    // One byte short of a mebibyte rounds down to nothing.
    EXPECT_EQ(screenAllowance((std::size_t(1) << 20) - 1), Seconds(0));
    EXPECT_EQ(screenAllowance(std::size_t(1) << 20), Seconds(1));
    EXPECT_EQ(screenAllowance(std::size_t(6) << 20), Seconds(6));
}

// A second for each 2,000 lines of scrollback a capture may read.
TEST(WatchdogVerdict, ACapturesAllowanceGrowsWithItsScrollback) {
    // A negative line count gives zero, not a negative allowance that would shorten a limit.
    EXPECT_EQ(captureAllowance(-5), Seconds(0));
    EXPECT_EQ(captureAllowance(1999), Seconds(0));
    // 10000 / 2000 = 5; a remainder is dropped, as 1999 above shows.
    EXPECT_EQ(captureAllowance(10000), Seconds(5));
    EXPECT_EQ(captureAllowance(200000), Seconds(100));
}

// Each row judges one observation at one moment. Neighbouring rows often sit on either side of a
// limit, and reaching it exactly counts: 9.99 s keeps watching, 10 s rolls back.
TEST(WatchdogVerdict, JudgesTheTrial) {
    struct Case {
        const char* what;
        Observation observation;
        // Seconds after watchStart, not after ready. It may lie before readyAt: the last row
        // judges at 50 with ready at 100, and the negative elapsed time passes no limit.
        double now;
        std::string expected;
        // Last, so that rows can leave it out and get the default limits; only the 1 s trial row
        // sets its own.
        Limits limits = {};
    };
    // Takes the observation by value and returns the changed copy, so no row affects another.
    auto with = [](Observation o, auto change) {
        change(o);
        return o;
    };
    const Case cases[] = {
        {"just launched", launched(), 0, "keepWatching"},
        {"9.99 s without ready", launched(), 9.99, "keepWatching"},
        {"10 s without ready", launched(), 10, "rollBack(neverConfirmed)"},
        // Screens sent before ready stretch the confirm limit.
        {"13.9 s without ready, 4 s of screens",
         with(launched(), [](Observation& o) { o.screensAllowance = Seconds(4); }), 13.9, "keepWatching"},
        {"60 s without ready, screens going out since 5 s, the last captured at 40",
         with(launched(), [](Observation& o) {
             // While screens go out, the 10 s confirm limit gives way to 30 s without progress.
             // Here 60 - 40 = 20 s, so the watch goes on.
             o.screensGoingSince = at(5);
             o.screensProgressAt = at(40);
         }), 60, "keepWatching"},
        // A capture that never ends: the screens make no progress.
        {"screens going out since 5 s, nothing captured, now 34.9",
         with(launched(), [](Observation& o) { o.screensGoingSince = at(5); }), 34.9, "keepWatching"},
        {"screens going out since 5 s, nothing captured, now 35",
         with(launched(), [](Observation& o) { o.screensGoingSince = at(5); }), 35, "rollBack(neverConfirmed)"},
        {"screens going out since 5 s, the last captured at 20, now 50",
         with(launched(), [](Observation& o) {
             // Counted from the last progress, not from the start at 5: 50 - 20 = 30 s, which is
             // the limit.
             o.screensGoingSince = at(5);
             o.screensProgressAt = at(20);
         }), 50, "rollBack(neverConfirmed)"},
        {"a large screen sent at 20 with 8 s to rebuild over there, now 57.9",
         with(launched(), [](Observation& o) {
             // The rebuild time moves the progress mark ahead of the sending: 20 + 8 = 28, so the
             // limit falls at 58.
             o.screensGoingSince = at(5);
             o.screensProgressAt = at(28);
         }), 57.9, "keepWatching"},
        {"14 s without ready, 4 s of screens",
         with(launched(), [](Observation& o) { o.screensAllowance = Seconds(4); }), 14, "rollBack(neverConfirmed)"},
        {"exit before ready", with(launched(), [](Observation& o) { o.newVersionExited = true; }), 1,
         "rollBack(neverConfirmed)"},
        {"exit after ready", with(confirmed(), [](Observation& o) { o.newVersionExited = true; }), 101,
         "rollBack(crashed)"},
        {"ready, no heartbeat, 4.99 s", confirmed(), 104.99, "keepWatching"},
        {"ready, no heartbeat, t+5", confirmed(), 105, "rollBack(mainThreadHung)"},
        {"heartbeat at t+3, now t+7.9", with(confirmed(), [](Observation& o) { o.lastHeartbeatAt = at(103); }), 107.9,
         "keepWatching"},
        {"heartbeat at t+3, now t+8", with(confirmed(), [](Observation& o) { o.lastHeartbeatAt = at(103); }), 108,
         "rollBack(mainThreadHung)"},
        {"a heartbeat older than ready", with(confirmed(), [](Observation& o) { o.lastHeartbeatAt = at(50); }), 105,
         "rollBack(mainThreadHung)"},
        {"a 5 s stall", with(confirmed(), [](Observation& o) {
             // The heartbeat is only 3 s old, which rules out a hang; B's stall alone, 107 - 102 =
             // 5 s, decides.
             o.lastHeartbeatAt = at(104);
             o.terminals = {{"A", {}}, {"B", stalledAt(102)}};
         }), 107, "rollBack(terminalStalled)"},
        {"a 4.9 s stall", with(confirmed(), [](Observation& o) {
             o.lastHeartbeatAt = at(104);
             o.terminals = {{"B", stalledAt(102.1)}};
         }), 107, "keepWatching"},
        {"trackers without a stall", with(confirmed(), [](Observation& o) {
             // Judged 119.9 s after ready, just short of the commit, with a fresh heartbeat.
             o.lastHeartbeatAt = at(219);
             o.terminals = {{"A", {}}, {"B", {std::nullopt, 7}}};
         }), 219.9, "keepWatching"},
        {"a screen awaited 10 s", with(confirmed(), [](Observation& o) {
             // B has waited 10 s and A only 9; one overdue screen is enough.
             o.lastHeartbeatAt = at(109);
             o.screensAwaited = {{"A", at(101)}, {"B", at(100)}};
         }), 110, "rollBack(terminalStalled)"},
        {"a screen awaited 9.9 s", with(confirmed(), [](Observation& o) {
             o.lastHeartbeatAt = at(109);
             o.screensAwaited = {{"B", at(100.1)}};
         }), 110, "keepWatching"},
        {"120 s from readyAt", with(confirmed(), [](Observation& o) { o.lastHeartbeatAt = at(219); }), 220,
         "commitTrial"},
        {"120 s from launch is not the trial", with(confirmed(), [](Observation& o) { o.lastHeartbeatAt = at(119); }),
         120, "keepWatching"},
        {"a 1 s trial", with(confirmed(), [](Observation& o) { o.lastHeartbeatAt = at(100.5); }), 101, "commitTrial",
         Limits{Seconds(10), Seconds(5), Seconds(5), Seconds(1)}},
        {"hang before stall", with(confirmed(), [](Observation& o) {
             // Both limits are passed, the heartbeat by 5 s and the stall by 6 s; the hang gives
             // the reason.
             o.lastHeartbeatAt = at(101);
             o.terminals = {{"A", stalledAt(100)}};
         }), 106, "rollBack(mainThreadHung)"},
        {"failure before everything", with(confirmed(), [](Observation& o) {
             // At 400 the exit, the stall, the missing heartbeat and the end of the trial all
             // apply too, yet the reported failure wins.
             o.reportedFailure = true;
             o.newVersionExited = true;
             o.terminals = {{"A", stalledAt(100)}};
         }), 400, "rollBack(handoffFailed)"},
        {"failure before confirmation", with(launched(), [](Observation& o) { o.reportedFailure = true; }), 1,
         "rollBack(handoffFailed)"},
        {"a clock that went backwards", confirmed(), 50, "keepWatching"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(evaluate(c.observation, at(c.now), c.limits)), c.expected) << c.what;
}

} // namespace
} // namespace zorvik
