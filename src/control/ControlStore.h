#pragma once

#include "models/SessionGroup.h"
#include "catalog/Profile.h"
#include "catalog/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

class AppConfig;
class ControlAppState;
class Session;

// The main window's latest totals over the sessions' process trees.
struct ControlResources {
    double cpuPercent = 0;
    double memoryMB = 0;
    std::int64_t processCount = 0;
};

// What the control commands ask of the session store, named as the store
// names its operations. The application wires the real store in behind
// it; tests use a double. Everything is called on the main thread.
class ControlStore : public std::enable_shared_from_this<ControlStore> {
public:
    virtual ~ControlStore() = default;

    virtual AppConfig& config() = 0;
    // The updater, hand-over and integration facts beside the store.
    virtual ControlAppState& appState() = 0;

    // ---- contents ----
    // Every session, in creation order.
    virtual std::vector<Session*> sessions() = 0;
    // The sessions in the user's sidebar order.
    virtual std::vector<Session*> displaySessions() = 0;
    virtual std::vector<SessionGroup> groups() = 0;
    virtual std::optional<std::string> focusedSessionID() = 0;
    virtual std::int64_t workingCount() = 0;
    virtual std::int64_t stuckCount() = 0;
    // Sessions that need the user, the focused one left out.
    virtual std::int64_t waitingCount() = 0;
    // None while no resource monitor runs.
    virtual std::optional<ControlResources> resources() = 0;

    // ---- the main window ----
    virtual bool primaryWindowVisible() = 0;
    // Shows the main window again (nothing when the shell set no hook).
    virtual void reopenWindow() = 0;

    // ---- sessions ----
    virtual Session* spawn(const std::optional<Profile>& profile, const std::optional<std::string>& group) = 0;
    virtual void focus(const std::string& sessionID) = 0;
    virtual void close(const std::string& sessionID, bool claudeExited, bool skipConfirm) = 0;
    virtual void assign(const std::string& sessionID, const std::optional<std::string>& groupID) = 0;
    virtual void toggleMute(const std::string& sessionID) = 0;
    // Saves the session list soon (several calls in one turn save once).
    virtual void persist() = 0;
    // Writes the saves scheduled so far (sessions and settings) now and
    // runs `then` once they have ended (at once, on a later turn of the
    // main thread, or on the thread that wrote them), with why one of them
    // did not reach the disk (none when all did, or when the request asked
    // for none); the server sends each reply from `then`, so an
    // acknowledged change survives the application being killed right
    // after, and a change that was not saved is not acknowledged.
    virtual void flushPendingSaves(std::function<void(const std::optional<std::string>& notSaved)> then) {
        then(std::nullopt);
    }
    // A toast in the main window.
    virtual void flash(const std::string& text) = 0;
    // Brings every live session up to date with the settings at once.
    virtual void applySettingsToAll() = 0;
    // The whole text of the session terminal's active buffer, scrollback
    // included, one line per row.
    virtual std::string terminalText(Session& session) = 0;
    // The command line of what runs in the foreground of the shell's
    // terminal, when something other than the shell does.
    virtual std::optional<std::string> foregroundCommand(std::int64_t shellPid) = 0;
    // The agent command that resumes the session's conversation, if any.
    virtual std::optional<std::string> resumeCommand(const Session& session) = 0;

    // ---- groups ----
    virtual std::string createGroup(const std::optional<std::string>& name,
                                    const std::optional<std::string>& initialMember) = 0;
    virtual void renameGroup(const std::string& groupID, const std::string& name) = 0;
    virtual void setGroupColor(const std::string& groupID, const std::optional<std::string>& hex) = 0;
    virtual void deleteGroup(const std::string& groupID) = 0;

    // ---- profiles ----
    virtual Uuid createProfile(const std::optional<std::string>& name, const std::string& cwd,
                               const std::optional<std::string>& command) = 0;
    virtual void deleteProfile(const Uuid& profileID) = 0;
};

} // namespace zorvik
