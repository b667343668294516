#include "status/integrations/AgentTool.h"

#include "catalog/LoginShell.h"
#include "platform/DetachedSpawn.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zorvik::AgentTool {

namespace {

using Clock = std::chrono::steady_clock;

// A "not found" is probed again after this long.
constexpr std::chrono::seconds retryAfter{60};
// After the answer arrived and input was closed, how long a server may take to leave.
constexpr std::chrono::seconds leaveGrace{5};
// More output than this is not kept: no answer we read is anywhere near it.
constexpr std::size_t outputCap = 16u << 20;

bool isExecutableFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::vector<std::string> childEnvironment(const std::optional<std::filesystem::path>& pathFirst) {
    std::vector<std::string> env;
    bool sawPath = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        if (pathFirst && entry.rfind("PATH=", 0) == 0) {
            entry = "PATH=" + pathFirst->string() + (entry.size() > 5 ? ":" + entry.substr(5) : "");
            sawPath = true;
        }
        env.push_back(std::move(entry));
    }
    if (pathFirst && !sawPath)
        env.push_back("PATH=" + pathFirst->string() + ":/usr/local/bin:/usr/bin:/bin");
    return env;
}

std::atomic<long long> runLimitMs{60'000};

} // namespace

std::chrono::milliseconds runLimit() { return std::chrono::milliseconds(runLimitMs.load()); }

void setRunLimit(std::chrono::milliseconds limit) { runLimitMs.store(limit.count()); }

std::string runLimitText() {
    const long long s = std::max<long long>(1, (runLimitMs.load() + 999) / 1000);
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

std::optional<std::string> commandInOutput(std::string_view output, std::string_view name) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() != '/' || line.substr(line.rfind('/') + 1) != name)
            continue;
        const std::string path(line);
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> Command::path() {
    std::lock_guard guard(lock_);
    const auto now = Clock::now();
    const bool stillThere = found_ && isExecutableFile(*found_);
    const bool fresh = probed_ && (stillThere || (!found_ && now - probedAt_ < retryAfter));
    if (!fresh) {
        const auto out = LoginShell::output("command -v " + name_, probeLimit);
        found_ = out ? commandInOutput(*out, name_) : std::nullopt;
        probed_ = true;
        probedAt_ = now;
    }
    return found_;
}

void Command::forget() {
    std::lock_guard guard(lock_);
    probed_ = false;
    found_.reset();
}

Result run(const std::string& path, const std::vector<std::string>& args, const Options& options) {
    Result result;
    const auto deadline = Clock::now() + options.limit;

    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* fd : {&out[0], &out[1], &err[0], &err[1], &in[0], &in[1]})
            closeFd(*fd);
    };
    // Standard input is a socket pair rather than a pipe: writing to a tool
    // that has already left then fails with EPIPE instead of raising SIGPIPE
    // in the whole application.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        (options.input && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)) {
        result.startError = errno;
        closeAll();
        return result;
    }

    DetachedSpawn setup;
    if (options.input)
        posix_spawn_file_actions_adddup2(&setup.actions, in[1], 0);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err[1], 2);
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());

    std::vector<std::string> argStorage{path};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage = childEnvironment(options.pathFirst);
    std::vector<char*> envp;
    for (auto& e : envStorage)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    closeFd(out[1]);
    closeFd(err[1]);
    closeFd(in[1]);
    if (rc != 0) {
        result.startError = rc;
        closeAll();
        return result;
    }
    result.started = true;

    if (options.input) {
        std::string_view data = *options.input;
        while (!data.empty()) {
            const ssize_t n = ::send(in[0], data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the tool stopped reading; what it says next decides
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        if (!options.doneWhen)
            closeFd(in[0]);
    }

    bool answered = false;
    std::optional<Clock::time_point> leaveBy;
    auto keep = [](std::string& into, const char* buf, ssize_t n) {
        if (into.size() < outputCap)
            into.append(buf, static_cast<std::size_t>(std::min<std::size_t>(n, outputCap - into.size())));
    };
    char buf[65536];
    while (out[0] >= 0 || err[0] >= 0) {
        const auto now = Clock::now();
        const auto until = leaveBy ? std::min(*leaveBy, deadline) : deadline;
        if (now >= until)
            break;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(1, left)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out[0] : err[0];
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                keep(i == 0 ? result.out : result.err, buf, n);
            else if (n == 0 || errno != EINTR)
                closeFd(fd);
        }
        if (options.doneWhen && !answered && options.doneWhen(result.out)) {
            answered = true;
            closeFd(in[0]);
            leaveBy = Clock::now() + std::min<Clock::duration>(leaveGrace, options.limit);
        }
    }
    closeFd(out[0]);
    closeFd(err[0]);
    closeFd(in[0]);

    // The output is complete (or time is up); reap the tool within the time left.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        const auto until = leaveBy ? std::min(*leaveBy, deadline) : deadline;
        if (Clock::now() >= until) {
            killDetachedAndReap(pid);
            if (answered) {
                // The answer arrived; a server slow to leave is not a failure.
                result.exitStatus = 0;
                return result;
            }
            result.timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace zorvik::AgentTool
