#pragma once

#include "catalog/AgentKind.h"
#include "catalog/HandoffRole.h"
#include "catalog/PrivateFileQueue.h"
#include "models/StorePorts.h"
#include "models/HostIdentity.h"
#include "platform/GlobalHotKey.h"
#include "platform/Scheduler.h"
#include "status/Agents.h"
#include "terminal/SessionTerminal.h"

#include <functional>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class QObject;

namespace zorvik {

class StoreHandoff;

// The neighbours the store calls, among them the ports its parts are
// handed one by one. Each is set by the application; an unset one does
// nothing, or takes the stand-in its comment names.
struct StoreServices {
    // ---- the terminal host ----
    // Makes each session's terminal view. Unset: a terminal that runs
    // nothing (a store without a window).
    SessionTerminalFactory makeTerminal;
    // Who and where this machine is, for the sessions' folders and titles.
    // Unset: nobody, nowhere (see Session).
    HostIdentity host;

    // ---- the ports ----
    // The application implements them; unset: the quiet ones (no window,
    // no desktop, no summaries).
    std::shared_ptr<StoreWindowPort> window;
    std::shared_ptr<StoreNotificationPort> notifications;
    std::shared_ptr<StoreSummaryPort> summaries;
    // The clock and later runs on the main thread (toasts clearing, the
    // housekeeping tick, the probes' time limits). Unset: the system clock
    // and the event loop's timers.
    std::shared_ptr<Scheduler> scheduler;

    // ---- the agents ----
    // Live status, resume commands, set-up state and the background
    // reconcile. The application sets the real one; unset: agents that are
    // never watched, have no integration and resume with the built-in
    // commands.
    std::shared_ptr<Agents> agents;
    // The shell's foreground command line. Unset: read from /proc
    // (ForegroundCommand::of).
    std::function<std::optional<std::string>(pid_t shellPid)> foregroundCommand;
    // Asks the login shell again which agents are installed before a
    // session is said to lack its agent (SessionLifecycle::AgentProbe).
    // Unset: the agents the launch found stand.
    std::function<void(QObject* context, std::function<void(const std::set<AgentKind>&)> found)> probeInstalledAgents;

    // ---- the summon panel's hot key ----
    // The global hot key, calling `onFire` at each press; dropping it gives
    // the key up. Unset, or none made: no hot key.
    std::function<std::unique_ptr<GlobalHotKey>(GlobalHotKey::OnFire onFire)> makeGlobalHotKey;

    // ---- live handoff ----
    std::function<HandoffRole()> handoffRole; // unset: none
    // Launched to receive a live handoff: nothing is restored. The
    // sessions opened and closed during a live update's trial are announced
    // by the store's handoff part (StoreHandoff).
    bool receivingHandoff = false;
    // Asked on every housekeeping tick, whatever the role: the updater
    // starts a live update when one may and should start now. Unset:
    // nothing is asked.
    std::function<void(const StoreHandoff& handoff)> considerUpdatingWithoutQuitting;

    // ---- the disk ----
    // Writes state.json's bytes, throwing when the disk refuses them.
    // Unset: PrivateFile::write (tests pass one that fails).
    PrivateFileQueue::Writer writeStateFile;

    // ---- asking, with the stand-ins named above for unset neighbours ----
    HandoffRole role() const;
};

} // namespace zorvik
