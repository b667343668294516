#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class PtyProcess;
class ShellSweeps;

// Ending a session's processes, at its close and at quit alike.
//
// What ends: the shell is asked to end (SIGTERM) and hung up (SIGHUP), and
// after a pause killed (SIGKILL) and reaped. Every other process still in
// the shell's terminal session (the session id the shell leads, found in
// /proc whatever the process's group or parent: a background job, a job
// whose parent has ended) is hung up at once by us, not through the shell,
// which may not run in time on a busy machine, and killed after the pause.
// The foreground group and the shell's own group are hung up with the shell
// first, as the terminal itself would hang them up.
//
// What stays: a process that left the terminal session (setsid, a daemon)
// is no longer a member and is never signalled. A process that ignores
// SIGHUP (nohup, `trap '' HUP`) has asked to outlive its terminal: every
// other terminal only hangs the session up, and such a process lives on
// there, so the kill after the pause spares it here too. It still got the
// hang-up. A job that only left the shell's job table (`disown`) is still a
// member and ends.
//
// Never signalled: the application's own process group and session, and a
// terminal session whose id has passed to another leader since the
// hang-up (its members are found by that id). The shell stays unreaped
// until the sweep, so while it lives or is a zombie its id, and with it
// the session id, cannot be given to another process.
namespace SessionTermination {

// What was hung up and must be checked again later.
struct HangUpTarget {
    pid_t shellPid = 0;
    pid_t session = 0;          // the shell's terminal session at the hang-up
    std::vector<pid_t> groups;  // process groups hung up, in order, no duplicates
    // When the session's leader started (clock ticks after boot); 0: no
    // leader was found at the hang-up.
    std::uint64_t leaderStart = 0;
};

// The foreground process group of the terminal behind a master descriptor;
// -1 when the descriptor is closed or the driver does not answer.
pid_t foregroundGroup(int fd);

// Hangs up `foreground` (-1 when unknown) and the shell's own group when they
// belong to the shell's terminal session and are not the application's own
// group, then the shell itself. None when the shell no longer exists (or
// `shellPid` is not above 0): then nothing was signalled. Cheap: the rest
// of the terminal session is hangUpMembers()'.
std::optional<HangUpTarget> hangUp(pid_t shellPid, pid_t foreground);

// SIGHUP to every other process still in each target's terminal session.
// Walks /proc once for all targets: a few milliseconds, off the main
// thread but at quit.
void hangUpMembers(const std::vector<HangUpTarget>& targets);

// The sweep: SIGKILL to each shell that still leads its terminal session,
// then to every process left in those sessions that does not ignore
// SIGHUP (walked again while new members turn up, as a dying job may have
// forked), then each shell is reaped; `reapWithin` bounds that wait (none:
// as long as it takes). A shell stuck in the kernel past the bound is
// left to the system, as the application is ending.
void sweep(const std::vector<HangUpTarget>& targets, std::optional<std::chrono::milliseconds> reapWithin = {});
// The sweep of one target, waiting for its shell as long as it takes.
void finish(const HangUpTarget& target);

inline constexpr std::chrono::milliseconds finishDelay{2000};
inline constexpr std::chrono::milliseconds quitPause{500};
// How long quit waits for the killed shells to be reaped, all together.
inline constexpr std::chrono::milliseconds quitReapLimit{1000};

// Closing one session: reads the foreground group while the descriptor is
// still open, ends the process (PtyProcess::terminate: SIGTERM, no exit
// report), hangs up, and leaves the rest of the terminal session's hang-up
// and the sweep to `sweeps`, the sweep `delay` later.
void terminate(PtyProcess& process, ShellSweeps& sweeps, std::chrono::milliseconds delay = finishDelay);

// How a pause is waited out; unset: the calling thread sleeps. Tests pass
// one that records it.
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Ending everything at quit, in two halves so that each terminal ends its
// own process: endForQuit ends the process and hangs up as terminate() does,
// and returns what must still be hung up and swept (none: nothing was hung
// up); finishAll then, when there is anything, hangs up the rest of every
// terminal session, waits out one `quitPause` through `sleep` on the calling
// (main) thread and sweeps, so nothing is left when the application exits.
std::optional<HangUpTarget> endForQuit(PtyProcess& process);
void finishAll(const std::vector<HangUpTarget>& targets, const Sleep& sleep = {});
// Both halves over the given processes (the caller picks the running
// sessions), in order.
void terminateAll(const std::vector<PtyProcess*>& processes, const Sleep& sleep = {});

} // namespace SessionTermination
} // namespace zorvik
