#include "status/transcripts/AgentPaths.h"

#include "TempHome.h"
#include "TranscriptFiles.h"

#include <gtest/gtest.h>

using namespace zorvik::AgentPaths;
namespace fs = std::filesystem;

TEST(AgentPaths, IdRule) {
    for (const char* ok : {"a", "abc-DEF_123.x", "..a", "a..", "...", "0f3c1f5e-8c9b-4c2e-9f51-3b8a1f1d2e3c"})
        EXPECT_TRUE(isAgentID(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "/a", "a b", "a\\b", "é", "a\nb", "~"})
        EXPECT_FALSE(isAgentID(bad)) << bad;
    EXPECT_TRUE(isAgentID(std::string(64, 'x')));
    EXPECT_FALSE(isAgentID(std::string(65, 'x')));
    EXPECT_FALSE(isAgentID(std::string_view("a\0b", 3)));
}

TEST(AgentPaths, AntigravityConversationIdComesOnlyFromItsBrainFolder) {
    const fs::path root = "/home/u/.gemini/antigravity-cli";
    EXPECT_EQ(antigravityConversationID("/home/u/.gemini/antigravity-cli/brain/c-1/.system_generated/x", root), "c-1");
    EXPECT_EQ(antigravityConversationID("/home/u/.gemini/antigravity-cli/brain/c-1", root), "c-1");
    EXPECT_EQ(antigravityConversationID("/home/u/.gemini/antigravity-cli/brain/../x", root), std::nullopt);
    EXPECT_EQ(antigravityConversationID("/home/u/.gemini/antigravity-cli/brainx/c-1", root), std::nullopt);
    EXPECT_EQ(antigravityConversationID("/home/v/.gemini/antigravity-cli/brain/c-1", root), std::nullopt);
    EXPECT_EQ(antigravityConversationID("/home/u/.gemini/antigravity-cli/brain//c-1", root), std::nullopt);
}

TEST(AgentPaths, RelocationFindsTranscriptsOnlyForValidIds) {
    zorvik::test::TempHome home;
    const fs::path projects = home.path() / ".claude" / "projects";
    zorvik::test::writeFile(projects / "-work-app" / "s-1.jsonl", "{}\n");
    zorvik::test::writeFile(home.path() / "s-1.jsonl", "{}\n");
    EXPECT_EQ(relocatedClaudeTranscript("s-1", {home.path() / "none", projects}), projects / "-work-app" / "s-1.jsonl");
    EXPECT_EQ(relocatedClaudeTranscript("s-2", {projects}), std::nullopt);
    EXPECT_EQ(relocatedClaudeTranscript("../../s-1", {projects}), std::nullopt);

    const fs::path sessions = home.path() / ".codex" / "sessions";
    const fs::path rollout = sessions / "2025" / "06" / "01" / "rollout-2025-06-01T10-00-00-abc-123.jsonl";
    zorvik::test::writeFile(rollout, "{}\n");
    EXPECT_EQ(relocatedCodexTranscript("abc-123", sessions), rollout);
    EXPECT_EQ(relocatedCodexTranscript("abc-124", sessions), std::nullopt);
    EXPECT_EQ(relocatedCodexTranscript("", sessions), std::nullopt);
    EXPECT_EQ(relocatedCodexTranscript("x/abc-123", sessions), std::nullopt);

    const fs::path root = home.path() / ".gemini" / "antigravity-cli";
    const fs::path full = root / "brain" / "c1" / ".system_generated" / "logs" / "transcript_full.jsonl";
    zorvik::test::writeFile(full, "{}\n");
    EXPECT_EQ(relocatedAntigravityTranscript("c1", root), full);
    EXPECT_EQ(relocatedAntigravityTranscript("c2", root), std::nullopt);
    EXPECT_EQ(relocatedAntigravityTranscript("..", root), std::nullopt);
    EXPECT_EQ(antigravityRoot(), root);
}
