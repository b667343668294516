#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class PtyProcess;
class ShellSweeps;

// Ending a session's processes, at its close and at quit alike, so that
// what lives on is what lives on when a terminal window closes.
//
// The hang-up: the shell is asked to end (SIGTERM, which an interactive
// shell ignores), the terminal's foreground group and the shell's own
// group are hung up (SIGHUP), then the shell itself, which is woken
// (SIGCONT) as the terminal driver wakes the process it hangs up, so a
// stopped shell answers too. The shell passes the hang-up on to its own
// jobs, as at the close of any terminal: a plain background job and a
// stopped one end; a job it was told to forget (`disown`), one that
// ignores SIGHUP (`nohup`), one that left the terminal session (`setsid`),
// one that handles SIGHUP and carries on, and one whose parent ended
// (`(job &)`) stay.
//
// The terminal stays open until the pause is over: a shell woken by its
// hang-up with its terminal already gone may read the end of its input
// first, take it for a logout and leave without passing the hang-up on.
// A shell still there at the end of the pause then loses its terminal as
// in a closing window (the end of its input, and the driver's own hang-up),
// and is given a moment to answer that.
//
// The sweep, a pause later: what is left of the groups hung up is killed
// (SIGKILL) unless it ignores SIGHUP, and the shell is reaped. A shell
// that has not ended by then could not pass the hang-up on (it ignores
// SIGHUP, or was not scheduled in time on a busy machine): it is killed,
// and so is every other process still in its terminal session (the session
// id the shell leads, found in /proc whatever the process's group or
// parent) that does not ignore SIGHUP, so that no plain background job
// outlives the application.
//
// Never signalled: a process that left the terminal session, the
// application's own process group and session, and a terminal session
// whose id has passed to another leader since the hang-up (its members are
// found by that id). The shell stays unreaped until the sweep, so while it
// lives or is a zombie its id, and with it the session id, cannot be given
// to another process.
namespace SessionTermination {

// A terminal's master kept open for a while: closed by close() or at the
// end of the last holder. Any thread.
class HeldTerminal {
public:
    explicit HeldTerminal(int fd) : fd_(fd) {}
    ~HeldTerminal() { close(); }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;
    void close();

private:
    std::atomic<int> fd_;
};

// What was hung up and must be checked again later.
struct HangUpTarget {
    pid_t shellPid = 0;
    pid_t session = 0;          // the shell's terminal session at the hang-up
    std::vector<pid_t> groups;  // process groups hung up, in order, no duplicates
    // When the session's leader started (clock ticks after boot); 0: no
    // leader was found at the hang-up.
    std::uint64_t leaderStart = 0;
    // The terminal's master, kept open until the sweep (see above). None
    // when it was closed already.
    std::shared_ptr<HeldTerminal> terminal;
};

// The foreground process group of the terminal behind a master descriptor;
// -1 when the descriptor is closed or the driver does not answer.
pid_t foregroundGroup(int fd);

// Hangs up `foreground` (-1 when unknown) and the shell's own group when they
// belong to the shell's terminal session and are not the application's own
// group, then hangs up and wakes the shell itself. None when the shell no
// longer exists (or `shellPid` is not above 0): then nothing was signalled.
std::optional<HangUpTarget> hangUp(pid_t shellPid, pid_t foreground);

// Whether the target's shell has ended (a zombie, or gone): it did at the
// hang-up what it does in any terminal.
bool shellEnded(const HangUpTarget& target);

// Waits until every target's shell has ended or `limit` has passed, and
// says whether they all ended. A shell still answering by then (its
// hang-up pending, as a busy machine has not run it since, or running) is
// waited for until `answerLimit` after the start.
bool waitForShells(const std::vector<HangUpTarget>& targets, std::chrono::milliseconds limit);

// The sweep (see above): the terminal of each shell that has not ended is
// closed and its answer waited for, then SIGKILL goes to what is left of
// the groups hung up, to each shell that has still not ended and to the
// rest of its terminal session
// (walked again while new members turn up, as a dying job may have
// forked), sparing what ignores SIGHUP; then each shell is reaped.
// `reapWithin` bounds that wait (none: as long as it takes). A shell stuck
// in the kernel past the bound is left to the system, as the application
// is ending.
void sweep(const std::vector<HangUpTarget>& targets, std::optional<std::chrono::milliseconds> reapWithin = {});
// The sweep of one target, after waiting for a shell that has not taken its
// hang-up yet as waitForShells() does, and for its reaping as long as it
// takes.
void finish(const HangUpTarget& target);

inline constexpr std::chrono::milliseconds finishDelay{2000};
inline constexpr std::chrono::milliseconds quitPause{500};
// The longest wait for a shell that has not taken its hang-up yet.
inline constexpr std::chrono::milliseconds answerLimit{5000};
// How long quit waits for the killed shells to be reaped, all together.
inline constexpr std::chrono::milliseconds quitReapLimit{1000};

// Closing one session: reads the foreground group while the descriptor is
// still open, ends the process (PtyProcess::terminate: SIGTERM, no exit
// report), hangs up, and leaves the sweep to `sweeps`, `delay` later.
void terminate(PtyProcess& process, ShellSweeps& sweeps, std::chrono::milliseconds delay = finishDelay);

// How the pause at quit is waited out, given its length; unset: until
// every shell has ended, at most that long. Tests pass one that records it.
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Ending everything at quit, in two halves so that each terminal ends its
// own process: endForQuit ends the process and hangs up as terminate() does,
// and returns what must still be swept (none: nothing was hung up);
// finishAll then, when there is anything, waits out one `quitPause` through
// `sleep` on the calling (main) thread, shorter when every shell has ended
// before, and sweeps, so nothing that would not outlive a terminal is left
// when the application exits.
std::optional<HangUpTarget> endForQuit(PtyProcess& process);
void finishAll(const std::vector<HangUpTarget>& targets, const Sleep& sleep = {});
// Both halves over the given processes (the caller picks the running
// sessions), in order.
void terminateAll(const std::vector<PtyProcess*>& processes, const Sleep& sleep = {});

} // namespace SessionTermination
} // namespace zorvik
