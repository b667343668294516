/*
 * Builds the application's status reply and runs the update check that answers with it. The check
 * does not block: checkForUpdates starts it, and settle looks again from Qt timers, so the event
 * loop keeps running until the updater leaves the checking phase or the deadline passes. Both ways
 * end in the same status object, with a note added if the check is still going.
 */
#include "control/ControlAppState.h"
#include "control/ControlCommands.h"

#include "catalog/AppConfig.h"
#include "catalog/AppVariant.h"
#include "platform/AppVersion.h"
#include "platform/InternetDate.h"

#include <QCoreApplication>
#include <QTimer>

#include <ctime>
#include <memory>

namespace zorvik::ControlCommands {

using json = nlohmann::json;

// The switch has no default, so compilers can warn when a new phase lacks a name. The return after
// it covers values outside the enumerators.
std::string phaseName(const ControlUpdateState& update) {
    switch (update.phase) {
    case ControlUpdatePhase::idle: return "idle";
    case ControlUpdatePhase::checking: return "checking";
    case ControlUpdatePhase::available: return "available";
    case ControlUpdatePhase::downloading: return "downloading";
    case ControlUpdatePhase::ready: return "staged";
    case ControlUpdatePhase::heldPaused: return "held: paused";
    case ControlUpdatePhase::heldRolledBack: return "held: rolled back";
    case ControlUpdatePhase::failed: return "failed: " + update.failureMessage;
    case ControlUpdatePhase::upToDate: return "up to date";
    }
    return "idle";
}

json status(ControlStore& store) {
    AppConfig& config = store.config();
    ControlAppState& app = store.appState();
    // Taken once, so the update fields in the reply all come from the same snapshot.
    const ControlUpdateState update = app.updateState();

    json updateObject = {
        {"state", phaseName(update)},
        {"checkAutomatically", config.updatesCheckAutomatically()},
        {"installAutomatically", config.updatesInstallAutomatically()},
        {"withoutQuitting", config.updatesWithoutQuitting()},
        {"installsWithoutRestart", update.installsWithoutRestart},
        {"installsOnQuit", update.installsOnQuit},
        {"handoff", app.handoffRole()},
        {"note", "Zorvik installs a staged update without closing any session; it never restarts itself."},
    };
    if (update.availableVersion)
        updateObject["availableVersion"] = *update.availableVersion;
    if (update.stagedVersion)
        updateObject["stagedVersion"] = *update.stagedVersion;
    if (update.lastCheck)
        updateObject["lastCheck"] = InternetDate::formatUtcSeconds(*update.lastCheck);

    const ControlIntegrationHealth health = app.claudeIntegrationHealth();
    json claude = {{"state", health.state}};
    // Problems are listed only in the broken state; in other states the key is absent.
    if (health.state == "broken")
        claude["problems"] = health.problems;

    json o = {
        {"version", appVersion()},
        {"variant", std::string(AppVariants::name(AppVariants::current()))},
        {"sessions",
         {{"total", static_cast<std::int64_t>(store.sessions().size())},
          {"working", store.workingCount()},
          {"needsYou", store.waitingCount()},
          {"stuck", store.stuckCount()}}},
        {"update", std::move(updateObject)},
        {"claudeIntegration", std::move(claude)},
        {"canTypeIntoSessions", config.controlAllowInput()},
    };
    // Resource figures need both the setting switched on and a reading from the store; otherwise
    // the key is left out.
    if (config.showResourceBar()) {
        if (auto r = store.resources())
            o["resources"] = {{"cpuPercent", r->cpuPercent}, {"memoryMB", r->memoryMB}, {"processCount", r->processCount}};
    }
    return o;
}

namespace {

// The sentence in kStillChecking names this deadline in words, so the two must be changed
// together.
constexpr auto kSettleDeadline = std::chrono::seconds(10);
constexpr int kSettleStepMs = 250;
constexpr const char* kStillChecking = "Still checking after 10s \u2014 ask zorvik_status again.";

// Looks at the updater every quarter second until it has stopped checking
// or the deadline has passed, then answers with the status. The store is
// held weakly across the turns.
void settle(const std::weak_ptr<ControlStore>& weakStore, std::chrono::steady_clock::time_point deadline,
            const Done& done) {
    // Locked afresh on each turn, which keeps the store alive for this turn only. Between turns
    // the pending timer does not prolong its life.
    std::shared_ptr<ControlStore> store = weakStore.lock();
    if (!store)
        throw startingUp();
    const bool checking = store->appState().updateState().phase == ControlUpdatePhase::checking;
    if (checking && std::chrono::steady_clock::now() < deadline) {
        // Captured by value because this call has returned by the time the timer fires. The
        // deadline is handed on unchanged, so repeated turns do not extend the wait.
        QTimer::singleShot(kSettleStepMs, QCoreApplication::instance(), [weakStore, deadline, done] {
            done.turn([&] { settle(weakStore, deadline, done); });
        });
        return;
    }
    json o = status(*store);
    // Set at the top level of the reply, apart from the fixed note inside "update".
    if (checking)
        o["note"] = kStillChecking;
    done(std::move(o));
}

} // namespace

void checkForUpdates(ControlStore& store, const Done& done) {
    store.appState().checkForUpdates();
    // A steady clock keeps the wait the same length when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + kSettleDeadline;
    const bool checking = store.appState().updateState().phase == ControlUpdatePhase::checking;
    // Comes back empty when no shared_ptr owns the store, and expired() then reports true.
    std::weak_ptr<ControlStore> weak = store.weak_from_this();
    // A store nobody shares cannot be held across turns: answer now.
    if (checking && !weak.expired()) {
        // The first look is scheduled only if the updater is still checking right after the start;
        // a check that has already ended is answered at once.
        QTimer::singleShot(kSettleStepMs, QCoreApplication::instance(),
                           [weak, deadline, done] { done.turn([&] { settle(weak, deadline, done); }); });
        return;
    }
    json o = status(store);
    if (checking)
        o["note"] = kStillChecking;
    done(std::move(o));
}

} // namespace zorvik::ControlCommands
