/*
 * Answers questions about agents by passing them on: each status feed is a new StatusWatcher, and
 * the rest goes to the AgentIntegrations registry. The only state is the flag set at construction,
 * which decides whether a feed is made at all.
 */
#include "status/LiveAgents.h"

#include "status/StatusWatcher.h"
#include "status/integrations/AgentIntegrations.h"

namespace zorvik {

std::unique_ptr<StatusFeed> LiveAgents::watchStatus(StatusFeed::OnChange onChange,
                                                    StatusFeed::OnClaudeExit onClaudeExit) {
    if (!watchStatus_)
        return nullptr;
    return std::make_unique<StatusWatcher>(std::move(onChange), std::move(onClaudeExit));
}

std::optional<std::string> LiveAgents::resumeCommand(AgentKind kind, const std::string& conversationID) const {
    const AgentIntegration* i = AgentIntegrations::integration(kind);
    // A kind without an integration has no command, just like a refused id.
    return i ? i->resumeCommand(conversationID) : std::nullopt;
}

const AgentIntegration* LiveAgents::integration(AgentKind kind) const { return AgentIntegrations::integration(kind); }

std::vector<AgentKind> LiveAgents::agentsNeedingSetup() const {
    return AgentIntegrations::needingSetup(AgentIntegrations::relevant());
}

void LiveAgents::reconcileInBackground() { AgentIntegrations::reconcileInBackground(); }

} // namespace zorvik
