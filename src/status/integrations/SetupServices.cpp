#include "status/integrations/SetupServices.h"

#include "models/SessionStore.h"
#include "status/integrations/AgentIntegrations.h"

namespace zorvik::SetupServices {

std::optional<AgentIntegrationState> state(const AgentIntegration* integration) {
    if (!integration)
        return std::nullopt;
    AgentIntegrationState s;
    s.isPluginInstalled = integration->isPluginInstalled();
    if (auto run = integration->lastHookRun())
        s.lastHookRun = run->at;
    s.hooksSilent = [integration](std::chrono::system_clock::time_point since) {
        return integration->hooksSilent(since);
    };
    return s;
}

std::vector<AgentKind> agentsNeedingSetup(const std::vector<const AgentIntegration*>& relevant) {
    std::vector<SessionStore::SetupAgentState> states;
    for (const AgentIntegration* i : relevant)
        if (i)
            states.push_back({i->kind(), i->isPluginInstalled(), i->isPluginDisabled()});
    return SessionStore::setupBannerAgents(states);
}

void wire(StoreServices& services) {
    services.integration = [](AgentKind kind) { return state(AgentIntegrations::integration(kind)); };
    services.agentsNeedingSetup = [] { return agentsNeedingSetup(AgentIntegrations::relevant()); };
}

} // namespace zorvik::SetupServices
