#include "app/AppControlState.h"

#include "status/integrations/ClaudeIntegration.h"

namespace zorvik {

// Reads the plugin files and settings afresh (a few small files); the
// probe for `node` is only read, never run here.
ControlIntegrationHealth AppControlState::claudeIntegrationHealth() {
    const IntegrationHealth health = ClaudeIntegration::shared().health();
    ControlIntegrationHealth out;
    switch (health.kind()) {
    case IntegrationHealth::Case::installed: out.state = "installed"; break;
    case IntegrationHealth::Case::notInstalled: out.state = "not installed"; break;
    case IntegrationHealth::Case::broken:
        out.state = "broken";
        out.problems = health.problems();
        break;
    }
    return out;
}

} // namespace zorvik
