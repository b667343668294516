#pragma once

#include "status/Agents.h"

namespace zorvik {

// The agents as they really are: the status watcher over the status
// folders and transcripts, and the registry of agent integrations. Owned by
// the application and shared with the store.
class LiveAgents final : public Agents {
public:
    // watchStatus false: no status is watched (an application started only
    // to be looked at, such as a window test).
    explicit LiveAgents(bool watchStatus = true) : watchStatus_(watchStatus) {}

    std::unique_ptr<StatusFeed> watchStatus(StatusFeed::OnChange onChange,
                                            StatusFeed::OnClaudeExit onClaudeExit) override;
    std::optional<std::string> resumeCommand(AgentKind kind, const std::string& conversationID) const override;
    const AgentIntegration* integration(AgentKind kind) const override;
    std::vector<AgentKind> agentsNeedingSetup() const override;
    void reconcileInBackground() override;

private:
    bool watchStatus_;
};

} // namespace zorvik
