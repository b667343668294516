/*
 * Starts an outside program with posix_spawn, feeds its standard input, collects its output and
 * reaps it, blocking the calling thread throughout. execute() works in a fixed order: open the
 * pipes, queue the descriptor changes, spawn, close the program's ends, send input, poll until
 * both streams end, then wait for the exit. The reading and the reaping share one deadline,
 * counted from before the spawn. output() and run() choose the options for execute() and reduce
 * its Run to what their callers need.
 */
#include "platform/ProgramRunner.h"

#include "platform/CStringArray.h"
#include "platform/DetachedSpawn.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zorvik::ProgramRunner {

namespace {

using Clock = std::chrono::steady_clock;

// After the answer arrived and input was closed, how long a server may take to leave.
constexpr std::chrono::seconds kLeaveGrace{5};

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // With -1 stored, a later closeFd() or ~Pipes() does nothing, so a number the system has since
    // given to another file is not closed by mistake.
    fd = -1;
}

// The pipes of one run: the program's ends are closed once it has started.
struct Pipes {
    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};

    ~Pipes() {
        for (int* fd : {&out[0], &out[1], &err[0], &err[1], &in[0], &in[1]})
            closeFd(*fd);
    }

    // Standard input is a socket pair rather than a pipe: writing to a
    // program that has already left then fails with EPIPE instead of raising
    // SIGPIPE in the whole application.
    bool open(const Options& options) {
        // The && chain stops at the first failure, leaving its errno for execute() to report;
        // ~Pipes() closes whatever was opened before it. Close-on-exec keeps these descriptors out
        // of the program, which gets only the copies dup2 makes as 0, 1 and 2.
        return ::pipe2(out, O_CLOEXEC) == 0 &&
               (options.errors != Options::Errors::separate || ::pipe2(err, O_CLOEXEC) == 0) &&
               (!options.input || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) == 0);
    }

    void closeProgramEnds() {
        closeFd(out[1]);
        closeFd(err[1]);
        closeFd(in[1]);
    }
};

// Writes all of `data` unless the program stops reading.
void sendInput(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the program stopped reading; what it says next decides
        // send() may take only part of the data, so the loop goes on with what is left.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

int millisecondsUntil(std::optional<Clock::time_point> until) {
    // A negative timeout makes poll() wait without limit.
    if (!until)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
    // The floor of 1 keeps a moment just past from becoming a negative, endless wait: 0.4 ms left
    // truncates to 0 and is returned as 1. The ceiling, about 12 days, keeps the value within int;
    // the caller's loop simply polls again after it.
    return static_cast<int>(std::clamp<long long>(left, 1, 1 << 30));
}

} // namespace

