#include "models/StoreTerminals.h"

#include "models/SessionStore.h"
#include "platform/MainQueue.h"

namespace zorvik {

Session* StoreTerminals::focusedTerminalSession() const {
    if (store_.window().quickTerminalFocused())
        if (Session* quick = store_.quickTerminals().current())
            return quick;
    const auto& focused = store_.focusedSessionID();
    return focused ? store_.session(*focused) : nullptr;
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
    if (!store_.focusedSessionID())
        return;
    const std::string id = *store_.focusedSessionID();
    SessionStore* store = &store_;
    MainQueue::post(store, [store, id] {
        if (Session* s = store->session(id))
            s->terminal().focusInWindow();
    });
}

void StoreTerminals::clearAllScrollback() const {
    for (const auto& s : store_.sessions())
        s->terminal().clearScrollback();
    for (const auto& [owner, quick] : store_.quickTerminals().all())
        quick->terminal().clearScrollback();
}

std::vector<pid_t> StoreTerminals::shellPids() const {
    std::vector<pid_t> out;
    auto take = [&](const Session& s) {
        pid_t pid = s.terminal().shellPid();
        if (pid > 1)
            out.push_back(pid);
    };
    for (const auto& s : store_.sessions())
        take(*s);
    for (const auto& [owner, s] : store_.quickTerminals().all())
        take(*s);
    return out;
}

} // namespace zorvik
