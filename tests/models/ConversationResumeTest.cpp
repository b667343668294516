// A session's resume command alone: over the sessions and the agents'
// resume commands, copied through the window port's clipboard.
#include "SessionPartsRig.h"
#include "models/ConversationResume.h"
#include "status/integrations/AgentTranscriptRegistry.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// Agents whose resume command names the agent and conversation asked for.
struct NamingAgents final : Agents {
    std::unique_ptr<StatusFeed> watchStatus(StatusFeed::OnChange, StatusFeed::OnClaudeExit) override { return nullptr; }
    std::optional<std::string> resumeCommand(AgentKind kind, const std::string& conversationID) const override {
        return "resume " + std::string(toString(kind)) + " " + conversationID;
    }
    const AgentIntegration* integration(AgentKind) const override { return nullptr; }
    std::vector<AgentKind> agentsNeedingSetup() const override { return {}; }
    void reconcileInBackground() override {}
};

struct ResumeRig : SessionPartsRig {
    NamingAgents naming;
    std::vector<std::string> clipboard;
    ConversationResume resume{sessions, naming, windowState, window, recorder()};

    ResumeRig() {
        window.onCopyToClipboard = [this](const std::string& text) { clipboard.push_back(text); };
        // A stand-in for the integration's recogniser of transcripts.
        AgentTranscriptRegistry::install({{AgentKind::claude,
                                           [](const std::string& p) { return p.ends_with(".jsonl"); },
                                           [](const std::string& p) -> std::optional<std::string> {
                                               return std::filesystem::path(p).stem().string();
                                           }}});
    }
    ~ResumeRig() { AgentTranscriptRegistry::install({}); }
};

TEST(ConversationResumeAlone, TheAgentsCommandIsCopiedShownAndCounted) {
    ResumeRig r;
    Session& s = r.add("a");
    r.resume.copy("a");
    EXPECT_TRUE(r.clipboard.empty()) << "no conversation: nothing";
    EXPECT_EQ(r.resume.command(s), std::nullopt);

    StatusSnapshot st;
    st.state = SessionState::idle;
    st.agent = AgentKind::claude;
    st.transcriptPath = (r.home.path() / "5b9c-42.jsonl").string();
    s.agent().setStatus(st);
    const std::string expected = "resume " + std::string(toString(AgentKind::claude)) + " 5b9c-42";
    EXPECT_EQ(r.resume.command(s), expected);
    r.resume.copy("a");
    EXPECT_EQ(r.clipboard, std::vector<std::string>{expected});
    EXPECT_EQ(r.windowState.toast(), expected);
    EXPECT_EQ(r.events, std::vector<TelemetryEvent>{TelemetryEvent::FeatureUsed{Feature::resumeCommandCopied}});
    r.resume.copy("gone");
    EXPECT_EQ(r.clipboard.size(), 1u);
}

} // namespace
} // namespace zorvik::test
