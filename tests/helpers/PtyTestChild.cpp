// A small program the pseudo-terminal tests run as the child, so that what
// they check is observed from inside a real process on the terminal.
//
//   info              prints what the child sees (ids, terminal, directory,
//                     environment, open descriptors, window size), then exits
//   flood N [TAIL]    raw mode, writes N bytes of floodByte(i), then exits;
//                     with TAIL, first waits for one byte of input and then
//                     writes TAIL more bytes of the same sequence
//   queries N         raw mode, writes N cursor-position queries and never
//                     reads the answers; prints "queried" and waits forever
//   ignore            ignores SIGTERM and SIGHUP, prints "ready", waits forever
//   winch             prints "ready", then "winch=<rows>,<columns>" for every
//                     window size change it is told of; waits forever
//   job FILE          starts a job in its own process group, makes it the
//                     terminal's foreground group and prints "job=<pid>"; the
//                     job notes every SIGHUP in FILE and outlives it; this
//                     process then waits forever (default signal handling)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

unsigned char floodByte(unsigned long i) {
    return static_cast<unsigned char>((i * 131u) ^ (i >> 9));
}

int info() {
    std::printf("pid=%d\n", getpid());
    std::printf("pgrp=%d\n", getpgrp());
    std::printf("sid=%d\n", getsid(0));
    std::printf("tpgid=%d\n", tcgetpgrp(0));
    std::printf("isatty=%d%d%d\n", isatty(0), isatty(1), isatty(2));
    char cwd[4096];
    std::printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (char** e = environ; *e; ++e)
        std::printf("env:%s\n", *e);
    std::string fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir))
                continue;
            fds += fds.empty() ? "" : ",";
            fds += entry->d_name;
        }
        closedir(dir);
    }
    std::printf("fds=%s\n", fds.c_str());
    struct winsize ws {};
    ioctl(0, TIOCGWINSZ, &ws);
    std::printf("winsize=%u,%u,%u,%u\n", ws.ws_row, ws.ws_col, ws.ws_xpixel, ws.ws_ypixel);
    struct sigaction pipe {};
    sigaction(SIGPIPE, nullptr, &pipe);
    std::printf("sigpipe=%s\n", pipe.sa_handler == SIG_IGN ? "ignored" : "default");
    std::printf("end\n");
    std::fflush(stdout);
    return 0;
}

int queries(unsigned long count) {
    struct termios raw {};
    tcgetattr(1, &raw);
    cfmakeraw(&raw);
    tcsetattr(1, TCSANOW, &raw);
    std::string buffer;
    for (int i = 0; i < 16384; ++i)
        buffer += "\x1b[6n";
    for (unsigned long sent = 0; sent < count;) {
        const unsigned long n = std::min<unsigned long>(16384, count - sent);
        for (std::size_t off = 0; off < n * 4;) {
            const ssize_t w = write(1, buffer.data() + off, n * 4 - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return 1;
            off += static_cast<std::size_t>(w);
        }
        sent += n;
    }
    static const char done[] = "queried\r\n";
    (void)!write(1, done, sizeof done - 1);
    for (;;)
        pause();
}

// Writes floodByte(from) .. floodByte(to - 1); false on a write error.
bool writeFlood(unsigned long from, unsigned long to) {
    char buffer[65536];
    unsigned long written = from;
    while (written < to) {
        unsigned long n = std::min<unsigned long>(sizeof buffer, to - written);
        for (unsigned long k = 0; k < n; ++k)
            buffer[k] = static_cast<char>(floodByte(written + k));
        for (unsigned long off = 0; off < n;) {
            ssize_t w = write(1, buffer + off, n - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            off += static_cast<unsigned long>(w);
        }
        written += n;
    }
    return true;
}

int flood(unsigned long count, unsigned long tail) {
    struct termios raw {};
    tcgetattr(1, &raw);
    cfmakeraw(&raw);
    tcsetattr(1, TCSANOW, &raw);
    if (!writeFlood(0, count))
        return 1;
    if (tail > 0) {
        char go;
        while (read(0, &go, 1) < 0 && errno == EINTR) {
        }
        if (!writeFlood(count, count + tail))
            return 1;
    }
    // Wait until the reader has everything: exiting with output still queued
    // in the terminal would hang up the master before it is read.
    tcdrain(1);
    return 0;
}

int ignore() {
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

volatile sig_atomic_t winches = 0;

void noteWinch(int) { winches = winches + 1; }

int winch() {
    struct sigaction action {};
    action.sa_handler = noteWinch;
    sigaction(SIGWINCH, &action, nullptr);
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGWINCH);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGWINCH);
    std::printf("ready\n");
    std::fflush(stdout);
    sig_atomic_t seen = 0;
    for (;;) {
        while (winches == seen)
            sigsuspend(&waiting);
        // One line per signal; the size is read when it is reported.
        for (; seen < winches; ++seen) {
            struct winsize ws {};
            ioctl(0, TIOCGWINSZ, &ws);
            std::printf("winch=%u,%u\n", ws.ws_row, ws.ws_col);
        }
        std::fflush(stdout);
    }
}

int hupFile = -1;

void noteHangUp(int) {
    (void)!write(hupFile, "HUP\n", 4);
}

int job(const char* file) {
    hupFile = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (hupFile < 0)
        return 1;
    std::signal(SIGTTOU, SIG_IGN); // a session member may hand the terminal over
    int ready[2];
    if (pipe(ready) != 0)
        return 1;
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        struct sigaction note {};
        note.sa_handler = noteHangUp;
        sigaction(SIGHUP, &note, nullptr);
        std::signal(SIGTERM, SIG_IGN);
        close(ready[0]);
        close(ready[1]); // tells the parent the handlers are in place
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte;
    while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    setpgid(child, child);
    tcsetpgrp(0, child);
    std::printf("job=%d\n", child);
    std::fflush(stdout);
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "info")
        return info();
    if (mode == "flood" && argc > 2)
        return flood(std::strtoul(argv[2], nullptr, 10), argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0);
    if (mode == "queries" && argc > 2)
        return queries(std::strtoul(argv[2], nullptr, 10));
    if (mode == "winch")
        return winch();
    if (mode == "ignore")
        return ignore();
    if (mode == "job" && argc > 2)
        return job(argv[2]);
    std::fprintf(stderr, "usage: %s info|flood N [TAIL]|queries N|ignore|winch|job FILE\n", argv[0]);
    return 2;
}
