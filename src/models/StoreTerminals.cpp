/*
 * Finds the terminal with the keyboard and acts on it, or goes through all sessions and then all
 * quick terminals. The focused view and the clearing of its scrollback build on one lookup, so
 * they agree on which terminal that is; refocusing looks only at the focused session's own
 * terminal.
 */
#include "models/StoreTerminals.h"

#include "models/QuickTerminals.h"
#include "models/Session.h"
#include "models/SessionList.h"
#include "models/WindowState.h"
#include "platform/MainQueue.h"

namespace zorvik {

Session* StoreTerminals::focusedTerminalSession() const {
    if (windowState_.quickTerminalFocused())
        if (Session* quick = quickTerminals_.current())
            return quick;
    const auto& focused = sessions_.focusedSessionID();
    return focused ? sessions_.session(*focused) : nullptr;
}

SessionTerminal* StoreTerminals::focusedTerminalView() const {
    Session* s = focusedTerminalSession();
    return s ? &s->terminal() : nullptr;
}

void StoreTerminals::clearFocusedScrollback() const {
    if (SessionTerminal* view = focusedTerminalView())
        view->clearScrollback();
}

void StoreTerminals::refocusTerminal() const {
    if (!sessions_.focusedSessionID())
        return;
    // The id is copied and looked up again when the posted call runs, because the session may be
    // closed by then; nothing happens in that case.
    const std::string id = *sessions_.focusedSessionID();
    SessionList* sessions = &sessions_;
    MainQueue::post(sessions, [sessions, id] {
        if (Session* s = sessions->session(id))
            s->terminal().focusInWindow();
    });
}

void StoreTerminals::clearAllScrollback() const {
    for (const auto& s : sessions_.sessions())
        s->terminal().clearScrollback();
    for (const auto& [owner, quick] : quickTerminals_.all())
        quick->terminal().clearScrollback();
}

std::vector<pid_t> StoreTerminals::shellPids() const {
    std::vector<pid_t> out;
    auto take = [&](const Session& s) {
        pid_t pid = s.terminal().shellPid();
        // 0 and below name no single process, and 1 is init, so neither can be a session's shell.
        if (pid > 1)
            out.push_back(pid);
    };
    for (const auto& s : sessions_.sessions())
        take(*s);
    for (const auto& [owner, s] : quickTerminals_.all())
        take(*s);
    return out;
}

} // namespace zorvik
