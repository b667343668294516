#pragma once

// Running an agent's own command-line tool (`codex`, `agy`): finding it
// through the user's login shell, and running it with a time limit,
// optional input, and its output and errors captured separately.

#include "platform/ProgramRunner.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::AgentTool {

inline constexpr std::chrono::seconds probeLimit{10};

// How long one run of an agent's tool may take: 60 s, shorter in tests.
std::chrono::milliseconds runLimit();
void setRunLimit(std::chrono::milliseconds limit);
// The limit for a sentence: "60 seconds".
std::string runLimitText();

// The path of an agent command as the user's login shell finds it. A found
// path is kept for the process while it still names an executable; a "not
// found" stands for a minute, so a tool installed meanwhile is noticed
// without a restart. Safe to use from several threads at once; the probe
// blocks (up to `probeLimit`), so never on the main thread.
class Command {
public:
    explicit Command(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    std::optional<std::string> path();
    // The next path() probes again (tests, after PATH changes).
    void forget();

private:
    std::string name_;
    std::mutex lock_;
    bool probed_ = false;
    std::optional<std::string> found_;
    std::chrono::steady_clock::time_point probedAt_;
};

// The shell's answer to `command -v <name>`: the first line that is an
// absolute path to an executable called `name`. Whatever a noisy start-up
// file prints around it is ignored.
std::optional<std::string> commandInOutput(std::string_view output, std::string_view name);

using Result = ProgramRunner::Run;

struct Options {
    // Written to standard input; none: standard input is /dev/null.
    std::optional<std::string> input;
    // With input: standard input stays open until this is true of the output
    // so far (a server that answers only while its input is open), then it is
    // closed and the program gets a few seconds to leave before it is ended.
    // Unset: input is closed as soon as it is written.
    std::function<bool(std::string_view out)> doneWhen;
    std::chrono::milliseconds limit = runLimit();
    std::optional<std::filesystem::path> workingDirectory;
    // Put first on the child's PATH: the tool's own folder, so a script tool
    // finds the interpreter installed beside it (`node` from the same
    // version manager) even when Zorvik was started without the user's PATH.
    std::optional<std::filesystem::path> pathFirst;
};

// Runs `path` with `args` (argv[0] is the path) through ProgramRunner, its
// output and errors kept apart (each up to 16 MiB). Blocks until it is done,
// killing it and everything it started at the limit.
Result run(const std::string& path, const std::vector<std::string>& args, const Options& options);

} // namespace zorvik::AgentTool
