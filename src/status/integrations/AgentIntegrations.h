#pragma once

#include "status/integrations/AgentIntegration.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// The registry of agent integrations and the background reconcile.
namespace AgentIntegrations {

// Claude Code, Codex, Antigravity: the order of every walk over the agents.
const std::vector<const AgentIntegration*>& all();
const AgentIntegration* integration(AgentKind kind);

// Finds an agent's integration: the registry's, or a test's stand-ins.
using Lookup = std::function<const AgentIntegration*(AgentKind)>;

// The integrations whose agent the login shell finds, or whose plugin is
// installed; read afresh each time. Off the main thread it waits (up to the
// probe's limit) for the one-time search for agent commands; on the main
// thread an unfinished search counts as finding nothing.
std::vector<const AgentIntegration*> relevant();

// The agents the set-up banner lists, from the given integrations in their
// order: none as soon as one has its plugin installed and on. Blocking:
// reads the agents' configuration files.
std::vector<AgentKind> needingSetup(const std::vector<const AgentIntegration*>& integrations);

// Returns at once. At most once per 30 s, queues on the serial reconcile
// worker: every integration's reconcile(), then the status directory's
// legacy and orphan sweeps.
void reconcileInBackground();
// The next reconcileInBackground() runs whatever the time (the user's Claude
// folders changed, a live update committed).
void forceNextReconcile();
// Blocks until every reconcile queued so far has finished (tests, quitting).
void waitForReconcile();

// When the sessions now open were carried over from the previous version by
// a live update; none in a normal launch. Main thread writes, any reads.
// Only tests set it back to none.
std::optional<std::chrono::system_clock::time_point> sessionsCarriedOverAt();
void setSessionsCarriedOverAt(std::optional<std::chrono::system_clock::time_point> at);

// What the receiving process does for the agents when it commits a live
// update: marks the sessions as carried over now, and queues the refresh of
// every installed plugin and a reconcile at once, both on the reconcile
// worker. Main thread; touches no file.
void liveUpdateCommitted();

// The heartbeat's plugin version when open sessions may still run older
// hooks than this application's; none when they cannot.
std::optional<std::string> staleHookVersion(const std::optional<HookRun>& beat, const std::string& appVersion,
                                            std::optional<std::chrono::system_clock::time_point> carriedOverAt);

// Connects the layers below to the integrations: the settings' reconcile
// requests and the sessions' transcript recognisers. Main thread, once at
// start-up, before the settings are loaded.
void connectLayers();
// Queues the refresh of every installed plugin and a reconcile, both on the
// reconcile worker (the reconcile asks the login shell which agents are
// installed). A launch calls it once its window has drawn its first frame;
// a process receiving a live update does not.
void refreshAfterLaunch();

} // namespace AgentIntegrations
} // namespace zorvik
