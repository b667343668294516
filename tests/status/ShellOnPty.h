#pragma once

#include "Eventually.h"
#include "platform/ProcessTable.h"
#include "terminal/PtyFork.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik::test {

// A real bash started as a session's login shell ("bash -l") on a
// pseudo-terminal of its own, as its controlling terminal, in `home`
// (whose startup files it reads). The test types into it and reads what it
// prints. Ending it kills everything its terminal session still holds and
// reaps the shell.
class ShellOnPty {
public:
    explicit ShellOnPty(const std::filesystem::path& home) {
        PtyForkRequest request;
        request.executable = "/bin/bash";
        request.arguments = {"/bin/bash", "-l"};
        request.environment = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                               "SHELL=/bin/bash"};
        request.workingDirectory = home.string();
        request.windowSize = {24, 80};
        const PtyForkResult started = forkPty(request);
        if (!started.ok())
            return;
        master_ = started.master;
        pid_ = started.pid;
    }

    ~ShellOnPty() {
        if (pid_ > 0) {
            for (const ProcessInfo& p : ProcessTable::sessionMembers(pid_))
                ::kill(p.pid, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    ShellOnPty(const ShellOnPty&) = delete;
    ShellOnPty& operator=(const ShellOnPty&) = delete;

    bool started() const { return master_ >= 0 && pid_ > 0; }
    pid_t pid() const { return pid_; }

    void type(const std::string& text) const { (void)!::write(master_, text.data(), text.size()); }

    // Reads what the shell prints until `text` has appeared after the end
    // of the text the last call waited for (true), or a minute has passed
    // (false).
    bool printed(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            if (const std::size_t at = output_.find(text, seen_); at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue; // the master does not block
            if (n <= 0)
                return false; // the shell has gone
            output_.append(buffer, size_t(n));
        }
    }
    const std::string& output() const { return output_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
    std::size_t seen_ = 0; // where the next wait starts looking
};

} // namespace zorvik::test
