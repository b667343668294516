#pragma once

#include "catalog/AgentKind.h"
#include "status/integrations/AgentIntegrations.h"

#include <functional>
#include <set>

class QObject;

namespace zorvik {

// What a screen about the agents' integrations reads of the running
// application: the integrations themselves and the agents the login shell
// finds. An empty member falls back to the application's own once
// `fillDefaults` has run; tests put doubles in.
struct AgentProbes {
    // The integrations. Empty: the registry's.
    AgentIntegrations::Lookup lookup;
    // Hands the agents the login shell finds to `fn` on the main thread
    // once they are known (on a later turn), while `context` lives. Empty:
    // the one-time probe.
    std::function<void(QObject* context, std::function<void(const std::set<AgentKind>&)> fn)> whenAgentsKnown;

    // Gives each empty member the application's own.
    void fillDefaults();
};

} // namespace zorvik
