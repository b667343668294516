#include "ClaudeHome.h"
#include "status/integrations/AntigravityIntegration.h"
#include "status/integrations/ClaudeIntegration.h"
#include "status/integrations/CodexIntegration.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::test;
namespace fs = std::filesystem;

namespace {
ClaudeIntegration claude() { return {}; }
const std::string kID = "3f2a9c1e-7b4d-4e8a-9f00-1c2d3e4f5a6b";
} // namespace

TEST(ClaudeTranscripts, IsTranscript) {
    ClaudeHome h;
    const fs::path t = h.claude / "projects/-home-me-app" / (kID + ".jsonl");
    writeFile(t, "{}\n");
    EXPECT_TRUE(claude().isTranscript(t.string()));
    writeFile(h.claude / "projects/-home-me-app/x.json", "{}");
    EXPECT_FALSE(claude().isTranscript((h.claude / "projects/-home-me-app/x.json").string()));

    // A root the roots do not list (its markers are 91 days old) is not searched.
    const fs::path old = h.root / ".claude-old/projects/p" / (kID + ".jsonl");
    writeFile(old, "{}\n");
    setMTime(h.root / ".claude-old/projects", std::chrono::system_clock::now() - std::chrono::hours(24 * 91));
    EXPECT_FALSE(claude().isTranscript(old.string()));

    // Outside any projects folder, or spelled through a link: not recognised.
    writeFile(h.root / "elsewhere" / (kID + ".jsonl"), "{}\n");
    EXPECT_FALSE(claude().isTranscript((h.root / "elsewhere" / (kID + ".jsonl")).string()));
    fs::create_directory_symlink(h.claude, h.root / "link");
    EXPECT_FALSE(claude().isTranscript((h.root / "link/projects/-home-me-app" / (kID + ".jsonl")).string()));

    fs::remove(t);
    EXPECT_FALSE(claude().isTranscript(t.string()));
}

TEST(ClaudeTranscripts, RelocatedTranscriptSearchesOneLevelInEveryRoot) {
    ClaudeHome h;
    const fs::path env = h.root / "env";
    ScopedEnv configDir("CLAUDE_CONFIG_DIR", env.string());
    fs::create_directories(h.claude / "projects/a");
    const fs::path moved = env / "projects/-moved-project" / (kID + ".jsonl");
    writeFile(moved, "{}\n");
    writeFile(env / "projects/deeper/nested" / ("other.jsonl"), "{}\n");
    EXPECT_EQ(claude().relocatedTranscript(kID), moved.string());
    EXPECT_EQ(claude().relocatedTranscript("other"), std::nullopt); // two levels down
    EXPECT_EQ(claude().relocatedTranscript("missing"), std::nullopt);
    // An id from a status record never steers the path.
    writeFile(h.claude / "projects/secret.jsonl", "{}\n");
    for (const std::string bad : {"../secret", "..", "a/../../secret", ""})
        EXPECT_EQ(claude().relocatedTranscript(bad), std::nullopt) << bad;
}

TEST(ClaudeTranscripts, ConversationIDAndResumeCommand) {
    struct Case {
        std::string path;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases{
        {"/h/.claude/projects/p/" + kID + ".jsonl", kID},
        {"/anywhere/abc.def_1.jsonl", "abc.def_1"},
        {"/h/p/" + std::string(64, 'a') + ".jsonl", std::string(64, 'a')},
        {"/h/p/" + std::string(65, 'a') + ".jsonl", std::nullopt},
        {"/h/p/with space.jsonl", std::nullopt},
        {"/h/p/.jsonl", std::nullopt},
        {"/h/p/" + kID + ".json", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(claude().conversationID(c.path), c.id) << c.path;

    EXPECT_EQ(claude().resumeCommand(kID), "claude --resume " + kID);
    for (const std::string bad : {std::string("a;b"), std::string("a b"), std::string("$(rm -rf ~)"), std::string(), std::string(65, 'x')})
        EXPECT_EQ(claude().resumeCommand(bad), std::nullopt) << bad;
}

TEST(ClaudeTranscripts, TranscriptInfoPassesTheReaderThrough) {
    ClaudeHome h;
    EXPECT_EQ(claude().transcriptInfo((h.root / "missing.jsonl").string()), std::nullopt);
}

TEST(CodexTranscripts, PathsIdsAndResume) {
    ClaudeHome h;
    const CodexIntegration codex{};
    {
        ScopedEnv empty("CODEX_HOME", "");
        EXPECT_EQ(CodexIntegration::home(), h.root / ".codex");
    }
    ScopedEnv codexHome("CODEX_HOME", "~/work/codex");
    EXPECT_EQ(CodexIntegration::home(), h.root / "work/codex");
    const fs::path t = h.root / "work/codex/sessions/2026/12/12" / ("rollout-2026-12-12T10-00-00-" + kID + ".jsonl");
    writeFile(t, "{}\n");
    EXPECT_TRUE(codex.isTranscript(t.string()));
    EXPECT_EQ(codex.conversationID(t.string()), kID);
    EXPECT_EQ(codex.relocatedTranscript(kID), t.string());
    EXPECT_EQ(codex.relocatedTranscript("../" + kID), std::nullopt);
    EXPECT_EQ(codex.conversationID("/x/rollout-a-b-c-d.jsonl"), std::nullopt); // four pieces
    EXPECT_EQ(codex.conversationID("/x/session-" + kID + ".jsonl"), std::nullopt);
    EXPECT_FALSE(codex.isTranscript((h.root / "rollout-x.jsonl").string()));
    EXPECT_EQ(codex.resumeCommand(kID), "codex resume " + kID);
    EXPECT_EQ(codex.resumeCommand("a;b"), std::nullopt);
    EXPECT_EQ(codex.health(), IntegrationHealth::notInstalled());
    EXPECT_THROW(codex.install(), InstallError);
}

TEST(AntigravityTranscripts, PathsIdsAndResume) {
    ClaudeHome h;
    const AntigravityIntegration agy{};
    const fs::path t = h.root / ".gemini/antigravity-cli/brain" / kID / ".system_generated/logs/transcript_full.jsonl";
    writeFile(t, "{}\n");
    EXPECT_TRUE(agy.isTranscript(t.string()));
    EXPECT_EQ(agy.conversationID(t.string()), kID);
    EXPECT_EQ(agy.conversationID((h.root / ".gemini/antigravity-cli/brain" / kID / "notes.md").string()), kID);
    EXPECT_EQ(agy.conversationID("/elsewhere/brain/" + kID), std::nullopt);
    EXPECT_EQ(agy.relocatedTranscript(kID), t.string());
    EXPECT_EQ(agy.relocatedTranscript(".."), std::nullopt);
    EXPECT_EQ(agy.resumeCommand(kID), "agy --conversation " + kID);
    EXPECT_EQ(agy.resumeCommand("a b"), std::nullopt);
}
