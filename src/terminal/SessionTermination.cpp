#include "terminal/SessionTermination.h"

#include "terminal/PtyProcess.h"
#include "terminal/ShellSweeps.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zorvik::SessionTermination {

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

void finish(const HangUpTarget& target) {
    for (pid_t group : target.groups) {
        if (getsid(group) == target.session)
            killpg(group, SIGKILL);
    }
    // An unreaped shell keeps its id, so a matching session id here is still
    // the same process (possibly a zombie, which the wait clears).
    if (getsid(target.shellPid) != target.session)
        return;
    kill(target.shellPid, SIGKILL);
    while (waitpid(target.shellPid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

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
    if (sleep)
        sleep(quitPause);
    else
        std::this_thread::sleep_for(quitPause);
    for (const HangUpTarget& target : targets)
        finish(target);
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
