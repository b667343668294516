#pragma once

#include <sys/types.h>
#include <vector>

namespace zorvik {

class Session;
class SessionStore;
class SessionTerminal;

// The window's terminals: the one that has the keyboard, and every
// session's and quick terminal's at once. Made over the store for each use;
// main thread only.
class StoreTerminals {
public:
    explicit StoreTerminals(SessionStore& store) : store_(store) {}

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
    SessionStore& store_;
};

} // namespace zorvik
