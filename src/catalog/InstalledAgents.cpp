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
    // Waiting for any answer: the first probe's, or a later one's.
    std::vector<Waiter> waiters;
    // Waiting for a probe that starts after they asked.
    std::vector<Waiter> againWaiters;
    bool againQueued = false;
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

// One run of the probe on the worker queue. Those who asked for a fresh
// probe before it started are answered by it; who asks once it runs waits
// for the next.
void runProbe() {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(state().mutex);
        state().againQueued = false;
        waiters.swap(state().againWaiters);
    }
    const auto out = LoginShell::output(AgentKinds::probeCommand(), probeLimit);
    std::set<AgentKind> found = out ? AgentKinds::installedFromCommandOutput(*out) : std::set<AgentKind>{};
    {
        std::lock_guard lock(state().mutex);
        state().result = found;
        for (auto& w : state().waiters)
            waiters.push_back(std::move(w));
        state().waiters.clear();
    }
    for (auto& w : waiters)
        deliver(std::move(w), found);
}

// Deliberately never destroyed: quitting must not wait for a slow login
// shell.
SerialQueue& probeQueue() {
    static auto* queue = new SerialQueue("com.zorvik.agentkinds.probe");
    return *queue;
}

// Must hold the state's mutex.
void startLocked(ProbeState& s) {
    if (s.started)
        return;
    s.started = true;
    probeQueue().async(runProbe);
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

void probeAgain(QObject* context, std::function<void(const std::set<AgentKind>&)> fn) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.againWaiters.push_back(Waiter{QPointer<QObject>(context), context != nullptr, std::move(fn)});
    if (s.againQueued)
        return;
    s.againQueued = true;
    s.started = true;
    probeQueue().async(runProbe);
}

} // namespace zorvik::InstalledAgents
