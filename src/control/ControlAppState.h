#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class ControlStore;

// Where the update checker stands, as the status command reports it.
enum class ControlUpdatePhase {
    idle,
    checking,
    available,
    downloading,
    ready,
    heldPaused,
    heldRolledBack,
    failed,
    upToDate,
};

struct ControlUpdateState {
    ControlUpdatePhase phase = ControlUpdatePhase::idle;
    std::string failureMessage; // the updater's sentence for `failed`
    bool installsWithoutRestart = false;
    bool installsOnQuit = false;
    std::optional<std::string> availableVersion;
    std::optional<std::string> stagedVersion;
    std::optional<std::chrono::system_clock::time_point> lastCheck;
};

struct ControlIntegrationHealth {
    // "installed", "not installed", "broken"; "unknown" until the agent
    // integrations are wired in.
    std::string state = "unknown";
    std::vector<std::string> problems; // with "broken"
};

// The application-wide facts the status commands report besides the store:
// the updater, the live hand-over role and the Claude Code integration.
// The default answers what holds while none of those is wired in: an idle
// updater that never checks, the role "none", an integration of unknown
// health. Main thread only.
class ControlAppState {
public:
    virtual ~ControlAppState() = default;

    virtual ControlUpdateState updateState();
    // "none", "sending", "watching", "receiving" or "trial".
    virtual std::string handoffRole();
    virtual ControlIntegrationHealth claudeIntegrationHealth();
    // Starts a user-initiated check, or joins the one under way.
    virtual void checkForUpdates();
    // Starts a live hand-over of every session to the application at
    // `target`; none when it started, else the sentence that says why not.
    virtual std::optional<std::string> handOverForTesting(const std::string& target,
                                                          const std::optional<std::string>& fault,
                                                          std::optional<std::int64_t> trial, ControlStore& store);
};

} // namespace zorvik
