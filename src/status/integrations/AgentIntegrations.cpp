#include "status/integrations/AgentIntegrations.h"

#include "status/integrations/AgentTranscriptRegistry.h"
#include "catalog/AgentReconcileHooks.h"
#include "catalog/InstalledAgents.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "status/StatusFolder.h"
#include "status/integrations/AntigravityIntegration.h"
#include "status/integrations/ClaudeIntegration.h"
#include "status/integrations/CodexIntegration.h"
#include "status/integrations/ReconcileGate.h"

#include <atomic>
#include <thread>

namespace zorvik::AgentIntegrations {

namespace {

ReconcileGate& gate() {
    static auto* g = new ReconcileGate();
    return *g;
}

SerialQueue& reconcileQueue() {
    // Lives for the whole process; a reconcile under way at exit is simply cut off.
    static auto* q = new SerialQueue("com.zorvik.agentintegrations.reconcile");
    return *q;
}

// Nanoseconds since 1970, 0 for none.
std::atomic<long long> carriedOverNs{0};

void runReconcile() {
    for (const AgentIntegration* integration : all()) {
        try {
            integration->reconcile();
        } catch (...) {
            // One integration's failure never stops the others.
        }
    }
    StatusFolder::sweepLegacy();
    StatusFolder::sweepOrphans();
}

// Brings every installed plugin's files up to date on the reconcile
// worker: each integration compares what is installed with the bundle and
// writes only the files that differ, so current files are only read.
void refreshInBackground() {
    reconcileQueue().async([] {
        for (const AgentIntegration* i : all()) {
            try {
                i->refreshIfInstalled();
            } catch (...) {
                // One integration's failure never stops the others.
            }
        }
    });
}

// The main thread never waits for the login shell, nor starts it: the
// launch does, after the window's first frame.
std::optional<std::set<AgentKind>> installedAgents() {
    if (MainQueue::isMainThread())
        return InstalledAgents::installedIfFound();
    auto known = InstalledAgents::installedIfKnown();
    if (known)
        return known;
    const auto deadline = std::chrono::steady_clock::now() + InstalledAgents::probeLimit + std::chrono::seconds(1);
    while (!known && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        known = InstalledAgents::installedIfKnown();
    }
    return known;
}

} // namespace

const std::vector<const AgentIntegration*>& all() {
    // The integrations hold no state: the registry owns one of each. Never
    // destroyed, like the reconcile queue that walks them at exit.
    static const auto* list = new std::vector<const AgentIntegration*>{
        new ClaudeIntegration, new CodexIntegration, new AntigravityIntegration};
    return *list;
}

const AgentIntegration* integration(AgentKind kind) {
    for (const AgentIntegration* i : all())
        if (toString(i->kind()) == toString(kind))
            return i;
    return nullptr;
}

std::vector<const AgentIntegration*> relevant() {
    const auto installed = installedAgents().value_or(std::set<AgentKind>{});
    std::vector<const AgentIntegration*> out;
    for (const AgentIntegration* i : all())
        if (installed.count(i->kind()) || i->isPluginInstalled())
            out.push_back(i);
    return out;
}

std::vector<AgentKind> needingSetup(const std::vector<const AgentIntegration*>& integrations) {
    std::vector<AgentKind> out;
    for (const AgentIntegration* i : integrations) {
        if (!i)
            continue;
        if (i->isPluginInstalled() && !i->isPluginDisabled())
            return {};
        out.push_back(i->kind());
    }
    return out;
}

void reconcileInBackground() {
    if (!gate().admit(std::chrono::system_clock::now()))
        return;
    reconcileQueue().async(runReconcile);
}

void forceNextReconcile() { gate().clear(); }

void waitForReconcile() {
    reconcileQueue().sync([] {});
}

std::optional<std::chrono::system_clock::time_point> sessionsCarriedOverAt() {
    const long long ns = carriedOverNs.load();
    if (ns == 0)
        return std::nullopt;
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

void setSessionsCarriedOverAt(std::optional<std::chrono::system_clock::time_point> at) {
    using namespace std::chrono;
    carriedOverNs.store(at ? duration_cast<nanoseconds>(at->time_since_epoch()).count() : 0);
}

void liveUpdateCommitted() {
    setSessionsCarriedOverAt(std::chrono::system_clock::now());
    refreshInBackground();
    forceNextReconcile();
    reconcileInBackground();
}

std::optional<std::string> staleHookVersion(const std::optional<HookRun>& beat, const std::string& appVersion,
                                            std::optional<std::chrono::system_clock::time_point> carriedOverAt) {
    if (!beat || beat->version == appVersion)
        return std::nullopt;
    // A beat from before the carry-over says nothing about the sessions now open.
    if (carriedOverAt && beat->at < *carriedOverAt)
        return std::nullopt;
    return beat->version;
}

void connectLayers() {
    AgentReconcileHooks::install({forceNextReconcile, reconcileInBackground});
    std::vector<AgentTranscriptRecogniser> recognisers;
    for (const AgentIntegration* i : all())
        recognisers.push_back({i->kind(), [i](const std::string& p) { return i->isTranscript(p); },
                               [i](const std::string& p) { return i->conversationID(p); }});
    AgentTranscriptRegistry::install(std::move(recognisers));
}

void refreshAfterLaunch() {
    // Ahead of the reconcile's first pass: a launch never waits for the
    // plugins' files, nor touches them on the main thread.
    refreshInBackground();
    reconcileInBackground();
}

} // namespace zorvik::AgentIntegrations
