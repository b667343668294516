/*
 * Pins how agent kinds map to and from text: stored names, display names, the first word of a
 * typed command, and the output of a shell probe. Stored names must match exactly, while command
 * words and probed file names match in any case.
 */
#include "catalog/AgentKind.h"

#include <gtest/gtest.h>

using namespace zorvik;

TEST(AgentKind, ValuesNamesAndOrder) {
    ASSERT_EQ(allAgentKinds(), (std::vector<AgentKind>{AgentKind::claude, AgentKind::codex, AgentKind::antigravity}));
    EXPECT_EQ(toString(AgentKind::antigravity), "antigravity");
    EXPECT_EQ(displayName(AgentKind::claude), "Claude Code");
    EXPECT_EQ(displayName(AgentKind::codex), "Codex");
    EXPECT_EQ(commandNames(AgentKind::antigravity), (std::vector<std::string_view>{"agy", "antigravity"}));
    for (AgentKind k : allAgentKinds())
        EXPECT_EQ(agentKindFromString(toString(k)), k);
    // Parsing takes only what toString gives: a capital letter, a command alias such as "agy" or
    // an empty string yields no kind.
    EXPECT_EQ(agentKindFromString("Claude"), std::nullopt);
    EXPECT_EQ(agentKindFromString("agy"), std::nullopt);
    EXPECT_EQ(agentKindFromString(""), std::nullopt);
}

TEST(AgentKind, ForCommand) {
    struct Case {
        std::optional<std::string_view> command;
        std::optional<AgentKind> kind;
    };
    // Leading spaces are skipped and the first word must equal a command name as a whole, so
    // "claudex" and a full path find nothing.
    const Case cases[] = {
        {"codex --model gpt-5 resume", AgentKind::codex},
        {"   agy", AgentKind::antigravity},
        {"AGY", AgentKind::antigravity},
        {"Claude  --resume abc", AgentKind::claude},
        {"antigravity", AgentKind::antigravity},
        {"vim notes.md", std::nullopt},
        {"/usr/local/bin/claude", std::nullopt},
        {"", std::nullopt},
        {"    ", std::nullopt},
        {std::nullopt, std::nullopt},
        // Only spaces separate words.
        {"claude\t--resume", std::nullopt},
        {"claudex", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command.value_or("<none>")));
        EXPECT_EQ(AgentKinds::forCommand(c.command), c.kind);
    }
}

TEST(AgentKind, InstalledFromProbeOutputAndLaunchable) {
    EXPECT_EQ(AgentKinds::probeCommand(), "command -v claude 2>/dev/null; command -v codex 2>/dev/null; command -v agy 2>/dev/null; command -v antigravity 2>/dev/null");

    // Only a path whose last component is a command name counts: the two alias lines leave codex
    // out, and "Antigravity" matches despite its capital.
    const std::string output = "/home/u/.local/bin/claude\n"
                               "alias codex='npx codex'\n"
                               "codex: aliased to npx codex\n"
                               "\n"
                               "/opt/tools/Antigravity\n";
    EXPECT_EQ(AgentKinds::installedFromCommandOutput(output),
              (std::set<AgentKind>{AgentKind::claude, AgentKind::antigravity}));
    EXPECT_EQ(AgentKinds::installedFromCommandOutput("/usr/bin/agy"), std::set<AgentKind>{AgentKind::antigravity});
    // A longer name is no match, and neither is a path ending in a slash.
    EXPECT_EQ(AgentKinds::installedFromCommandOutput("/usr/bin/codex-helper\n/bin/claude/\n"), std::set<AgentKind>{});
    EXPECT_TRUE(AgentKinds::installedFromCommandOutput("").empty());

    // With nothing installed, claude is still offered; it is not added when only codex is found,
    // as the last case shows.
    EXPECT_EQ(AgentKinds::launchable({}), std::vector<AgentKind>{AgentKind::claude});
    EXPECT_EQ(AgentKinds::launchable({AgentKind::antigravity, AgentKind::claude}),
              (std::vector<AgentKind>{AgentKind::claude, AgentKind::antigravity}));
    EXPECT_EQ(AgentKinds::launchable({AgentKind::codex}), std::vector<AgentKind>{AgentKind::codex});
}
