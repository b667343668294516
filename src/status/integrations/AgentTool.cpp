#include "status/integrations/AgentTool.h"

#include "catalog/LoginShell.h"
#include "platform/ProgramRunner.h"

#include <atomic>
#include <unistd.h>

extern char** environ;

namespace zorvik::AgentTool {

namespace {

using Clock = std::chrono::steady_clock;

// A "not found" is probed again after this long.
constexpr std::chrono::seconds retryAfter{60};
// More output than this is not kept: no answer we read is anywhere near it.
constexpr std::size_t outputCap = 16u << 20;

bool isExecutableFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// This process's environment with `pathFirst` put first on PATH.
std::vector<std::string> childEnvironment(const std::filesystem::path& pathFirst) {
    std::vector<std::string> env;
    bool sawPath = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("PATH=", 0) == 0) {
            entry = "PATH=" + pathFirst.string() + (entry.size() > 5 ? ":" + entry.substr(5) : "");
            sawPath = true;
        }
        env.push_back(std::move(entry));
    }
    if (!sawPath)
        env.push_back("PATH=" + pathFirst.string() + ":/usr/local/bin:/usr/bin:/bin");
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
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRunner::Options runner;
    runner.input = options.input;
    runner.doneWhen = options.doneWhen;
    runner.limit = options.limit;
    runner.workingDirectory = options.workingDirectory;
    if (options.pathFirst)
        runner.environment = childEnvironment(*options.pathFirst);
    runner.outputCap = outputCap;
    return ProgramRunner::execute(path, argv, runner);
}

} // namespace zorvik::AgentTool
