#pragma once

// Every outside program a test runs to its end goes through here, each
// with a time limit. A program that does not finish in time (one waiting
// for a click that never comes, say) is ended with everything it started,
// and fails the test naming the program and its arguments, instead of
// holding the run until ctest gives up on it.
#include "platform/ProgramRunner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace zorvik::test {

// Far above what a loaded two-core machine needs for any program a test
// runs; a test whose program needs longer gives its own.
inline constexpr std::chrono::milliseconds programLimit = std::chrono::minutes(2);

// The program and its arguments as a failure names them, each argument
// holding a blank or a quote in single quotes.
inline std::string commandLine(const std::string& path, const std::vector<std::string>& argv) {
    std::string line = path;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        line += ' ';
        if (!a.empty() && a.find_first_of(" \t\n'\"\\$") == std::string::npos) {
            line += a;
            continue;
        }
        line += '\'';
        for (char c : a)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// Runs `path` with `argv` (argv[0] the name it sees) as `options` say, for
// at most `options.limit` (programLimit when none is given).
inline ProgramRunner::Run runProgram(const std::string& path, const std::vector<std::string>& argv,
                                     ProgramRunner::Options options = {}) {
    if (!options.limit)
        options.limit = programLimit;
    ProgramRunner::Run run = ProgramRunner::execute(path, argv, options);
    if (run.timedOut)
        ADD_FAILURE() << commandLine(path, argv) << " did not finish within "
                      << std::chrono::duration_cast<std::chrono::seconds>(*options.limit).count()
                      << " s and was ended";
    return run;
}

// As a shell runs a command: standard output and error in one text, in
// the order written, and the status a shell reports (-1 when it did not
// start or was ended at the limit).
struct Ran {
    int status = -1;
    std::string output;
};
inline Ran runToEnd(const std::string& path, const std::vector<std::string>& argv,
                    std::chrono::milliseconds limit = programLimit) {
    ProgramRunner::Options options;
    options.limit = limit;
    options.errors = ProgramRunner::Options::Errors::withOutput;
    ProgramRunner::Run run = runProgram(path, argv, options);
    if (!run.started)
        return {-1, "could not run " + path};
    return {run.timedOut ? -1 : run.status(), std::move(run.out)};
}

// A command line for /bin/sh, as std::system would run it.
inline Ran runShell(const std::string& command, std::chrono::milliseconds limit = programLimit) {
    return runToEnd("/bin/sh", {"sh", "-c", command}, limit);
}

// Waits for the test's own child `pid`, which runs `what` (a program and
// its arguments, as a failure names them), to end: its wait status. One
// still running after `limit` is killed and fails the test naming it; none
// then, and none for a process that is not this one's child.
inline std::optional<int> reapWithin(pid_t pid, const std::string& what,
                                     std::chrono::milliseconds limit = programLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << what << " did not finish within "
                  << std::chrono::duration_cast<std::chrono::seconds>(limit).count() << " s and was ended";
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

} // namespace zorvik::test
