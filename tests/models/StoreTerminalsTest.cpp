// The window's terminals alone: over the sessions, their quick terminals
// and the window state, with real shells behind the terminal doubles.
#include "EventLoop.h"
#include "SessionPartsRig.h"
#include "models/QuickTerminals.h"
#include "models/StoreTerminals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvik::test {
namespace {

// Members are built in the order they are declared: the quick terminals need the wiring and
// reports above them, and the terminals under test need the quick terminals.
struct TerminalsRig : SessionPartsRig {
    RecordingWiring wiring;
    RecordingReports trial;
    QuickTerminals quick{{.sessions = sessions,
                          .windowState = windowState,
                          .maker = maker,
                          .wiring = wiring,
                          .stateFile = stateFile,
                          .reports = trial,
                          .window = window,
                          .record = usage,
                          .role = roleSource()}};
    StoreTerminals storeTerminals{sessions, quick, windowState};
};

TEST(StoreTerminalsAlone, TheKeyboardIsTheQuickTerminalsWhileItHasItElseTheFocusedSessions) {
    TerminalsRig r;
    EXPECT_EQ(r.storeTerminals.focusedTerminalSession(), nullptr);
    Session& a = r.add("a");
    r.sessions.focus("a");
    EXPECT_EQ(r.storeTerminals.focusedTerminalSession(), &a);
    // Toggling the quick terminal open also gives it the keyboard, with no separate focus call.
    r.quick.toggle();
    EXPECT_EQ(r.storeTerminals.focusedTerminalSession(), r.quick.current());
    // This takes the keyboard away without closing the quick terminal, so current() can still be
    // dereferenced below.
    r.windowState.setQuickTerminalFocused(false);
    EXPECT_EQ(r.storeTerminals.focusedTerminalView(), &a.terminal());

    // With the keyboard back on session a, this clears a alone. Clearing all then brings a to 2
    // and the quick terminal to 1, which shows the first clear passed it by.
    r.storeTerminals.clearFocusedScrollback();
    EXPECT_EQ(r.terminalOf(a).scrollbackClears, 1);
    r.storeTerminals.clearAllScrollback();
    EXPECT_EQ(r.terminalOf(a).scrollbackClears, 2);
    EXPECT_EQ(r.terminalOf(*r.quick.current()).scrollbackClears, 1);

    r.storeTerminals.refocusTerminal();
    EXPECT_EQ(r.terminalOf(a).focusRequests, 0) << "on the next turn";
    ASSERT_TRUE(spinUntil([&] { return r.terminalOf(a).focusRequests == 1; }));
}

TEST(StoreTerminalsAlone, ShellPidsAreEveryRunningShellQuickTerminalsIncluded) {
    TerminalsRig r;
    // Set before any session is added, so that the terminals made below fork real shells with pids
    // to compare.
    r.terminals.forkForReal = true;
    Session& a = r.add("a");
    r.add("b"); // never shown: no shell
    r.sessions.focus("a");
    r.quick.toggle();
    reports(a).ready();
    reports(*r.quick.current()).ready();
    std::vector<pid_t> pids = r.storeTerminals.shellPids();
    std::vector<pid_t> expected{a.terminal().shellPid(), r.quick.current()->terminal().shellPid()};
    // The order of the pids is no part of the promise, so both lists are sorted before they are
    // compared.
    std::sort(pids.begin(), pids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected);
    // After sorting, the front is the smallest pid. Above 1, it rules out -1, 0 and init for both
    // shells.
    EXPECT_GT(expected.front(), 1);
}

} // namespace
} // namespace zorvik::test
