#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::ProgramRunner {

// Zorvik's one way of running an outside program by absolute path. Every
// form blocks the calling thread until the program is done: never call one
// on the main thread.
//
// The program runs in a session of its own with no controlling terminal and
// default signal handling, so it can neither read from nor stop on the
// user's terminal. `argv[0]` is the name the program sees (the path when
// argv is empty).

// What one run may give the program, and how long it may take.
struct Options {
    // Written to standard input; none: standard input is /dev/null.
    std::optional<std::string> input;
    // With input: standard input stays open until this is true of the output
    // so far (a server that answers only while its input is open), then it is
    // closed and the program gets a few seconds to leave before it is ended;
    // a program ended then counts as having exited with 0. Unset: input is
    // closed as soon as it is written.
    std::function<bool(std::string_view out)> doneWhen;
    // When it has not finished by then, it and everything it started are
    // killed. None: no limit.
    std::optional<std::chrono::milliseconds> limit;
    std::optional<std::filesystem::path> workingDirectory;
    // The whole environment ("NAME=value"); none: this process's own.
    std::optional<std::vector<std::string>> environment;
    // Where standard error goes: its own text, the same pipe as standard
    // output (one text in the order written), or nowhere.
    enum class Errors { separate, withOutput, discarded } errors = Errors::separate;
    // More of either output than this is not kept.
    std::size_t outputCap = std::numeric_limits<std::size_t>::max();
};

// How a run went.
struct Run {
    bool started = false;
    int startError = 0;    // errno when it could not be started
    bool timedOut = false; // killed at the limit before it was done
    int exitStatus = -1;   // the exit code; -1 when it died of a signal
    int signal = 0;        // the signal that ended it, if one did
    std::string out, err;

    // As a shell reports it: the exit code, 128 plus the signal that ended
    // it, or -1.
    [[nodiscard]] int status() const { return exitStatus >= 0 ? exitStatus : signal > 0 ? 128 + signal : -1; }
};

Run execute(const std::string& path, const std::vector<std::string>& argv, const Options& options);

// Its standard output, standard error discarded; none when it could not be
// started or did not finish within `limit`. The exit status is not looked at.
std::optional<std::string> output(const std::string& path, const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit);

// How a program run to its end went: its exit status (128 plus the signal
// when a signal ended it) and what it wrote to standard output and error,
// read from one pipe in the order written (as UTF-8; empty when it is not).
struct Result {
    int status = -1;
    std::string output;
};

// Runs it with no time limit, standard error in the same pipe as standard
// output. One that cannot be started gives status -1 and "could not run
// <path>: <reason>".
Result run(const std::string& path, const std::vector<std::string>& argv);

} // namespace zorvik::ProgramRunner
