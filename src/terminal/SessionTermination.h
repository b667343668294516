#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class PtyProcess;
class ShellSweeps;

// Ending a session's processes: the shell is asked to end (SIGTERM), the
// shell and the process groups of its terminal session are hung up
// (SIGHUP), and after a pause whatever of them still belongs to that
// terminal session is killed (SIGKILL) and the shell is reaped. Nothing here
// ever signals the application's own process group, or a group or process
// that has left the shell's terminal session (its id may have been reused).
namespace SessionTermination {

// What was hung up and must be checked again later.
struct HangUpTarget {
    pid_t shellPid = 0;
    pid_t session = 0;          // the shell's terminal session at the hang-up
    std::vector<pid_t> groups;  // process groups hung up, in order, no duplicates
};

// The foreground process group of the terminal behind a master descriptor;
// -1 when the descriptor is closed or the driver does not answer.
pid_t foregroundGroup(int fd);

// Hangs up `foreground` (-1 when unknown) and the shell's own group when they
// belong to the shell's terminal session and are not the application's own
// group, then the shell itself. None when the shell no longer exists (or
// `shellPid` is not above 0): then nothing was signalled.
std::optional<HangUpTarget> hangUp(pid_t shellPid, pid_t foreground);

// SIGKILL to every recorded group and to the shell that still belong to the
// recorded terminal session; then waits for the shell (blocking).
void finish(const HangUpTarget& target);

inline constexpr std::chrono::milliseconds finishDelay{2000};
inline constexpr std::chrono::milliseconds quitPause{500};

// Closing one session: reads the foreground group while the descriptor is
// still open, ends the process (PtyProcess::terminate: SIGTERM, no exit
// report), hangs up, and leaves finish() to `sweeps`, `delay` later.
void terminate(PtyProcess& process, ShellSweeps& sweeps, std::chrono::milliseconds delay = finishDelay);

// How a pause is waited out; unset: the calling thread sleeps. Tests pass
// one that records it.
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Ending everything at quit, in two halves so that each terminal ends its
// own process: endForQuit ends the process and hangs up as terminate() does,
// and returns what finish() must still sweep (none: nothing was hung up);
// finishAll then, when there is anything to sweep, waits out one
// `quitPause` through `sleep` on the calling (main) thread and runs every
// finish() itself, so nothing is left when the application exits.
std::optional<HangUpTarget> endForQuit(PtyProcess& process);
void finishAll(const std::vector<HangUpTarget>& targets, const Sleep& sleep = {});
// Both halves over the given processes (the caller picks the running
// sessions), in order.
void terminateAll(const std::vector<PtyProcess*>& processes, const Sleep& sleep = {});

} // namespace SessionTermination
} // namespace zorvik
