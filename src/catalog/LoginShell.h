#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::LoginShell {

// The user's shell, the one rule for every place that needs it (the login
// shell the probes run through, the shell new sessions run when none is
// chosen): $SHELL when set and not empty, else /bin/zsh when it is there,
// else the login shell from the password database, else /bin/sh. Many
// Linux machines lack zsh, and an empty SHELL names no program.
std::string path();

// What the rule above looks at on this machine.
struct Facts {
    std::optional<std::string_view> shellVariable; // $SHELL, none when unset
    std::function<bool(const std::string&)> isExecutable;
    std::optional<std::string_view> passwordShell; // the password database's entry
};

// The rule behind path(), with the machine's answers passed in.
std::string pathFrom(const Facts& facts);

// Text as one word of the shell: single-quoted, a quote inside written as
// '\''. Every byte else stands as it is, so nothing in it is expanded.
std::string quoted(std::string_view text);

// Runs `command` through the user's login shell ("-l", "-i", "-c"), the
// way a terminal would, so the PATH the user set up in their profile
// applies even when Zorvik was started from the desktop. Blocks the
// calling thread: never call it on the main thread.
//
// The shell runs in a session of its own with no controlling terminal and
// standard input from /dev/null, so an interactive start-up file can
// neither read from nor stop on the user's terminal. Standard error is
// discarded. Gives the standard output, or none when the shell cannot be
// started, its output is not valid UTF-8, or it has not finished within
// `limit` (then the shell and everything it started are killed). The exit
// status is not looked at.
std::optional<std::string> output(std::string_view command, std::chrono::milliseconds limit);

} // namespace zorvik::LoginShell
