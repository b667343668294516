#pragma once

#include "models/SavedConversation.h"
#include "catalog/AgentKind.h"

#include <chrono>
#include <optional>
#include <string>

namespace zorvik {

// What a session keeps about its agent beyond the live status: the agent
// its transcript verified, whether a status was ever reported, the last
// conversation (to resume it), an exit report that awaits confirmation,
// when the agent exited through its own prompt, when a prompt was last
// answered from the keyboard, and when its agent was last found gone.
// Saved and handed over with the session; it changes silently (no notice
// of the session's).
class AgentRecord {
public:
    using Time = std::chrono::system_clock::time_point;

    // An agent-exit report that still awaits confirmation.
    struct ExitPending {
        std::string reason;
        Time at;
        bool operator==(const ExitPending&) const = default;
    };

    bool everReported() const { return everReported_; }
    void setEverReported(bool v) { everReported_ = v; }
    const std::optional<SavedConversation>& lastConversation() const { return lastConversation_; }
    void setLastConversation(std::optional<SavedConversation> c) { lastConversation_ = std::move(c); }
    const std::optional<AgentKind>& verifiedAgent() const { return verifiedAgent_; }
    void setVerifiedAgent(std::optional<AgentKind> a) { verifiedAgent_ = a; }
    const std::optional<ExitPending>& claudeExitPending() const { return claudeExitPending_; }
    void setClaudeExitPending(std::optional<ExitPending> p) { claudeExitPending_ = std::move(p); }
    const std::optional<Time>& claudeExitedAt() const { return claudeExitedAt_; }
    void setClaudeExitedAt(std::optional<Time> t) { claudeExitedAt_ = t; }
    Time promptAnsweredAt() const { return promptAnsweredAt_; }
    void setPromptAnsweredAt(Time t) { promptAnsweredAt_ = t; }
    // When a reading of the session's processes last found its agent gone
    // (the epoch: never): a status record written before then belongs to
    // an agent that has ended.
    Time agentEndedAt() const { return agentEndedAt_; }
    void setAgentEndedAt(Time t) { agentEndedAt_ = t; }

private:
    bool everReported_ = false;
    std::optional<SavedConversation> lastConversation_;
    std::optional<AgentKind> verifiedAgent_;
    std::optional<ExitPending> claudeExitPending_;
    std::optional<Time> claudeExitedAt_;
    Time promptAnsweredAt_{};
    Time agentEndedAt_{};
};

} // namespace zorvik
