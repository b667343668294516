#pragma once

#include "handoff/GivingHandoff.h"
#include "update/FeedRequest.h"
#include "update/RolloutDecision.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace zorvik {

class StoreHandoff;
class UpdateChecker;

// Starts live updates and judges their start: takes the update checker's
// staged copy (or, in the test builds, any bundle signed as this one is),
// asks the staged rollout once more, and hands the store's sessions to the
// giving side of the handoff. It starts one when the tick's judge
// (handoff/UpdateWithoutQuitting) finds it due, and at once when the user
// asks through the updater's face (`UpdateChecker::liveUpdateAsked`).
// A start that fails is said to whoever asked, and the tick does not try
// that version again in this process; one the rollout feed could not
// confirm waits for a later check. It also takes the outcome: the old
// version stepping aside stops the checker's schedule, a rollback is
// recorded in the ledger, reported at once and shown, and a commit is
// shown by the new version.
//
// What the banner shows of it (handing over, the notice) is kept by the
// checker, which this object writes. Main thread only; the checker, the
// giving side and the store outlive this object.
class LiveUpdateStarter final : public QObject {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;
    using Begin = std::function<void(GivingHandoff::Request, GivingHandoff::Completion)>;

    struct Parts {
        UpdateChecker& checker;
        // The application's giving side and the store whose sessions it
        // hands over. None: this build cannot update without quitting.
        GivingHandoff* giving = nullptr;
        StoreHandoff* store = nullptr;
        // Begins instead of the giving side (tests record the request).
        Begin begin;
    };

    explicit LiveUpdateStarter(Parts parts, QObject* parent = nullptr);
    ~LiveUpdateStarter() override;

    // The updater's half of an automatic live update, asked on the store's
    // housekeeping tick: whether one may start now for the staged copy, as
    // automatic installs are wanted and it was neither refused nor put off.
    bool liveUpdateDue();
    // Starts the automatic live update `liveUpdateDue` allowed.
    void startAutomaticLiveUpdate();
    // Hands every session to the bundle at `to` (test builds only), after
    // checking it is signed as this one is. None when it started; otherwise
    // the sentence saying why not, and nothing started.
    std::optional<std::string> handOverForTesting(const std::filesystem::path& to,
                                                  std::optional<HandoffTestFault> fault,
                                                  std::optional<double> trialSeconds);

    // ---- the live update's outcome ----
    // In the new version, after the commit (after the checker is configured),
    // with the version the sessions came from (empty when it did not say).
    void handoffCompleted(int sessions, const std::string& fromVersion, int screensNotWhole = 0);
    // In the old version, which took its sessions back (the giving side's
    // `rolledBack`).
    void handoffRolledBack(const HandoffRollbackReport& report);

    // The checker's clock.
    Time now() const;
    // Versions whose live update could not start in this process: the
    // tick never tries them again.
    const std::set<std::string>& handoffUnavailable() const { return unavailable_; }
    // The last automatic start the rollout feed could not confirm.
    const std::optional<HandoffDeferral>& handoffDeferred() const { return deferred_; }

private:
    bool canBegin() const;
    void start(bool userInitiated);
    void judged(GivingHandoff::Request request, bool userInitiated, RolloutVerdict verdict);
    void begin(GivingHandoff::Request request, bool userInitiated, bool forTesting);

    UpdateChecker& checker_;
    QPointer<GivingHandoff> giving_;
    QPointer<StoreHandoff> store_;
    Begin beginInstead_;
    std::set<std::string> unavailable_;
    std::optional<HandoffDeferral> deferred_;
    // The rollout asked before a start; apart from the checker's own work,
    // which a check may hold meanwhile.
    FeedFetch verdict_;
};

} // namespace zorvik
