/*
 * Completes a partly filled AgentProbes before use, keeping whatever members the caller has
 * already set.
 */
#include "ui/kit/AgentProbes.h"

#include "catalog/InstalledAgents.h"
#include "ui/kit/IntegrationRuns.h"

namespace zorvik {

void AgentProbes::fillDefaults() {
    if (!lookup)
        lookup = IntegrationRuns::registry();
    if (!whenAgentsKnown)
        whenAgentsKnown = InstalledAgents::whenKnown;
}

} // namespace zorvik
