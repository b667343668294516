#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::ProgramRunner {

// Runs an outside program by absolute path and gives its standard output.
// Blocks the calling thread: never call it on the main thread.
//
// The program runs in a session of its own with no controlling terminal,
// standard input from /dev/null, standard error discarded and default
// signal handling, so it can neither read from nor stop on the user's
// terminal. When it has not finished within `limit`, it and everything it
// started are killed and the result is none; none too when it cannot be
// started. The exit status is not looked at. `argv[0]` is the name the
// program sees.
std::optional<std::string> output(const std::string& path, const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit);

// How a program run to its end went: its exit status (128 plus the signal
// when a signal ended it) and what it wrote to standard output and error,
// read from one pipe in the order written (as UTF-8; empty when it is not).
struct Result {
    int status = -1;
    std::string output;
};

// Runs an outside program as `output` does, but with its standard error
// in the same pipe and no time limit, and gives its exit status too. One
// that cannot be started gives status -1 and "could not run <path>:
// <reason>". Blocks the calling thread: never on the main thread.
Result run(const std::string& path, const std::vector<std::string>& argv);

} // namespace zorvik::ProgramRunner
