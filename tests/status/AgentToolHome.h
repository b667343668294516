#pragma once

// A temporary home for the Codex and Antigravity tests: no CODEX_HOME, a
// login shell whose PATH is one folder of the test's choosing, and helpers
// to put stand-in `codex`/`agy` scripts there and to run the integrations
// off the main thread, where they refuse to block.

#include "ClaudeHome.h"
#include "status/integrations/AgentTool.h"
#include "status/integrations/AntigravityIntegration.h"
#include "status/integrations/CodexIntegration.h"

#include <future>
#include <sys/stat.h>

namespace zorvik::test {

// Runs `fn` on a worker thread and gives its result (or rethrows).
template <typename Fn>
auto offMain(Fn&& fn) {
    return std::async(std::launch::async, std::forward<Fn>(fn)).get();
}

// The InstallError sentence `fn` throws on a worker thread; empty when it does not throw.
template <typename Fn>
std::string failureOf(Fn&& fn) {
    try {
        offMain(std::forward<Fn>(fn));
    } catch (const InstallError& e) {
        return e.message();
    }
    return {};
}

struct AgentToolHome {
    TempHome home;
    ScopedEnv noCodexHome{"CODEX_HOME", std::nullopt};
    std::filesystem::path root = std::filesystem::canonical(home.path());
    std::filesystem::path bin = root / "bin";
    std::optional<ScopedEnv> shell;

    AgentToolHome() {
        std::filesystem::create_directories(bin);
        shell.emplace("SHELL", writeNoisyShell(root, bin).string());
        CodexIntegration::forgetExecutable();
        AntigravityIntegration::forgetExecutable();
    }
    ~AgentToolHome() {
        CodexIntegration::forgetExecutable();
        AntigravityIntegration::forgetExecutable();
        AgentTool::setRunLimit(std::chrono::seconds(60));
    }

    // A shell script in the login shell's PATH.
    std::filesystem::path tool(const std::string& name, const std::string& body) {
        const auto path = bin / name;
        writeFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        CodexIntegration::forgetExecutable();
        AntigravityIntegration::forgetExecutable();
        return path;
    }
};

} // namespace zorvik::test