Run execute(const std::string& path, const std::vector<std::string>& argv, const Options& options) {
    Run run;
    const std::optional<Clock::time_point> deadline =
        options.limit ? std::optional(Clock::now() + *options.limit) : std::nullopt;

    Pipes pipes;
    if (!pipes.open(options)) {
        run.startError = errno;
        return run;
    }
    DetachedSpawn setup;
    if (options.input)
        posix_spawn_file_actions_adddup2(&setup.actions, pipes.in[1], 0);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, pipes.out[1], 1);
    switch (options.errors) {
    case Options::Errors::separate: posix_spawn_file_actions_adddup2(&setup.actions, pipes.err[1], 2); break;
    // Both streams share one pipe here and pipes.err was never opened, so run.err stays empty.
    case Options::Errors::withOutput: posix_spawn_file_actions_adddup2(&setup.actions, pipes.out[1], 2); break;
    case Options::Errors::discarded:
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
        break;
    }
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());

    const std::vector<std::string> args = argv.empty() ? std::vector<std::string>{path} : argv;
    std::vector<char*> argPointers = cStringArray(args);
    const std::vector<std::string> env = options.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envPointers = cStringArray(env);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argPointers.data(),
                                 options.environment ? envPointers.data() : environ);
    // While this process holds a copy of a write end, read() never reports the end of that stream.
    // This has to come before the reading loop.
    pipes.closeProgramEnds();
    if (rc != 0) {
        // posix_spawn returns the error number instead of setting errno.
        run.startError = rc;
        return run;
    }
    run.started = true;

    if (options.input) {
        sendInput(pipes.in[0], *options.input);
        if (!options.doneWhen)
            closeFd(pipes.in[0]);
    }

    // Read both streams to their end (or to the limit), so a talkative
    // program never blocks on a full pipe.
    bool answered = false;
    std::optional<Clock::time_point> leaveBy;
    // The earlier of the two limits: with 3 s left to the deadline and 5 s of grace, the deadline
    // wins. With neither set it is empty, and the waits below have no end.
    auto until = [&] { return leaveBy && deadline ? std::min(*leaveBy, *deadline) : leaveBy ? leaveBy : deadline; };
    // Text beyond the cap is still read but dropped, so the program can go on writing. With a cap
    // of 100000, a first read of 65536 bytes is kept whole and a second one adds only 34464.
    auto keep = [&](std::string& into, const char* buf, ssize_t n) {
        if (into.size() < options.outputCap)
            into.append(buf, std::min<std::size_t>(std::size_t(n), options.outputCap - into.size()));
    };
    int& out = pipes.out[0];
    int& err = pipes.err[0];
    char buf[65536];
    while (out >= 0 || err >= 0) {
        const auto end = until();
        if (end && Clock::now() >= *end)
            break;
        // poll() skips a negative descriptor and leaves its revents 0, so a closed stream needs no
        // special case.
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        const int ready = ::poll(fds, 2, millisecondsUntil(end));
        if (ready < 0 && errno != EINTR)
            break;
        // A timeout or an interrupted wait goes back to the top, where the clock is checked again.
        if (ready <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out : err;
            // A hang-up can come without POLLIN; the read() must still happen, as its 0 is what
            // closes the stream and lets the loop end.
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                keep(i == 0 ? run.out : run.err, buf, n);
            else if (n == 0 || errno != EINTR)
                closeFd(fd);
        }
        // Asked after each round of reads with all the output kept so far, and no longer once it
        // has said yes.
        if (options.doneWhen && !answered && options.doneWhen(run.out)) {
            answered = true;
            closeFd(pipes.in[0]);
            // The grace never exceeds the caller's limit: a limit of 2 s gives 2 s, no limit gives
            // the full 5 s.
            const auto grace = options.limit ? std::min<Clock::duration>(kLeaveGrace, *options.limit)
                                             : Clock::duration(kLeaveGrace);
            leaveBy = Clock::now() + grace;
        }
    }
    closeFd(out);
    closeFd(err);
    // Without an answer the input is still open here; closing it lets a program that waits for its
    // end leave.
    closeFd(pipes.in[0]);

    // The output is complete (or time is up); reap the program within the time left.
    int status = 0;
    for (;;) {
        const auto end = until();
        // With a time limit this only looks, and the loop sleeps 5 ms between looks; without one
        // it blocks. It comes before the clock check, so a program that has already left is
        // reported by its real status even at the deadline.
        const pid_t done = ::waitpid(pid, &status, end ? WNOHANG : 0);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        if (end && Clock::now() >= *end) {
            killDetachedAndReap(pid);
            if (answered)
                run.exitStatus = 0; // the answer arrived; a server slow to leave is not a failure
            else
                run.timedOut = true;
            return run;
        }
        if (end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A program killed by signal 9 gets exitStatus -1 and signal 9, which status() turns into 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

std::optional<std::string> output(const std::string& path, const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit) {
    Options options;
    options.limit = limit;
    options.errors = Options::Errors::discarded;
    Run run = execute(path, argv, options);
    if (!run.started || run.timedOut)
        return std::nullopt;
    return std::move(run.out);
}

Result run(const std::string& path, const std::vector<std::string>& argv) {
    Options options;
    options.errors = Options::Errors::withOutput;
    Run ran = execute(path, argv, options);
    if (!ran.started)
        return {-1, "could not run " + path + ": " + std::strerror(ran.startError)};
    Result result;
    result.status = ran.status();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works only when its result is converted to a QString, so this unused text is
    // what makes hasError() meaningful.
    [[maybe_unused]] const QString text = utf8.decode(QByteArrayView(ran.out.data(), qsizetype(ran.out.size())));
    if (!utf8.hasError())
        result.output = std::move(ran.out);
    return result;
}

} // namespace zorvik::ProgramRunner
