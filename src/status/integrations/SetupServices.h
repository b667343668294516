#pragma once

#include "models/StoreServices.h"
#include "status/integrations/AgentIntegration.h"

#include <functional>
#include <optional>
#include <vector>

namespace zorvik {

// The store's set-up questions answered by the agent integrations: what
// one agent's plugin looks like when the store considers the set-up
// prompt, and which agents the sidebar banner offers to set up.
namespace SetupServices {

using Lookup = std::function<const AgentIntegration*(AgentKind)>;

// Installed state, newest hook run and the silence test of one
// integration; none without one. The silence test reads the disk again
// on each call.
std::optional<AgentIntegrationState> state(const AgentIntegration* integration);

// The agents the banner lists, from the given relevant integrations (in
// their order): none as soon as one has its plugin installed and on.
// Blocking: reads the agents' configuration files.
std::vector<AgentKind> agentsNeedingSetup(const std::vector<const AgentIntegration*>& relevant);

// Fills the store's two integration hooks from the registry.
void wire(StoreServices& services);

} // namespace SetupServices
} // namespace zorvik
