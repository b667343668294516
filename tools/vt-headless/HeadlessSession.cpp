#include "HeadlessSession.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace zorvik::tools {

namespace {

using Clock = std::chrono::steady_clock;

// Replies from the engine go to the child at once, as typed input would.
struct PtyDelegate : vt::TerminalDelegate {
    int fd = -1;
    void sendToChild(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, 100);
                    continue;
                }
                return;
            }
            bytes.remove_prefix(size_t(n));
        }
    }
};

// The child leads its own session and process group (forkpty), so the
// group signal also reaches what it started, such as a shell's pipeline.
void stopChild(pid_t pid) {
    ::kill(-pid, SIGHUP);
    ::kill(pid, SIGHUP);
    for (int i = 0; i < 20; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            ::kill(-pid, SIGKILL);
            return;
        }
        ::usleep(10000);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

HeadlessResult runHeadless(const HeadlessOptions& options, vt::Terminal& terminal) {
    HeadlessResult result;
    winsize ws{};
    ws.ws_col = uint16_t(options.cols);
    ws.ws_row = uint16_t(options.rows);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        result.error = std::string("could not open a pseudo-terminal: ") + std::strerror(errno);
        result.exitStatus = 126;
        return result;
    }
    if (pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        std::vector<char*> argv;
        for (const auto& a : options.command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::string msg = "vt-headless: cannot run " + options.command[0] + ": " + std::strerror(errno) + "\n";
        (void)!::write(2, msg.data(), msg.size());
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    PtyDelegate delegate;
    delegate.fd = master;
    terminal.setDelegate(&delegate);

    auto start = Clock::now();
    auto lastOutput = start;
    size_t nextSend = 0;
    bool exited = false;
    auto exitedAt = start;
    int status = 0;
    char buf[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = ::poll(&p, 1, 20);
        bool drained = false;
        if (ready > 0) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                size_t take = std::min(size_t(n), options.maxBytes - result.bytesRead);
                terminal.feed(std::string_view(buf, take));
                result.bytesRead += take;
                lastOutput = Clock::now();
                if (result.bytesRead >= options.maxBytes) {
                    stopChild(pid);
                    exited = true;
                    status = -1;
                    break;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) continue;
            drained = true;  // EIO: every writer of the terminal is gone
        }
        auto now = Clock::now();
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            exitedAt = now;
        }
        // The child's last output may reach the master a moment after the
        // child is gone, so its exit alone ends nothing: the terminal's
        // hang-up (EIO) does, or, while something it left behind still holds
        // the terminal open, a quiet spell as long as the idle time.
        if (exited && (drained || (ready == 0 && now - std::max(exitedAt, lastOutput) >= options.idle))) break;
        if (now - start > options.timeout) {
            stopChild(pid);
            exited = true;
            status = -2;
            break;
        }
        if (!exited && now - lastOutput >= options.idle) {
            if (nextSend < options.sends.size()) {
                delegate.sendToChild(options.sends[nextSend++]);
                lastOutput = now;
            } else if (options.quitWhenIdle) {
                stopChild(pid);
                exited = true;
                status = 0;
                break;
            }
        }
    }
    terminal.setDelegate(nullptr);
    ::close(master);
    if (status == -1) result.exitStatus = 125;
    else if (status == -2) result.exitStatus = 124;
    else if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
    return result;
}

std::string screenText(const vt::Terminal& t) {
    std::vector<std::string> lines;
    for (int r = 0; r < t.rows(); ++r) lines.push_back(t.lineText(t.toAbsolute(vt::ScreenRow(r))));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string stateText(const vt::Terminal& t) {
    vt::CursorState c = t.cursor();
    std::string out = "cursor: " + std::to_string(c.row) + " " + std::to_string(c.col);
    if (c.pendingWrap) out += " pending-wrap";
    out += "\nbuffer: ";
    out += t.alternateScreenActive() ? "alternate" : "normal";
    out += "\nmodes:";
    for (int m : {1, 3, 4, 5, 6, 7, 9, 12, 25, 40, 45, 66, 67, 69, 1000, 1002, 1003, 1004, 1005, 1006, 1007, 1015,
                  1016, 1049, 2004, 2026}) {
        if (t.decMode(m).value_or(false)) out += " ?" + std::to_string(m);
    }
    for (int m : {4, 20})
        if (t.ansiMode(m).value_or(false)) out += " " + std::to_string(m);
    out += "\nkitty-flags: " + std::to_string(t.kittyFlags());
    out += "\nscroll-region: " + std::to_string(t.scrollTop()) + " " + std::to_string(t.scrollBottom());
    out += "\ntitle: " + t.title() + "\n";
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'e': out += '\x1b'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) && std::isxdigit(uint8_t(s[i + 2]))) {
                out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace zorvik::tools
