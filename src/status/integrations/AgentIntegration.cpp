#include "status/integrations/AgentIntegration.h"

#include "status/StatusFolder.h"
#include "status/integrations/IntegrationFiles.h"

namespace zorvik {

std::optional<HookRun> AgentIntegration::lastHookRun() const {
    return IntegrationFiles::heartbeat(StatusFolder::heartbeatPath(toString(kind())));
}

bool AgentIntegration::hooksSilent(std::chrono::system_clock::time_point since) const {
    if (!isPluginInstalled())
        return true;
    const auto beat = lastHookRun();
    return !beat || beat->at < since;
}

} // namespace zorvik
