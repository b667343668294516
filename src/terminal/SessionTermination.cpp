#include "terminal/SessionTermination.h"

#include "platform/ProcessTable.h"
#include "terminal/PtyProcess.h"
#include "terminal/ShellSweeps.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <set>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zorvik::SessionTermination {

namespace {

// A member that keeps forking could outrun one walk; it cannot outrun
// many once it is killed itself.
constexpr int sweepRounds = 16;

// The targets whose terminal session is still the one hung up, and never
// the application's own: the leader found then still leads it (or it has
// none, and the members left keep its id from being given to another).
std::vector<const HangUpTarget*> stillTheirs(const std::vector<HangUpTarget>& targets) {
    std::vector<const HangUpTarget*> out;
    const pid_t ownSession = getsid(0);
    for (const HangUpTarget& t : targets) {
        if (t.session <= 0 || t.session == ownSession)
            continue;
        const std::optional<ProcessInfo> leader = ProcessTable::process(t.session);
        if (leader ? leader->startTicks == t.leaderStart : true)
            out.push_back(&t);
    }
    return out;
}

const HangUpTarget* targetOf(const ProcessInfo& p, const std::vector<const HangUpTarget*>& targets) {
    for (const HangUpTarget* t : targets)
        if (p.session == t->session)
            return t;
    return nullptr;
}

bool ignoresHangUp(pid_t pid) {
    const std::optional<std::uint64_t> ignored = ProcessTable::ignoredSignals(pid);
    return ignored && (*ignored >> (SIGHUP - 1) & 1u);
}

bool ended(const ProcessInfo& p) { return p.state == 'Z' || p.state == 'X'; }

// Waits for each shell of ours until it has ended and is reaped, all
// within `limit` when one is given.
void reap(const std::vector<pid_t>& shells, std::optional<std::chrono::milliseconds> limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    for (pid_t pid : shells) {
        if (limit) {
            // Its end makes a pidfd readable; without one (an old kernel)
            // the wait below blocks.
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                for (;;) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    const int ready = ::poll(&p, 1, int(std::max<std::int64_t>(left.count(), 0)));
                    if (ready >= 0 || errno != EINTR)
                        break;
                }
                ::close(fd);
                if (!(p.revents & POLLIN))
                    continue; // not ended in time: left to the system
            }
        }
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

pid_t foregroundGroup(int fd) {
    if (fd < 0)
        return -1;
    pid_t group = tcgetpgrp(fd);
    return group > 0 ? group : -1;
}

std::optional<HangUpTarget> hangUp(pid_t shellPid, pid_t foreground) {
    if (shellPid <= 0)
        return std::nullopt;
    pid_t sid = getsid(shellPid);
    if (sid <= 0)
        return std::nullopt; // the shell no longer exists
    pid_t shellGroup = getpgid(shellPid);
    const pid_t ownGroup = getpgrp();

    HangUpTarget target;
    target.shellPid = shellPid;
    target.session = sid;
    if (const std::optional<ProcessInfo> leader = ProcessTable::process(sid))
        target.leaderStart = leader->startTicks;
    auto belongs = [&](pid_t group) {
        return group > 0 && group != ownGroup && getsid(group) == sid &&
               std::find(target.groups.begin(), target.groups.end(), group) == target.groups.end();
    };
    if (belongs(foreground))
        target.groups.push_back(foreground);
    if (belongs(shellGroup))
        target.groups.push_back(shellGroup);

    for (pid_t group : target.groups)
        killpg(group, SIGHUP);
    kill(shellPid, SIGHUP);
    return target;
}

void hangUpMembers(const std::vector<HangUpTarget>& targets) {
    const std::vector<const HangUpTarget*> theirs = stillTheirs(targets);
    if (theirs.empty())
        return;
    for (const ProcessInfo& p : ProcessTable::sample())
        if (const HangUpTarget* t = targetOf(p, theirs); t && p.pid != t->shellPid && !ended(p))
            kill(p.pid, SIGHUP);
}

void sweep(const std::vector<HangUpTarget>& targets, std::optional<std::chrono::milliseconds> reapWithin) {
    const std::vector<const HangUpTarget*> theirs = stillTheirs(targets);
    if (theirs.empty())
        return;
    // The shells first, so none starts anything more. An unreaped shell
    // keeps its id, so a matching session id here is still the same
    // process (possibly a zombie, which the reaping clears).
    std::vector<pid_t> shells;
    for (const HangUpTarget* t : theirs)
        if (t->shellPid > 0 && getsid(t->shellPid) == t->session) {
            kill(t->shellPid, SIGKILL);
            shells.push_back(t->shellPid);
        }
    std::set<std::pair<pid_t, std::uint64_t>> killed;
    for (int round = 0; round < sweepRounds; ++round) {
        bool more = false;
        for (const ProcessInfo& p : ProcessTable::sample()) {
            const HangUpTarget* t = targetOf(p, theirs);
            if (!t || p.pid == t->shellPid || ended(p) || killed.count({p.pid, p.startTicks}) ||
                ignoresHangUp(p.pid))
                continue;
            killed.insert({p.pid, p.startTicks});
            if (kill(p.pid, SIGKILL) == 0)
                more = true;
        }
        if (!more)
            break;
    }
    reap(shells, reapWithin);
}

void finish(const HangUpTarget& target) { sweep({target}); }

// Ends the process and hangs up what belonged to its terminal.
std::optional<HangUpTarget> endForQuit(PtyProcess& process) {
    const pid_t pid = process.shellPid();
    // Read now: terminate() closes the descriptor.
    const pid_t foreground = foregroundGroup(process.childfd());
    process.terminate();
    return hangUp(pid, foreground);
}

void terminate(PtyProcess& process, ShellSweeps& sweeps, std::chrono::milliseconds delay) {
    if (std::optional<HangUpTarget> target = endForQuit(process))
        sweeps.sweepLater(*target, delay);
}

void finishAll(const std::vector<HangUpTarget>& targets, const Sleep& sleep) {
    if (targets.empty())
        return;
    hangUpMembers(targets);
    if (sleep)
        sleep(quitPause);
    else
        std::this_thread::sleep_for(quitPause);
    sweep(targets, quitReapLimit);
}

void terminateAll(const std::vector<PtyProcess*>& processes, const Sleep& sleep) {
    std::vector<HangUpTarget> targets;
    for (PtyProcess* process : processes) {
        if (!process)
            continue;
        if (std::optional<HangUpTarget> target = endForQuit(*process))
            targets.push_back(std::move(*target));
    }
    finishAll(targets, sleep);
}

} // namespace zorvik::SessionTermination
