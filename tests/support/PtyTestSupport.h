#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zorvik::test {

// The helper program the pseudo-terminal tests run as a child.
inline std::string ptyTestChild() {
    return ZORVIK_PTY_TEST_CHILD;
}

// Reads a master descriptor until the child side hangs up (EIO), `until`
// appears in the output, or `ms` pass. Works on blocking and non-blocking
// descriptors.
inline std::string readPty(int master, int ms = 60000, const std::string& until = {}) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!until.empty() && out.find(until) != std::string::npos)
            return out;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return out;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return out; // EIO: every holder of the child side closed it
    }
}

// Waits for a child of this process to end; its wait status, or -1 when it
// did not end within `ms`.
inline int waitForExit(pid_t pid, int ms = 60000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The one-letter state of a process from /proc ('Z' for a zombie), or 0
// when no such process exists.
inline char processState(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char line[512] = {};
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    std::string stat(line, n);
    auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : 0;
}

// True while the process exists and is not a zombie.
inline bool processAlive(pid_t pid) {
    char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

} // namespace zorvik::test
