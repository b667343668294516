#pragma once

#include "catalog/AgentKind.h"
#include "ui/overlays/PaletteItem.h"
#include "status/integrations/AgentIntegrations.h"

#include <functional>
#include <set>
#include <vector>

class QObject;

namespace zorvik {

class AppConfig;
class SessionStore;
struct ShellActions;

// What the palette's items act on and read. Main thread only.
struct PaletteSources {
    SessionStore& store;
    AppConfig& config;
    const ShellActions& actions;
    // The agents the login shell found; empty until it answers (the list
    // then offers Claude alone).
    std::set<AgentKind> installed;
    // Where the set-up items find an agent's integration.
    AgentIntegrations::Lookup lookup;
};

namespace PaletteItems {

// Every item, in the palette's order: new shell, one launcher per agent,
// the commands, one set-up item per agent, one jump per session in sidebar
// order. Built afresh each time, so it always shows the current sessions,
// titles and settings.
std::vector<PaletteItem> build(const PaletteSources& sources);

} // namespace PaletteItems
} // namespace zorvik
