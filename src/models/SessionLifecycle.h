#pragma once

#include "catalog/Profile.h"

#include <optional>
#include <string>

namespace zorvik {

class Session;
class SessionStore;

// How sessions begin and end: spawning (numbered, wired to the store,
// placed and focused), closing (asking first while something runs), and
// the quit (the question, then every shell ended). Owned by the store,
// whose model it changes; a change it makes is a change of the store. Main
// thread only.
class SessionLifecycle final {
public:
    explicit SessionLifecycle(SessionStore& store) : store_(store) {}
    SessionLifecycle(const SessionLifecycle&) = delete;
    SessionLifecycle& operator=(const SessionLifecycle&) = delete;

    // ---- spawning ----
    // A new session shown alone and focused; `group` puts it in that group
    // and expands it. None while a live update holds the sessions.
    Session* spawn(const std::optional<Profile>& profile = std::nullopt,
                   const std::optional<std::string>& group = std::nullopt);
    // Numbered, wired and appended; neither placed nor focused.
    Session* makeSession(const std::optional<Profile>& profile);
    // The session's start, end, notices and focus reach the store.
    void wireSession(Session& session);
    // A session running `command` in the default directory, with the
    // window reopened and brought forward.
    void spawnCommand(const std::string& command);

    // While a live update moves the sessions nothing is opened or closed:
    // the sentence that says so for `what` ("opened", "closed"), shown in
    // the window; none when sessions may change.
    std::optional<std::string> heldByHandoff(const std::string& what) const;

    // ---- closing ----
    // `claudeExited`: the agent's confirmed exit; `skipConfirm`: the control
    // interface or Close All. Neither asks; nor does the close that follows
    // the shell's own exit.
    void close(const std::string& sessionID, bool claudeExited = false, bool skipConfirm = false);
    void closeAll();

    // ---- the quit ----
    // Sessions whose shell, or whose quick terminal's shell, runs a program
    // of its own (a foreground command), and sessions an agent reports on.
    int sessionsRunningPrograms() const;
    // Before a quit the user asked for: when any session runs a program and
    // running sessions are confirmed on close, asks once, naming how many.
    // True when the quit may go on.
    bool confirmQuit();
    // At quit: ends every running shell and quick terminal and waits for them.
    void terminateAll();
    // At the application's end: save, then end every session (once, and
    // only in the process that holds the sessions).
    void applicationWillTerminate();

private:
    enum class CloseReason { user, control, claudeExited, shellExited };
    void closeSession(const std::string& sessionID, CloseReason reason);
    // The close may offer to close sessions on the agent's exit from now on.
    bool offerPossible(const Session& session) const;

    SessionStore& store_;
    bool quitHandled_ = false;
};

} // namespace zorvik
