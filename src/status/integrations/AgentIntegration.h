#pragma once

#include "catalog/AgentKind.h"
#include "status/StatusSources.h"
#include "status/integrations/IntegrationHealth.h"
#include "status/transcripts/TranscriptInfo.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvik {

// Why an install or an enable failed, as one finished sentence that the
// caller shows unchanged. File-system failures are turned into sentences of
// the same kind, so nothing a user sees is a raw library message.
class InstallError : public std::runtime_error {
public:
    explicit InstallError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The newest heartbeat an agent's hook scripts wrote: the plugin version
// that ran, and when.
struct HookRun {
    std::string version;
    std::chrono::system_clock::time_point at;
    friend bool operator==(const HookRun&, const HookRun&) = default;
};

// One supported coding agent's integration. Implementations keep no state
// of their own, so one made anywhere acts as any other (the application's
// are AgentIntegrations::all()): every query reads the disk again, so any
// thread may call any operation, and files changing underneath are
// tolerated. Operations that block on files or outside programs must not
// run on the main thread unless a user's button waits for them.
class AgentIntegration : public AgentTranscriptSource {
public:
    // Where an integration's files are.
    using Path = std::filesystem::path;

    virtual AgentKind kind() const = 0;

    // Installs or re-installs the plugin everywhere it belongs; the result
    // tells the user what was done. Throws InstallError.
    virtual std::string install() const = 0;
    virtual IntegrationHealth health() const = 0;
    virtual bool isPluginInstalled() const = 0;
    virtual bool isPluginDisabled() const = 0;
    // Switches the plugin on wherever it is off; the places it changed.
    // Throws InstallError.
    virtual std::vector<std::string> enablePlugin() const = 0;
    // Re-copies an installed plugin; never reports failure.
    virtual void refreshIfInstalled() const = 0;
    // The quiet repair of the background reconcile; never reports failure.
    // By default refreshIfInstalled().
    virtual void reconcile() const { refreshIfInstalled(); }

    // By default the heartbeat the hooks write into the status folder under
    // the agent's name.
    virtual std::optional<HookRun> lastHookRun() const;
    // True when no hook run is known at or after `since`, or the plugin is
    // not installed.
    virtual bool hooksSilent(std::chrono::system_clock::time_point since) const;

    // From AgentTranscriptSource: transcriptInfo(path), relocatedTranscript(id),
    // isTranscript(path).
    virtual std::optional<std::string> conversationID(const std::string& transcriptPath) const = 0;
    // The shell command that reopens the conversation; none for an id that
    // is not valid, so nothing unchecked reaches a command line.
    virtual std::optional<std::string> resumeCommand(const std::string& conversationID) const = 0;
};

} // namespace zorvik
