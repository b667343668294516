#include "terminal/PtyFork.h"

#include "platform/CStringArray.h"
#include "platform/ErrnoName.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace zorvik {

namespace PtyDetail {

// Raw getdents64: opendir and readdir may allocate, which is not allowed
// between fork and exec.
void closeDescriptorsFrom3ByWalking() {
    int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        for (int fd = 3; fd < 65536; ++fd)
            close(fd);
        return;
    }
    alignas(8) char buffer[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            __builtin_memcpy(&reclen, buffer + offset + 16, sizeof reclen);
            const char* name = buffer + offset + 19;
            int fd = 0;
            bool numeric = *name != '\0';
            for (const char* c = name; *c; ++c) {
                if (*c < '0' || *c > '9') {
                    numeric = false;
                    break;
                }
                fd = fd * 10 + (*c - '0');
            }
            // Closing entries while reading the directory is safe: the
            // kernel lists descriptors by number from the saved offset.
            if (numeric && fd > 2 && fd != dir)
                close(fd);
            offset += reclen;
        }
    }
    close(dir);
}

} // namespace PtyDetail

namespace {

// Closes every descriptor from 3 up. close_range does it in one call; a
// kernel without it gets the walk of /proc/self/fd.
void closeDescriptorsFrom3() {
    if (close_range(3, ~0U, 0) != 0)
        PtyDetail::closeDescriptorsFrom3ByWalking();
}

[[noreturn]] void runChild(int slave, const char* directory, const char* path, char* const* argv,
                           char* const* envp) {
    // The parent's handlers and mask must not reach the child: a shell that
    // inherits an ignored SIGPIPE or a blocked SIGCHLD misbehaves. Handlers
    // are reset by execve anyway; ignored dispositions are not.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr); // fails harmlessly for SIGKILL, SIGSTOP and reserved ones

    if (setsid() < 0)
        _exit(127);
    if (ioctl(slave, TIOCSCTTY, 0) < 0)
        _exit(127);
    for (int fd = 0; fd <= 2; ++fd) {
        if (slave == fd)
            fcntl(fd, F_SETFD, 0); // keep it across execve
        else if (dup2(slave, fd) < 0)
            _exit(127);
    }
    closeDescriptorsFrom3();
    if (directory)
        (void)chdir(directory); // a missing directory leaves the child where it is
    execve(path, argv, envp);
    _exit(127);
}

// Starts the child with posix_spawn, which clones without copying the
// parent's page tables: a fork of this large, threaded process costs 10-30 ms
// of CPU in page-table copies, faults and cross-CPU TLB flushes, the spawn
// about 1 ms. The new session leader has no terminal yet, so reopening the
// slave (through /proc/self/fd, which always names this very device) without
// O_NOCTTY makes it the controlling one. Returns the child's pid, or -1 with
// errno set when it could not be started this way: the caller then forks,
// which keeps the contract in the rare cases posix_spawn reports as its own
// failure (a directory that cannot be entered, an executable that cannot run).
pid_t spawnChild(int slave, const char* directory, const char* path, char* const* argv, char* const* envp) {
    const std::string terminal = "/proc/self/fd/" + std::to_string(slave);
    // A directory that is missing leaves the child where it is.
    if (directory && access(directory, X_OK) != 0)
        directory = nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    pid_t pid = -1;
    const bool ready =
        posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0) == 0 &&
        posix_spawn_file_actions_adddup2(&actions, 0, 1) == 0 &&
        posix_spawn_file_actions_adddup2(&actions, 0, 2) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
        (!directory || posix_spawn_file_actions_addchdir_np(&actions, directory) == 0) &&
        posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETSIGMASK) == 0;
    const int error = !ready ? errno : posix_spawn(&pid, path, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

PtyForkResult failure(const char* step, int error) {
    PtyForkResult result;
    result.error = error;
    result.failedStep = step;
    return result;
}

// The slave side, close-on-exec so that a fork on another thread cannot
// inherit it. TIOCGPTPEER finds the right device even where /dev/pts is
// another mount; the path is the fallback for older kernels.
int openSlave(int master) {
    int slave = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0)
        return slave;
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0)
        return -1;
    return open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

} // namespace

std::string PtyForkResult::errorMessage() const {
    if (error == 0)
        return {};
    const bool starting = failedStep == "fork" || failedStep == "posix_spawn";
    std::string what = starting ? "Could not start a new process" : "Could not create a pseudo-terminal";
    return what + " (" + failedStep + ": " + errnoDescription(error) + ")";
}

bool setPtyWindowSize(int master, const PtyWindowSize& size) {
    struct winsize ws {};
    ws.ws_row = size.rows;
    ws.ws_col = size.columns;
    ws.ws_xpixel = size.pixelWidth;
    ws.ws_ypixel = size.pixelHeight;
    return ioctl(master, TIOCSWINSZ, &ws) == 0;
}

PtyForkResult forkPty(const PtyForkRequest& request) {
    return PtyDetail::startOnPty(request, PtyDetail::StartMethod::spawnFirst);
}

PtyForkResult PtyDetail::startOnPty(const PtyForkRequest& request, StartMethod method) {
    std::vector<char*> argv = cStringArray(request.arguments);
    std::vector<char*> envp = cStringArray(request.environment);
    if (request.arguments.empty())
        argv.insert(argv.begin(), const_cast<char*>(request.executable.c_str()));
    const char* directory = request.workingDirectory ? request.workingDirectory->c_str() : nullptr;
    struct winsize size {};
    size.ws_row = request.windowSize.rows;
    size.ws_col = request.windowSize.columns;
    size.ws_xpixel = request.windowSize.pixelWidth;
    size.ws_ypixel = request.windowSize.pixelHeight;

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return failure("posix_openpt", errno);
    auto fail = [&](const char* step, int slave = -1) {
        int error = errno;
        if (slave >= 0)
            close(slave);
        close(master);
        return failure(step, error);
    };
    // Whatever posix_openpt did with the flag, the master never reaches a child.
    if (fcntl(master, F_SETFD, FD_CLOEXEC) < 0)
        return fail("fcntl");
    if (grantpt(master) < 0)
        return fail("grantpt");
    if (unlockpt(master) < 0)
        return fail("unlockpt");
    int slave = openSlave(master);
    if (slave < 0)
        return fail("open");

    // Line editing in canonical mode must treat a UTF-8 sequence as one
    // character, so backspace erases a whole "é".
    struct termios modes {};
    if (tcgetattr(slave, &modes) == 0) {
        modes.c_iflag |= IUTF8;
        tcsetattr(slave, TCSANOW, &modes);
    }
    // Set here, with no process on the terminal yet to signal.
    ioctl(slave, TIOCSWINSZ, &size);

    const char* path = request.executable.c_str();
    pid_t pid = -1;
    if (method != StartMethod::forkOnly) {
        pid = spawnChild(slave, directory, path, argv.data(), envp.data());
        if (pid < 0 && method == StartMethod::spawnOnly)
            return fail("posix_spawn", slave);
    }
    if (pid < 0) {
        pid = fork();
        if (pid < 0)
            return fail("fork", slave);
        if (pid == 0)
            runChild(slave, directory, path, argv.data(), envp.data());
    }

    close(slave);
    int flags = fcntl(master, F_GETFL);
    if (flags >= 0)
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
    PtyForkResult result;
    result.pid = pid;
    result.master = master;
    return result;
}

} // namespace zorvik
