#include "platform/ProgramRunner.h"

#include "platform/DetachedSpawn.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zorvik::ProgramRunner {

using Clock = std::chrono::steady_clock;

namespace {

// A started program and the read end of the pipe holding its standard
// output (and its standard error when asked); the error number when it
// could not be started.
struct Started {
    pid_t pid = -1;
    int readEnd = -1;
    int error = 0;
};

Started start(const std::string& path, const std::vector<std::string>& args, bool errorsToPipe) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {-1, -1, errno};

    DetachedSpawn setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
    if (errorsToPipe)
        posix_spawn_file_actions_adddup2(&setup.actions, out[1], 2);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> argStorage = args.empty() ? std::vector<std::string>{path} : args;
    std::vector<char*> argv;
    for (auto& a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return {-1, -1, rc};
    }
    return {pid, out[0], 0};
}

} // namespace

std::optional<std::string> output(const std::string& path, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const Started started = start(path, args, false);
    if (started.error != 0)
        return std::nullopt;
    const pid_t pid = started.pid;
    const int readEnd = started.readEnd;
    std::string result;
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{readEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline check above ends the wait
        const ssize_t n = ::read(readEnd, buf, sizeof buf);
        if (n > 0)
            result.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(readEnd);

    // The output is complete; give the shell the rest of the time to exit.
    while (!timedOut) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (timedOut) {
        killDetachedAndReap(pid);
        return std::nullopt;
    }
    return result;
}

Result run(const std::string& path, const std::vector<std::string>& args) {
    const Started started = start(path, args, true);
    if (started.error != 0)
        return {-1, "could not run " + path + ": " + std::strerror(started.error)};
    const pid_t pid = started.pid;
    const int readEnd = started.readEnd;
    // Read to the end before waiting, so a talkative program never blocks
    // on a full pipe.
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(readEnd, buf, sizeof buf);
        if (n > 0)
            bytes.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(readEnd);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    Result result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : -1;
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        result.output = std::move(bytes);
    return result;
}

} // namespace zorvik::ProgramRunner
