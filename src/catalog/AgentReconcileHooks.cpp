/*
 * Holds one mutex-guarded pair of callbacks for the whole process, looked up afresh on each call.
 */
#include "catalog/AgentReconcileHooks.h"

#include <mutex>

namespace zorvik::AgentReconcileHooks {

namespace {
struct Shared {
    std::mutex lock;
    Actions actions;
};
Shared& shared() {
    // Never deleted, so a call during static destruction still finds a live mutex.
    static Shared* s = new Shared();
    return *s;
}
// Copied out so an action never runs under the lock.
Actions current() {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    return s.actions;
}
} // namespace

void install(Actions actions) {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.actions = std::move(actions);
}

void forceNextReconcile() {
    // This copy stays callable if install replaces the actions meanwhile; calling an empty
    // std::function would throw.
    if (auto fn = current().forceNextReconcile)
        fn();
}

void reconcileInBackground() {
    if (auto fn = current().reconcileInBackground)
        fn();
}

} // namespace zorvik::AgentReconcileHooks
