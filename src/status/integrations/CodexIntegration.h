#pragma once

#include "status/integrations/AgentIntegration.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// Codex's integration. Zorvik writes the plugin into a local marketplace
// ("~/.zorvik/codex-marketplace") and asks `codex` to register it and
// install "zorvik@zorvik" from it; Codex keeps its own copy in its plugin
// cache, one folder per version. Codex runs only hooks it was told to
// trust, so installing also writes trust for the plugin's hooks into
// "config.toml", after checking that Codex's copy is exactly ours.
// Everything blocking (the login shell, `codex`) runs off the main thread
// and within a time limit.
class CodexIntegration final : public AgentIntegration {
public:
    static constexpr std::string_view pluginID = "zorvik@zorvik";

    // One hook as `codex app-server` lists it.
    struct HookEntry {
        std::string key;
        std::string hash; // "sha256:<hook>/sha256:<plugin files>"
        std::string pluginID;
        bool trusted = false;
        std::string sourcePath; // the hooks file it came from; empty when not given
        friend bool operator==(const HookEntry&, const HookEntry&) = default;
    };

    AgentKind kind() const override { return AgentKind::codex; }
    std::string install() const override;
    IntegrationHealth health() const override;
    bool isPluginInstalled() const override { return installedVersion().has_value(); }
    bool isPluginDisabled() const override;
    std::vector<std::string> enablePlugin() const override;
    // Re-installs an installed plugin that is out of date. It runs `codex`,
    // so from the main thread it hands itself to a worker and returns at once.
    void refreshIfInstalled() const override;

    std::optional<TranscriptInfo> transcriptInfo(const std::string& path) const override;
    bool isTranscript(const std::string& path) const override;
    std::optional<std::string> relocatedTranscript(const std::string& sessionID) const override;
    std::optional<std::string> conversationID(const std::string& transcriptPath) const override;
    std::optional<std::string> resumeCommand(const std::string& conversationID) const override;

    // Locations. The marketplace is always under the user's home, whatever
    // CODEX_HOME says.
    static Path home(); // CODEX_HOME ("~" expanded) when set and not empty, else "~/.codex"
    static Path configFile() { return home() / "config.toml"; }
    static Path marketplace();
    static Path marketplacePlugin() { return marketplace() / "plugins" / "zorvik"; }
    // "<home>/plugins/cache/zorvik/zorvik/<version>"; none for a version
    // that is not one plain folder name (empty, ".", "..", holding "/").
    static std::optional<Path> cacheDir(std::string_view version);

    // The cached version Codex runs: the application's own when its folder
    // is there, else the greatest by version order (0.10.0 after 0.9.0).
    static std::optional<std::string> installedVersion();
    // Version order: dot-separated parts, numbers compared as numbers.
    static bool versionBefore(std::string_view a, std::string_view b);
    // Off only when config.toml sets [plugins."zorvik@zorvik"] enabled = false.
    static bool pluginEnabled();
    static bool needsInstall();

    // The `codex` the login shell finds. Blocks on the first use.
    static std::optional<std::string> executable();
    // Looks for `codex` again on the next use (tests).
    static void forgetExecutable();

    // Runs `codex` with `args` and gives its output (none when it is not
    // UTF-8). With `input`, standard input stays open until `doneWhen` holds
    // for the output so far. At most 60 s. Throws InstallError; refuses to
    // run on the main thread.
    static std::optional<std::string> run(const std::vector<std::string>& args,
                                          std::optional<std::string> input = std::nullopt,
                                          std::function<bool(std::string_view)> doneWhen = {});

    // Copies the payload into the marketplace and stamps it. Throws.
    static void writeMarketplace();

    // Asks `codex app-server` for the hooks it knows. Throws InstallError.
    static std::vector<HookEntry> listHooks();
    // The hooks in the server's reply to request 1; empty when there is none.
    static std::vector<HookEntry> parseHookList(std::string_view output);
    // What trusting found: the plugin's hooks Codex listed, and how many of
    // them it reports trusted once the trust was written.
    struct Trust {
        int listed = 0;
        int trusted = 0;
        friend bool operator==(const Trust&, const Trust&) = default;
    };
    // Writes trust for the plugin's hooks into config.toml, replacing what
    // was there, once Codex's copy of the plugin proves to be ours. Throws
    // InstallError.
    static Trust trustHooks();

    // Blocks until a repair handed to the worker has finished (tests, quitting).
    static void waitForBackgroundRefresh();

    // The install's message for the user.
    static std::string installMessage(const std::optional<std::string>& version, int trusted);
    // What an install reports once it has looked at what Codex did: the
    // message, or InstallError saying what did not happen (no copy of this
    // version in Codex's cache, none of the plugin's hooks listed or
    // trusted). Some of them left untrusted are named after the message.
    static std::string verifiedInstallMessage(const std::optional<std::string>& installed, const Trust& trust);

private:
    static std::string installLocked();
};

} // namespace zorvik
