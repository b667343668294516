#pragma once

#include "catalog/AgentKind.h"
#include "status/integrations/AgentIntegrations.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <set>
#include <vector>

class QObject;

namespace zorvik {

class AppConfig;
class SessionStore;
struct ShellActions;

// One row of the command palette: a title on the left, a shortcut hint or
// a short description on the right, and what choosing it does.
struct PaletteItem {
    QString title;
    QString subtitle;
    std::function<void()> run;
    // Runs on a later main-queue turn, once the palette has left the screen
    // (items that open another sheet, the quick terminal or the profiles).
    bool nextTurn = false;
};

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

// The indexes of the items whose "title subtitle" (lower-cased) contains
// the query trimmed of spaces and tabs and lower-cased; all of them for an
// empty one. List order, no limit.
std::vector<std::size_t> matches(const std::vector<PaletteItem>& items, const QString& query);

} // namespace PaletteItems
} // namespace zorvik
