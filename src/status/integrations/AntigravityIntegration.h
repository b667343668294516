#pragma once

#include "status/integrations/AgentIntegration.h"

#include <filesystem>

namespace zorvik {

// Antigravity's integration: copies the status plugin straight into
// "~/.gemini/config/plugins/zorvik", stamps it with the application's
// version, switches it on through `agy plugin enable zorvik`, judges and
// quietly repairs it, and knows Antigravity's transcripts ("~/.gemini/
// antigravity-cli/brain/<id>/.system_generated/logs/transcript_full.jsonl"),
// conversation ids and resume command.
class AntigravityIntegration final : public AgentIntegration {
public:
    // "~/.gemini/antigravity-cli/brain".
    static Path brainFolder();
    static Path pluginFolder();                                     // "~/.gemini/config/plugins/zorvik"
    static Path manifestPath() { return pluginFolder() / "plugin.json"; }
    static Path configFile();                                       // "~/.gemini/config/config.json"
    // The plugin's files, relative to the plugin folder, in copy order.
    static const std::vector<std::string>& payloadFiles();

    // The stamped "version" of the manifest.
    static std::optional<std::string> installedVersion();
    // Off only when config.json holds false at plugins → zorvik → enabled.
    static bool pluginEnabled();
    static bool needsInstall();
    // The `agy` the login shell finds; blocks on first use.
    static std::optional<std::string> executable();
    static void forgetExecutable();

    AgentKind kind() const override { return AgentKind::antigravity; }
    std::string install() const override;
    IntegrationHealth health() const override;
    bool isPluginInstalled() const override;
    bool isPluginDisabled() const override { return isPluginInstalled() && !pluginEnabled(); }
    std::vector<std::string> enablePlugin() const override;
    void refreshIfInstalled() const override;

    std::optional<TranscriptInfo> transcriptInfo(const std::string& path) const override;
    bool isTranscript(const std::string& path) const override;
    std::optional<std::string> relocatedTranscript(const std::string& sessionID) const override;
    std::optional<std::string> conversationID(const std::string& transcriptPath) const override;
    std::optional<std::string> resumeCommand(const std::string& conversationID) const override;
};

} // namespace zorvik
