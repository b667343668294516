#pragma once

#include "models/HandoffRole.h"
#include "models/SessionNotification.h"
#include "models/SessionTerminal.h"
#include "models/catalog/AgentKind.h"
#include "models/catalog/StatusSnapshot.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class Session;
class SessionStore;
struct ClaudeExitReport;

// A modal question: message, informative text, buttons (the first is the
// default). The answer is the index of the button pressed; anything else
// (the window closed, -1) counts as the last button.
struct StoreAlert {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
};

// An agent conversation's end as the status watcher reports it.
struct ClaudeExitReport {
    std::string zorvikSession;
    std::string reason;
    double at = 0; // seconds since 1970
};

// The store's view of the status watcher: the application wires the real
// watcher in behind it (it lives above this library).
class StatusFeed {
public:
    using OnChange = std::function<void(const std::map<std::string, StatusSnapshot>&)>;
    using OnClaudeExit = std::function<void(const std::vector<ClaudeExitReport>&)>;
    virtual ~StatusFeed() = default;
    virtual void start() = 0;
    virtual void pollTranscripts() = 0;
    virtual void stop() = 0;
};

// What the set-up prompt asks of one agent's integration.
struct AgentIntegrationState {
    bool isPluginInstalled = false;
    std::optional<std::chrono::system_clock::time_point> lastHookRun;
    // A hook of the agent ran at or after the time given.
    std::function<bool(std::chrono::system_clock::time_point)> hooksSilent;
};

// The registered summon hot key; dropping it gives the key up.
class GlobalHotKey {
public:
    virtual ~GlobalHotKey() = default;
};

// The neighbours the store calls. Each is set by the application; an
// unset one does nothing, or takes the stand-in its comment names.
struct StoreServices {
    using Clock = std::chrono::system_clock;

    // ---- the terminal host ----
    // Makes each session's terminal view. Unset: a terminal that runs
    // nothing (a store without a window).
    SessionTerminalFactory makeTerminal;

    // ---- the window ----
    // A modal alert. Unset: a plain question box of the desktop.
    std::function<int(const StoreAlert&)> ask;
    // Brings the application and its main window to the front.
    std::function<void(const std::string& activationToken)> activateApplication;
    std::function<bool()> applicationActive; // unset: true
    std::function<bool()> primaryWindowVisible; // unset: true
    // Follows the theme: a light or a dark look for the whole interface.
    // Unset: the application's palette.
    std::function<void(bool light)> setLightAppearance;
    // Unset: the desktop clipboard.
    std::function<void(const std::string& text)> copyToClipboard;

    // ---- live agent status ----
    std::function<std::unique_ptr<StatusFeed>(StatusFeed::OnChange, StatusFeed::OnClaudeExit)> makeStatusFeed;
    // Summarizer.consider: summaries and shell probes, off the main thread.
    std::function<void(const std::vector<Session*>&, bool aiEnabled)> considerSummaries;
    // The shell's foreground command line. Unset: read from /proc.
    std::function<std::optional<std::string>(pid_t shellPid)> foregroundCommand;

    // ---- agent integrations ----
    // Unset: the built-in resume commands of the three agents.
    std::function<std::optional<std::string>(AgentKind, const std::string& conversationID)> resumeCommand;
    std::function<std::optional<AgentIntegrationState>(AgentKind)> integration;
    // Blocking; run off the main thread. Unset: none need setting up.
    std::function<std::vector<AgentKind>()> agentsNeedingSetup;
    std::function<void()> reconcileInBackground;

    // ---- notifications ----
    std::function<void(const SessionNotification&)> postNotification;
    std::function<void(const std::string& requestID)> withdrawNotification;
    std::function<void(int count)> setBadgeCount;
    std::function<void()> requestAttention;

    // ---- overlays, updater, live handoff ----
    // GlobalHotKey(onFire); unset: no hot key can be registered.
    std::function<std::unique_ptr<GlobalHotKey>(std::function<void()> onFire)> makeGlobalHotKey;
    // The summon panel: shown when closed, closed when shown.
    std::function<void()> toggleSummonPanel;
    std::function<void(SessionStore&)> considerUpdatingWithoutQuitting;
    std::function<HandoffRole()> handoffRole; // unset: none
    // Launched to receive a live handoff: nothing is restored.
    bool receivingHandoff = false;

    // ---- time ----
    std::function<Clock::time_point()> now; // unset: the system clock
    // Runs `fn` once on the main thread after `delay` (toasts clearing).
    // Unset: a single-shot Qt timer.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> later;
};

} // namespace zorvik
