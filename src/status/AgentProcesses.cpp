#include "status/AgentProcesses.h"

#include "status/ForegroundCommand.h"
#include "platform/ProcessTable.h"

namespace zorvik::AgentProcesses {

namespace {

// The process runs an agent: its command line (a script of node read as the
// script, the path cut to the program's name) starts with an agent's
// program. A zombie has no command line and runs nothing.
bool runsAgent(int32_t pid) {
    const auto line = ProcessTable::commandLine(pid);
    if (!line || line->empty())
        return false;
    return ForegroundCommand::isAgent(ForegroundCommand::shorten(ForegroundCommand::launchedProgram(*line)));
}

} // namespace

std::map<pid_t, Reading> read(const std::vector<Query>& queries) {
    const auto table = ProcessTable::sample();
    const auto children = ProcessTable::childrenOf(table);
    std::map<int32_t, uint64_t> started;
    for (const auto& p : table)
        started[p.pid] = p.startTicks;

    std::map<pid_t, Reading> out;
    for (const auto& q : queries) {
        Reading& r = out[q.shellPid];
        r.writerPid = q.writerPid;
        if (q.writerPid && started.count(*q.writerPid) && ProcessTable::runningName(*q.writerPid))
            r.writer = Identity{*q.writerPid, started[*q.writerPid]};
        if (q.shellPid <= 0 || !started.count(q.shellPid))
            continue;
        r.shellIsAgent = runsAgent(q.shellPid);
        for (const int32_t pid : ProcessTable::tree({q.shellPid}, children))
            if (pid != q.shellPid && runsAgent(pid))
                r.agents.insert(Identity{pid, started[pid]});
    }
    return out;
}

} // namespace zorvik::AgentProcesses
