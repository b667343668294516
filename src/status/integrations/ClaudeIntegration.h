#pragma once

#include "status/integrations/AgentIntegration.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// Claude Code's integration: copies the status plugin into "skills/zorvik"
// of every configuration root, stamps it with the application's version,
// switches it on in each root's "settings.json", removes the hooks older
// versions wrote into that file, judges the result and repairs it quietly.
// All state is on disk.
class ClaudeIntegration final : public AgentIntegration {
public:
    // The plugin's files, relative to the bundled source and the plugin folder.
    static constexpr std::array<std::string_view, 10> pluginFiles{
        ".claude-plugin/plugin.json",     ".mcp.json",           "hooks/hooks.json",
        "hooks/hook.js",                  "hooks/lib.js",        "hooks/labels.json",
        "mcp/server.js",                  "skills/zorvik-control/SKILL.md",
        "commands/new-session.md",        "commands/sessions.md"};
    // Text in a hook command that marks a hook written by older versions.
    static constexpr std::array<std::string_view, 2> staleHookMarkers{"session-status/hook.js",
                                                                      "iterm-status/hook.js"};
    static constexpr std::string_view pluginID = "zorvik@skills-dir";

    AgentKind kind() const override { return AgentKind::claude; }
    std::string install() const override;
    IntegrationHealth health() const override;
    bool isPluginInstalled() const override;
    bool isPluginDisabled() const override;
    std::vector<std::string> enablePlugin() const override;
    void refreshIfInstalled() const override;
    void reconcile() const override;
    std::optional<HookRun> lastHookRun() const override;

    std::optional<TranscriptInfo> transcriptInfo(const std::string& path) const override;
    bool isTranscript(const std::string& path) const override;
    std::optional<std::string> relocatedTranscript(const std::string& sessionID) const override;
    std::optional<std::string> conversationID(const std::string& transcriptPath) const override;
    std::optional<std::string> resumeCommand(const std::string& conversationID) const override;

    // Locations.
    static Path mainRoot(); // "~/.claude", links not resolved
    // The main root as roots() spells it, so a linked "~/.claude" is not
    // taken for a second root.
    static Path resolvedMainRoot();
    static Path pluginFolder(const Path& root) { return root / "skills" / "zorvik"; }
    static Path manifest(const Path& root) { return pluginFolder(root) / ".claude-plugin" / "plugin.json"; }
    static Path settingsFile(const Path& root) { return root / "settings.json"; }
    static Path legacyHeartbeat() { return mainRoot() / "session-status" / "plugin.json"; }
    static std::array<Path, 2> legacyScripts();

    // One root.
    static bool pluginInstalled(const Path& root);
    static std::optional<std::string> installedPluginVersion(const Path& root);
    static bool pluginNeedsInstall(const Path& root);
    // Copies the plugin's files and stamps the manifest. Throws InstallError.
    static void installPlugin(const Path& root);
    static bool pluginEnabled(const Path& root);
    // Switches the plugin on in the root's settings. Throws InstallError.
    static void enablePlugin(const Path& root);

    // The root's settings: the object and whether the file existed. Throws
    // InstallError when the file is not a JSON object, or is a link that
    // leads out of the root (Zorvik never rewrites a file there).
    struct Settings {
        nlohmann::json object;
        bool existed;
    };
    static Settings loadSettings(const Path& root);
    // Copies "settings.json" to "settings.json.<UTC time>.bak" with its mode;
    // a failure is ignored.
    static void backupIfExists(const Path& root);
    static void writeSettings(const Path& root, const nlohmann::json& settings);
    static void stripHooks(nlohmann::json& settings);
    static bool needsStrip(const nlohmann::json& settings);

    // Overall.
    static std::vector<Path> disabledRoots();
    static bool legacyScriptsExist();
    static void removeLegacyScripts();
    static std::vector<std::string> pluginProblems();
    static std::vector<std::string> leftoverProblems();
    static std::optional<std::string> staleHooksProblem(const std::optional<HookRun>& beat,
                                                        const std::string& appVersion,
                                                        std::optional<std::chrono::system_clock::time_point> carriedOverAt);
};

} // namespace zorvik
