#include "platform/DetachedSpawn.h"
#include "platform/Interrupted.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <initializer_list>
#include <sys/wait.h>

namespace zorvik {

DetachedSpawn::DetachedSpawn() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

DetachedSpawn::~DetachedSpawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
}

void DetachedSpawn::silence(bool keepStandardError) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!keepStandardError)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
}

void killDetachedAndReap(pid_t pid) {
    // The program leads its own session, so its process group holds
    // whatever it started too.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    retryInterrupted([&] { return ::waitpid(pid, nullptr, 0); });
}

} // namespace zorvik
