#include "status/StatusSources.h"

#include "status/StatusFolder.h"
#include "status/integrations/AgentIntegrations.h"
#include "status/integrations/ClaudeConfig.h"

namespace zorvik {

StatusSources StatusSources::standard() {
    return StatusSources{
        [] { return StatusFolder::stateDirs(); },
        [] { return ClaudeConfig::sessionsDirs(); },
        [](AgentKind kind) -> const AgentTranscriptSource* { return AgentIntegrations::integration(kind); },
        Scheduler::eventLoop(),
    };
}

} // namespace zorvik
