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
    std::map<pid_t, Reading> out;
    for (const auto& q : queries) {
        Reading& r = out[q.shellPid];
        r.writerPid = q.writerPid;
        if (q.writerPid)
            if (const auto writer = ProcessTable::process(*q.writerPid); writer && ProcessTable::runningName(writer->pid))
                r.writer = Identity{writer->pid, writer->startTicks};
        if (q.shellPid <= 0)
            continue;
        // Only the shell's own tree is read, not the whole table.
        const auto members = ProcessTable::sampleTrees({q.shellPid});
        if (members.empty())
            continue; // the shell has gone
        r.shellIsAgent = runsAgent(q.shellPid);
        for (const auto& p : members)
            if (p.pid != q.shellPid && runsAgent(p.pid))
                r.agents.insert(Identity{p.pid, p.startTicks});
    }
    return out;
}

} // namespace zorvik::AgentProcesses
