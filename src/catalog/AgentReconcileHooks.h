#pragma once

#include <functional>

namespace zorvik {

// How the settings ask the agent integrations, which sit above them, to
// reconcile their plug-ins after the user's Claude folders change. The
// integrations install the two actions at start-up; until then both do
// nothing.
namespace AgentReconcileHooks {

struct Actions {
    std::function<void()> forceNextReconcile;    // forget the last reconcile's time
    std::function<void()> reconcileInBackground; // returns at once
};

// Replaces both actions (an empty one does nothing). Any thread.
void install(Actions actions);

void forceNextReconcile();
void reconcileInBackground();

} // namespace AgentReconcileHooks
} // namespace zorvik
