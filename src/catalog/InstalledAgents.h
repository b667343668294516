#pragma once

#include "catalog/AgentKind.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>

class QObject;

namespace zorvik::InstalledAgents {

// How long the login-shell probe may take before it counts as finding
// nothing.
inline constexpr std::chrono::seconds probeLimit{10};

// The agents installed on this machine, found by asking the user's login
// shell (`AgentKinds::probeCommand()`): once at the first call, and again
// whenever `probeAgain` is asked. The first call starts the probe on a
// worker queue, so no caller ever waits for the shell; until the probe has
// finished this gives none. A shell that fails, prints something other than
// UTF-8 or times out gives the empty set.
std::optional<std::set<AgentKind>> installedIfKnown();

// The installed set if the probe has finished; never starts it (a query
// made while the window draws its first frame leaves the login shell to
// the launch, which starts it after that frame).
std::optional<std::set<AgentKind>> installedIfFound();

// Runs `fn` on the main thread with the installed set once it is known
// (on a later turn when it already is), unless `context` is gone by then.
// Starts the probe when nobody has yet.
void whenKnown(QObject* context, std::function<void(const std::set<AgentKind>&)> fn);

// Asks the login shell again, on the probe's worker queue, so an agent
// installed since the last probe is found; then runs `fn` on the main
// thread with the new set (which every later reader gets too), unless
// `context` is gone by then. Callers that ask while a probe is waiting to
// start share it; one that asks while a probe runs gets the next one, since
// the running shell may have looked before the agent was installed.
void probeAgain(QObject* context, std::function<void(const std::set<AgentKind>&)> fn);

} // namespace zorvik::InstalledAgents
