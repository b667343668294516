#pragma once

#include "platform/ProcessTable.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorvik::test {

// A real bash started as a session's login shell ("bash -l") on a
// pseudo-terminal of its own, as its controlling terminal, in `home`
// (whose startup files it reads). The test types into it and reads what it
// prints. Ending it kills everything its terminal session still holds and
// reaps the shell.
class ShellOnPty {
public:
    explicit ShellOnPty(const std::filesystem::path& home) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        const std::string slave = ::ptsname(master_);
        winsize size{24, 80, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
        // Everything the child needs is made before the fork: after it only
        // async-signal-safe calls run.
        std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TERM=xterm-256color",
                                        "LANG=C.UTF-8", "SHELL=/bin/bash"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("/bin/bash"), const_cast<char*>("-l"), nullptr};
        const std::string directory = home.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
                ::_exit(127);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (fd > 2)
                ::close(fd);
            (void)!::chdir(directory.c_str());
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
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

// Asks `probe` again, a little later each time, until it holds or a
// minute has passed: a loaded machine may take long to start a program.
inline bool eventually(const std::function<bool()>& probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!probe()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace zorvik::test
