#pragma once

#include <sys/types.h>
#include <vector>

namespace zorvik {

class QuickTerminals;
class Session;
class SessionList;
class SessionTerminal;
class WindowState;

// The window's terminals: the one that has the keyboard, and every
// session's and quick terminal's at once. Owned by the store; works over
// the sessions, their quick terminals and the window state. Main thread
// only.
class StoreTerminals {
public:
    // Every reference outlives this object.
    StoreTerminals(SessionList& sessions, const QuickTerminals& quickTerminals, const WindowState& windowState)
        : sessions_(sessions), quickTerminals_(quickTerminals), windowState_(windowState) {}

    // The terminal that has the keyboard: the focused session's quick
    // terminal while it has it, else the focused session's own.
    Session* focusedTerminalSession() const;
    SessionTerminal* focusedTerminalView() const;
    void clearFocusedScrollback() const;
    // Gives the focused session's terminal the keyboard on the next turn.
    void refocusTerminal() const;
    void clearAllScrollback() const;
    // The running shells of all sessions and quick terminals.
    std::vector<pid_t> shellPids() const;

private:
    SessionList& sessions_;
    const QuickTerminals& quickTerminals_;
    const WindowState& windowState_;
};

} // namespace zorvik
