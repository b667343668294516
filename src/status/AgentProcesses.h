#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

namespace zorvik {

// The agents that run in the sessions, as the process table shows them at
// one moment: the evidence the store ends an agent's row on. Reads /proc
// (the shells' process trees and their command lines, never the whole
// table), so it runs off the main thread; the caller bounds its time.
namespace AgentProcesses {

// One process, told apart from a later one that reuses its id.
struct Identity {
    int32_t pid = 0;
    uint64_t startTicks = 0;
    bool operator==(const Identity&) const = default;
    bool operator<(const Identity& o) const { return pid != o.pid ? pid < o.pid : startTicks < o.startTicks; }
};

// What one session shows.
struct Reading {
    // Agent programs running below the shell (the shell itself not counted).
    std::set<Identity> agents;
    // The shell's own process runs an agent: a program replaced the shell
    // (`exec claude`), and the session ends with it.
    bool shellIsAgent = false;
    // The process named as the writer of the session's record (none when
    // none was named), and the process running under that id now (none
    // when nothing runs there).
    std::optional<int32_t> writerPid;
    std::optional<Identity> writer;
};

// What to read for one session: its shell, and the writer of its record.
struct Query {
    pid_t shellPid = 0;
    std::optional<int32_t> writerPid;
};

// One reading per query, by shell; a shell that has gone reads empty.
std::map<pid_t, Reading> read(const std::vector<Query>& queries);

} // namespace AgentProcesses
} // namespace zorvik
