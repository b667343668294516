#pragma once

#include "catalog/AgentKind.h"
#include "status/integrations/AgentIntegrations.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

class QObject;
class QWidget;

namespace zorvik {

// What the agent integration sections reach besides the settings and the
// store. Each empty member falls back to the running application's own
// (see SettingsSections::agentIntegrations); tests put doubles in.
struct AgentSettingsHooks {
    // The integrations behind the sections. Empty: the registry's.
    AgentIntegrations::Lookup lookup;
    // Hands the agents the login shell finds to `fn` on the main thread
    // once they are known, while `context` lives. Empty: the one-time probe.
    std::function<void(QObject* context, std::function<void(const std::set<AgentKind>&)> fn)> whenAgentsKnown;
    // Codex's plugin cache holds a version of the plugin. Empty: the cache
    // on disk.
    std::function<bool()> codexPluginCached;
    // A file is at Antigravity's plugin manifest. Empty: the file on disk.
    std::function<bool()> antigravityManifestPresent;
    // The folder chooser of "Add Config Directory…": the chosen folder's
    // absolute path, none on cancel. Empty: the desktop's chooser.
    std::function<std::optional<std::string>(QWidget* parent)> chooseConfigDir;
};

} // namespace zorvik
