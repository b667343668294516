#include "terminal/SessionTermination.h"

#include "platform/ProcessTable.h"
#include "terminal/PtyProcess.h"
#include "terminal/ShellSweeps.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

// The shell is still at its answer to the hang-up: the signal waits for
// it, or it runs (or waits for the disk) on its way out.
bool answering(pid_t pid) {
    const std::optional<std::uint64_t> pending = ProcessTable::pendingSignals(pid);
    if (pending && (*pending >> (SIGHUP - 1) & 1u))
        return true;
    const std::optional<ProcessInfo> shell = ProcessTable::process(pid);
    return shell && (shell->state == 'R' || shell->state == 'D');
}

// Whether `pid` ends by `deadline` (it may stay unreaped); none when that
// cannot be waited for, as an old kernel gives no pidfd. Its end makes the
// pidfd readable.
std::optional<bool> endsBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH ? std::optional<bool>(true) : std::nullopt;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&p, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return (p.revents & POLLIN) != 0;
}

// Waits for each shell of ours until it has ended and is reaped, all
// within `limit` when one is given.
void reap(const std::vector<pid_t>& shells, std::optional<std::chrono::milliseconds> limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    for (pid_t pid : shells) {
        // Without a pidfd the wait below blocks.
        if (limit && endsBy(pid, deadline) == std::optional<bool>(false))
            continue; // not ended in time: left to the system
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
    // A stopped shell could not pass the hang-up on; the terminal driver
    // wakes the process it hangs up, and so do we.
    kill(shellPid, SIGCONT);
    return target;
}

bool shellEnded(const HangUpTarget& target) {
    if (target.shellPid <= 0 || getsid(target.shellPid) != target.session)
        return true;
    const std::optional<ProcessInfo> shell = ProcessTable::process(target.shellPid);
    return !shell || ended(*shell);
}

bool waitForShells(const std::vector<HangUpTarget>& targets, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    bool all = true;
    for (const HangUpTarget& t : targets) {
        // A shell still answering at the end of the pause (its hang-up
        // pending: a busy machine has not run it since) is given longer.
        auto deadline = start + limit;
        for (;;) {
            if (shellEnded(t))
                break;
            const std::optional<bool> ends = endsBy(t.shellPid, deadline);
            if (ends == std::optional<bool>(true))
                break;
            if (!ends) // no pidfd: the process table is asked until the deadline
                while (!shellEnded(t) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (shellEnded(t) || deadline >= start + answerLimit || !answering(t.shellPid))
                break;
            deadline = start + answerLimit;
        }
        all = all && shellEnded(t);
    }
    return all;
}

void HeldTerminal::close() {
    if (const int fd = fd_.exchange(-1); fd >= 0)
        ::close(fd);
}

void sweep(const std::vector<HangUpTarget>& targets, std::optional<std::chrono::milliseconds> reapWithin) {
    // Whatever happens, no terminal is held past the sweep.
    struct Release {
        const std::vector<HangUpTarget>& targets;
        ~Release() {
            for (const HangUpTarget& t : targets)
                if (t.terminal)
                    t.terminal->close();
        }
    } release{targets};
    const std::vector<const HangUpTarget*> theirs = stillTheirs(targets);
    if (theirs.empty())
        return;
    // A shell still there loses its terminal now, as in a closing window.
    std::vector<HangUpTarget> left;
    for (const HangUpTarget* t : theirs)
        if (t->terminal && !shellEnded(*t)) {
            t->terminal->close();
            left.push_back(*t);
        }
    if (!left.empty())
        waitForShells(left, std::chrono::milliseconds(0));
    // The shells that have not ended first, so none starts anything more.
    // An unreaped shell keeps its id, so a matching session id here is
    // still the same process (possibly a zombie, which the reaping clears).
    std::vector<pid_t> shells;
    std::set<const HangUpTarget*> stranded; // their shells passed nothing on
    for (const HangUpTarget* t : theirs) {
        if (t->shellPid <= 0 || getsid(t->shellPid) != t->session)
            continue;
        if (!shellEnded(*t)) {
            stranded.insert(t);
            kill(t->shellPid, SIGKILL);
        }
        shells.push_back(t->shellPid);
    }
    std::set<std::pair<pid_t, std::uint64_t>> killed;
    for (int round = 0; round < sweepRounds; ++round) {
        bool more = false;
        for (const ProcessInfo& p : ProcessTable::sample()) {
            const HangUpTarget* t = targetOf(p, theirs);
            if (!t || p.pid == t->shellPid || ended(p) || killed.count({p.pid, p.startTicks}))
                continue;
            const bool hungUp = std::find(t->groups.begin(), t->groups.end(), p.group) != t->groups.end();
            if ((!hungUp && !stranded.count(t)) || ignoresHangUp(p.pid))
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

void finish(const HangUpTarget& target) {
    waitForShells({target}, std::chrono::milliseconds(0));
    sweep({target});
}

// Ends the process and hangs up what belonged to its terminal, which is
// kept open for the sweep.
std::optional<HangUpTarget> endForQuit(PtyProcess& process) {
    const pid_t pid = process.shellPid();
    // Read now: terminate() closes the descriptor.
    const int fd = process.childfd();
    const pid_t foreground = foregroundGroup(fd);
    std::shared_ptr<HeldTerminal> terminal;
    if (const int held = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1; held >= 0)
        terminal = std::make_shared<HeldTerminal>(held);
    process.terminate();
    std::optional<HangUpTarget> target = hangUp(pid, foreground);
    if (target)
        target->terminal = std::move(terminal);
    return target;
}

void terminate(PtyProcess& process, ShellSweeps& sweeps, std::chrono::milliseconds delay) {
    if (std::optional<HangUpTarget> target = endForQuit(process))
        sweeps.sweepLater(*target, delay);
}

void finishAll(const std::vector<HangUpTarget>& targets, const Sleep& sleep) {
    if (targets.empty())
        return;
    if (sleep)
        sleep(quitPause);
    else
        waitForShells(targets, quitPause);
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
