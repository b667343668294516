// Our install and repair checked by the real Claude Code from npm (pinned in
// scripts/npm-test-packages, installed into build/npm by
// scripts/install-npm-test-packages). Offline: only the plugin commands run.

#include "ClaudeHome.h"
#include "ProgramRuns.h"
#include "status/integrations/ClaudeIntegration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> claudeBinary() {
    std::vector<fs::path> dirs;
    if (const char* bin = std::getenv("ZORVIK_NPM_BIN"); bin && *bin)
        dirs.emplace_back(bin);
    dirs.push_back(fs::path(ZORVIK_SOURCE_DIR) / "build/npm/node_modules/.bin");
    for (const auto& d : dirs)
        if (::access((d / "claude").c_str(), X_OK) == 0)
            return d / "claude";
    return std::nullopt;
}

// Runs the real agent in the temporary home, bounded in time, nothing
// reaching the network.
std::string runClaude(const fs::path& claude, const fs::path& home, const std::string& args) {
    const std::string command =
        "cd '" + home.string() + "' && env HOME='" + home.string() + "' XDG_CONFIG_HOME='" + home.string() +
        "/.config' CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_AUTOUPDATER=1 DISABLE_TELEMETRY=1 "
        "ANTHROPIC_API_KEY= ANTHROPIC_BASE_URL=http://127.0.0.1:9 NO_COLOR=1 '" +
        claude.string() + "' " + args + " </dev/null";
    return runShell(command, std::chrono::seconds(120)).output;
}

// The plugin as Claude Code sees it: its hook count in `plugin details` and
// its status line in `plugin list`.
struct Seen {
    int hooks = -1;
    std::string status;
};

Seen look(const fs::path& claude, const fs::path& home) {
    Seen seen;
    const std::string details = runClaude(claude, home, "plugin details zorvik@skills-dir");
    std::smatch m;
    if (std::regex_search(details, m, std::regex(R"(Hooks \((\d+)\))")))
        seen.hooks = std::stoi(m[1]);
    const std::string list = runClaude(claude, home, "plugin list");
    if (std::regex_search(list, m, std::regex(R"(zorvik@skills-dir[\s\S]*?Status:\s*(\S+\s*\w+))")))
        seen.status = m[1];
    return seen;
}

} // namespace

TEST(ClaudeRealAgent, SeesOurPluginEnabledWithItsHooksAfterInstallAndRepair) {
    const auto claude = claudeBinary();
    if (!claude)
        GTEST_SKIP() << "Claude Code is not installed under build/npm (run scripts/install-npm-test-packages); "
                        "the check against the real agent is skipped.";
    ClaudeHome h;
    ClaudeIntegration().install();
    Seen seen = look(*claude, h.root);
    EXPECT_EQ(seen.hooks, 14);
    EXPECT_EQ(seen.status, "✔ loaded");

    // Damage it: a hook file gone, an old stamp, the plugin switched off.
    fs::remove(h.claude / "skills/zorvik/hooks/hooks.json");
    writeFile(h.claude / "settings.json", R"({"enabledPlugins": {"zorvik@skills-dir": false}})");
    seen = look(*claude, h.root);
    EXPECT_NE(seen.hooks, 14);
    EXPECT_EQ(seen.status, "✘ disabled");

    // Our repair: the quiet reconcile restores the files, enabling switches it on.
    ClaudeIntegration().reconcile();
    EXPECT_EQ(ClaudeIntegration().enablePlugin(), std::vector<std::string>{h.claude.string()});
    EXPECT_EQ(ClaudeIntegration().health(), IntegrationHealth::installed());
    seen = look(*claude, h.root);
    EXPECT_EQ(seen.hooks, 14);
    EXPECT_EQ(seen.status, "✔ loaded");
}
