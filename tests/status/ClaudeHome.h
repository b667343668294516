#pragma once

// A temporary home for the agent-integration tests: no CLAUDE_CONFIG_DIR,
// no user-added folders, a login shell that finds a `node`, and helpers
// for dated files.

#include "ScopedEnv.h"
#include "TempHome.h"
#include "TranscriptFiles.h"
#include "status/integrations/ClaudeConfig.h"
#include "status/integrations/NodeProbe.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace zorvik::test {

inline void setMTime(const std::filesystem::path& p, std::chrono::system_clock::time_point when) {
    const auto secs = std::chrono::system_clock::to_time_t(when);
    utimbuf t{secs, secs};
    ::utime(p.c_str(), &t);
}

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A login shell stand-in: prints start-up noise, then runs the command the
// way `sh -c` would with `bin` first on the PATH.
inline std::filesystem::path writeNoisyShell(const std::filesystem::path& dir, const std::filesystem::path& bin) {
    const auto shell = dir / "noisy-shell";
    writeFile(shell, "#!/bin/sh\n"
                     "echo 'Welcome back! Today is a good day.'\n"
                     "echo '/not/a/node nor anything'\n"
                     "PATH='" + bin.string() + "'\n"
                     "export PATH\n"
                     "shift 3\n"
                     "eval \"$1\"\n");
    ::chmod(shell.c_str(), 0755);
    return shell;
}

struct ClaudeHome {
    TempHome home;
    ScopedEnv noConfigDir{"CLAUDE_CONFIG_DIR", std::nullopt};
    std::filesystem::path root = std::filesystem::canonical(home.path());
    std::filesystem::path claude = root / ".claude";
    std::optional<ScopedEnv> shell;

    // `withNode`: whether the login shell finds a `node` (probed now, so
    // health reads a settled answer).
    explicit ClaudeHome(bool withNode = true) {
        ClaudeConfig::setUserAdded({});
        const auto bin = root / "bin";
        std::filesystem::create_directories(bin);
        if (withNode) {
            writeFile(bin / "node", "#!/bin/sh\n");
            ::chmod((bin / "node").c_str(), 0755);
        }
        shell.emplace("SHELL", writeNoisyShell(root, bin).string());
        NodeProbe::probeNow();
    }
    ~ClaudeHome() { ClaudeConfig::setUserAdded({}); }
};

} // namespace zorvik::test
