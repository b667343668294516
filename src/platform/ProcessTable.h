#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// One process as /proc/<pid>/stat and statm describe it.
struct ProcessInfo {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint64_t startTicks = 0; // start time after boot, in clock ticks (field 22)
    uint64_t cpuTicks = 0;   // user + system time, in clock ticks
    double rssKB = 0;        // resident memory
    uint32_t uid = 0;
    int32_t group = 0;       // its process group (field 5)
    int32_t session = 0;     // the terminal session it belongs to (field 6)
    // The foreground process group of its controlling terminal (field 8):
    // -1 without a terminal, 0 when the terminal has no foreground group.
    int32_t terminalGroup = -1;
    char state = 0;          // 'R', 'S', 'T', 'Z' … (field 3)
};

// Our own small reader of the process table: /proc instead of running ps
// and pgrep. Processes that vanish between reads are simply absent.
namespace ProcessTable {

// Every process of the machine, in /proc's order.
std::vector<ProcessInfo> sample();

// One process, from its stat file; none once it is gone.
std::optional<ProcessInfo> process(int32_t pid);

// The processes whose terminal session is `session`, found by reading
// every process's stat file (a member need not descend from the session's
// leader: a job whose parent ended is the init process's child).
std::vector<ProcessInfo> sessionMembers(int32_t session);

// The signals the process ignores (SigIgn of its status file: bit n - 1
// for signal n); none once it is gone.
std::optional<uint64_t> ignoredSignals(int32_t pid);
// The signals sent to the process that it has not taken yet, to the whole
// process or to its main thread (ShdPnd and SigPnd, the same bits); none
// once it is gone.
std::optional<uint64_t> pendingSignals(int32_t pid);

// The processes of the trees below `roots`, roots included, each once and
// parents before their children. Children forked by any thread of a member
// count; a process that left the tree (its parent ended) does not. Reads
// the kernel's per-thread children lists and one stat file per member, so
// the cost follows the trees' size rather than the machine's; where the
// kernel keeps no such lists it scans the whole table instead.
std::vector<ProcessInfo> sampleTrees(const std::vector<int32_t>& roots);

// Parses a /proc/<pid>/stat line (the name may hold spaces and ")").
std::optional<ProcessInfo> parseStat(std::string_view line);

// Children of every parent, in the order given.
std::map<int32_t, std::vector<int32_t>> childrenOf(const std::vector<ProcessInfo>& processes);

// The children `pid` itself forked (not those of its other threads) that
// are still its children, zombies included; none once it is gone.
std::vector<ProcessInfo> children(int32_t pid);

// The child of `pid` that started last (the newest), if any.
std::optional<int32_t> newestChild(int32_t pid);

// The command line, arguments joined by single spaces (empty for a
// kernel thread or a vanished process).
std::optional<std::string> commandLine(int32_t pid);

// The arguments of the command line, each as the program was given it
// (spaces, quotes and all); empty for a kernel thread, none for a vanished
// process.
std::optional<std::vector<std::string>> arguments(int32_t pid);

// The process's name (the kernel's short name, as in stat) while it runs;
// none once it has ended (a zombie) or vanished. Names a process whose
// command line reads empty: one in the middle of an exec has none yet.
std::optional<std::string> runningName(int32_t pid);

// The working directory (the cwd link), when readable and not removed.
std::optional<std::string> workingDirectory(int32_t pid);

// Every process reachable from the roots through `children`, roots
// included; each id is visited once even if parent links loop.
std::vector<int32_t> tree(const std::vector<int32_t>& roots, const std::map<int32_t, std::vector<int32_t>>& children);

long clockTicksPerSecond();

} // namespace ProcessTable
} // namespace zorvik
