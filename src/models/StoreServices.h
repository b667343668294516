#pragma once

#include "catalog/HandoffRole.h"
#include "models/HandoffSessionRecord.h"
#include "models/SessionNotification.h"
#include "models/UnsavedInput.h"
#include "terminal/SessionTerminal.h"
#include "catalog/AgentKind.h"
#include "catalog/StatusSnapshot.h"
#include "platform/GlobalHotKey.h"
#include "status/Agents.h"

#include <QRect>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvik {

class MovableTerminal;
class Session;
class SessionStore;

// A modal question: message, informative text, buttons (the first is the
// default). The answer is the index of the button pressed; anything else
// (the window closed, -1) counts as the last button.
struct StoreAlert {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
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
    // A modal alert. Unset: no window to ask in, so the last button.
    std::function<int(const StoreAlert&)> ask;
    // Brings the application and its main window to the front.
    std::function<void(const std::string& activationToken)> activateApplication;
    std::function<bool()> applicationActive; // unset: true
    std::function<bool()> primaryWindowVisible; // unset: true
    // The main window's frame on the screen; none without a main window.
    // Unset: none.
    std::function<std::optional<QRect>()> primaryWindowFrame;
    // Follows the theme: a light or a dark look for the whole interface.
    // Unset: nothing follows it.
    std::function<void(bool light)> setLightAppearance;
    // Unset: nothing is copied.
    std::function<void(const std::string& text)> copyToClipboard;
    // What the application's windows hold that a live update now would
    // lose: a modal window or sheet, or a focused field with text. Unset:
    // nothing.
    std::function<std::optional<UnsavedInput>()> unsavedWindowInput;

    // ---- the agents ----
    // Live status, resume commands, set-up state and the background
    // reconcile. The application sets the real one; unset: agents that are
    // never watched, have no integration and resume with the built-in
    // commands.
    std::shared_ptr<Agents> agents;
    // Summarizer.consider: summaries and shell probes, off the main thread.
    std::function<void(const std::vector<Session*>&, bool aiEnabled)> considerSummaries;
    // The shell's foreground command line. Unset: read from /proc.
    std::function<std::optional<std::string>(pid_t shellPid)> foregroundCommand;

    // ---- notifications ----
    std::function<void(const SessionNotification&)> postNotification;
    std::function<void(const std::string& identifier)> withdrawNotification;
    std::function<void(int count)> setBadgeCount;
    // Answers to notifications reach the store while attached; a live
    // update detaches them while another process holds the sessions.
    std::function<void(bool attached)> attachNotificationResponses;
    std::function<void()> requestAttention;

    // ---- the summon panel ----
    // The global hot key, calling `onFire` at each press; dropping it gives
    // the key up. Unset, or none made: no hot key.
    std::function<std::unique_ptr<GlobalHotKey>(GlobalHotKey::OnFire onFire)> makeGlobalHotKey;
    // Shows the summon panel when it is closed, closes it when it is shown;
    // `press` is the hot key's, when it was the hot key.
    std::function<void(const HotKeyPress& press)> toggleSummonPanel;

    // ---- live handoff ----
    std::function<HandoffRole()> handoffRole; // unset: none
    // Launched to receive a live handoff: nothing is restored. The
    // sessions opened and closed during a live update's trial are announced
    // by the store's handoff part (StoreHandoff).
    bool receivingHandoff = false;
    // Asked on every housekeeping tick, whatever the role: the updater
    // starts a live update when one may and should start now. Unset:
    // nothing is asked.
    std::function<void(SessionStore& store)> considerUpdatingWithoutQuitting;

    // ---- time ----
    std::function<Clock::time_point()> now; // unset: the system clock
    // Runs `fn` once on the main thread after `delay` (toasts clearing).
    // Unset: a single-shot Qt timer.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> later;

    // ---- asking, with the stand-ins named above for unset neighbours ----
    // The index of the button pressed; -1 without a window to ask in.
    int askUser(const StoreAlert& alert) const;
    bool isApplicationActive() const;
    bool isPrimaryWindowVisible() const;
    // The shell's foreground command line (ForegroundCommand without a probe).
    std::optional<std::string> foregroundOf(pid_t shellPid) const;
    Clock::time_point currentTime() const;
    HandoffRole role() const;
};

} // namespace zorvik
