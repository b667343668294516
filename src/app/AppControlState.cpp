/*
 * Answers the control interface's questions about the running application by translating the
 * updater's, the handoff's and the Claude integration's own types into plain control types.
 * Nothing is cached here: each call reads the current state of the objects it asks. Where the
 * handoff state, the starter or the store is absent, the call falls back to the base class's
 * answer.
 */
#include "app/AppControlState.h"

#include "handoff/HandoffState.h"
#include "models/SessionStore.h"
#include "status/integrations/AgentIntegrations.h"
#include "handoff/LiveUpdateStarter.h"
#include "update/Updater.h"

namespace zorvik {

namespace {

ControlUpdatePhase controlPhase(const UpdatePhase& p) {
    using K = UpdatePhase::Kind;
    switch (p.kind) {
    case K::idle: return ControlUpdatePhase::idle;
    case K::checking: return ControlUpdatePhase::checking;
    case K::available: return ControlUpdatePhase::available;
    case K::downloading: return ControlUpdatePhase::downloading;
    case K::ready: return ControlUpdatePhase::ready;
    case K::held:
        // The one kind that splits in two: a hold for any reason but `paused` is reported as
        // rolled back, so a new HoldReason would be too until it gets a case here.
        return p.reason == HoldReason::paused ? ControlUpdatePhase::heldPaused : ControlUpdatePhase::heldRolledBack;
    case K::failed: return ControlUpdatePhase::failed;
    case K::upToDate: return ControlUpdatePhase::upToDate;
    }
    // Reached only by a kind outside the cases above; with no `default`, the compiler can warn
    // when a new kind is left out.
    return ControlUpdatePhase::idle;
}

} // namespace

AppControlState::AppControlState(SessionStore* store, std::weak_ptr<LiveUpdateStarter> liveUpdates,
                                 const HandoffState* handoff)
    : store_(store), liveUpdates_(std::move(liveUpdates)), handoff_(handoff) {}

std::string AppControlState::handoffRole() {
    return handoff_ ? std::string(rawValue(handoff_->role)) : ControlAppState::handoffRole();
}

ControlUpdateState AppControlState::updateState() {
    const Updater& u = Updater::current();
    // One copy of the phase, so that the kind and the message reported come from the same moment.
    const UpdatePhase p = u.phase();
    ControlUpdateState out;
    out.phase = controlPhase(p);
    out.failureMessage = p.message;
    out.installsWithoutRestart = u.canUpdateWithoutQuitting();
    out.installsOnQuit = u.willInstallOnQuit();
    // With no release on offer, `availableVersion` keeps its default.
    if (const auto r = u.offeredRelease())
        out.availableVersion = r->version;
    out.stagedVersion = u.stagedVersion();
    out.lastCheck = u.lastCheck();
    return out;
}

void AppControlState::checkForUpdates() { Updater::current().userCheck(); }

// The command has already checked the fault's name and the target's form;
// the control interface's store is a view of the application's one.
std::optional<std::string> AppControlState::handOverForTesting(const std::string& target,
                                                               const std::optional<std::string>& fault,
                                                               std::optional<std::int64_t> trial, ControlStore& store) {
    // The lock keeps the starter alive until the call below returns. `store_` turns null by itself
    // once the store is destroyed, so both are tested at each call.
    const auto starter = liveUpdates_.lock();
    if (!starter || !store_)
        return ControlAppState::handOverForTesting(target, fault, trial, store);
    std::optional<HandoffTestFault> injected;
    if (fault)
        injected = fromRawValue<HandoffTestFault>(*fault);
    // An absent trial stays empty rather than becoming zero; a given 30 is passed on as 30.0.
    std::optional<double> seconds;
    if (trial)
        seconds = static_cast<double>(*trial);
    return starter->handOverForTesting(target, injected, seconds);
}

// Reads the plugin files and settings afresh (a few small files); the
// probe for `node` is only read, never run here. The integration is the
// registry's.
ControlIntegrationHealth AppControlState::claudeIntegrationHealth() {
    ControlIntegrationHealth out;
    const AgentIntegration* claude = AgentIntegrations::integration(AgentKind::claude);
    // An integration missing from the registry reads the same to the caller as one that is not
    // installed.
    if (!claude) {
        out.state = "not installed";
        return out;
    }
    const IntegrationHealth health = claude->health();
    switch (health.kind()) {
    case IntegrationHealth::Case::installed: out.state = "installed"; break;
    case IntegrationHealth::Case::notInstalled: out.state = "not installed"; break;
    case IntegrationHealth::Case::broken:
        out.state = "broken";
        out.problems = health.problems();
        break;
    }
    return out;
}

} // namespace zorvik
