#pragma once

#include "ui/kit/AgentProbes.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace zorvik {

// What the agent integration sections reach besides the settings and the
// store: the agent probes, then their own. Each empty member falls back to
// the running application's own (see SettingsSections::agentIntegrations);
// tests put doubles in.
struct AgentSettingsHooks : AgentProbes {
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
