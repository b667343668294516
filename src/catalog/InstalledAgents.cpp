#include "catalog/InstalledAgents.h"

#include "catalog/LoginShell.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"

#include <QObject>
#include <QPointer>

#include <mutex>
#include <vector>

namespace zorvik::InstalledAgents {
namespace {

struct Waiter {
    QPointer<QObject> context;
    bool hadContext;
    std::function<void(const std::set<AgentKind>&)> fn;
};

struct ProbeState {
    std::mutex mutex;
    bool started = false;
    std::optional<std::set<AgentKind>> result;
    std::vector<Waiter> waiters;
};

// Never destroyed, like the probe's queue: the probe may still finish
// while the process exits, and must not meet a destroyed state.
ProbeState& state() {
    static auto* s = new ProbeState;
    return *s;
}

void deliver(Waiter w, const std::set<AgentKind>& found) {
    // The context is checked on the main thread, where it lives.
    MainQueue::post([ctx = w.context, hadContext = w.hadContext, fn = std::move(w.fn), found] {
        if (hadContext && !ctx)
            return;
        fn(found);
    });
}

void runProbe() {
    const auto out = LoginShell::output(AgentKinds::probeCommand(), probeLimit);
    std::set<AgentKind> found = out ? AgentKinds::installedFromCommandOutput(*out) : std::set<AgentKind>{};
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(state().mutex);
        state().result = found;
        waiters.swap(state().waiters);
    }
    for (auto& w : waiters)
        deliver(std::move(w), found);
}

// Must hold the state's mutex.
void startLocked(ProbeState& s) {
    if (s.started)
        return;
    s.started = true;
    // Deliberately never destroyed: quitting must not wait for a slow
    // login shell.
    static auto* queue = new SerialQueue("com.zorvik.agentkinds.probe");
    queue->async(runProbe);
}

} // namespace

std::optional<std::set<AgentKind>> installedIfKnown() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    startLocked(s);
    return s.result;
}

std::optional<std::set<AgentKind>> installedIfFound() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.result;
}

void whenKnown(QObject* context, std::function<void(const std::set<AgentKind>&)> fn) {
    auto& s = state();
    Waiter w{QPointer<QObject>(context), context != nullptr, std::move(fn)};
    std::optional<std::set<AgentKind>> known;
    {
        std::lock_guard lock(s.mutex);
        startLocked(s);
        if (!s.result) {
            s.waiters.push_back(std::move(w));
            return;
        }
        known = s.result;
    }
    deliver(std::move(w), *known);
}

} // namespace zorvik::InstalledAgents
