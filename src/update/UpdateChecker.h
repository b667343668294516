#pragma once

#include "catalog/AppVariant.h"
#include "catalog/HandoffRole.h"
#include "catalog/HandoffTestFault.h"
#include "update/FeedRequest.h"
#include "update/RolloutDecision.h"
#include "update/UpdateInstaller.h"
#include "update/Updater.h"
#include "platform/Scheduler.h"

#include <QPointer>
#include <QUrl>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class AppConfig;
class TransferThread;
class TelemetryEvent;

// The application's one update checker: looks at the update feed every
// six hours (the first time 20 s after it is configured) and when the user
// asks, lets the staged rollout decide, downloads, verifies and stages a
// newer release, takes up a copy an earlier run staged, and has the staged
// copy installed when the application quits. It also takes the outcome of
// a live update from the handoff, and starts one: when the live update's
// own judge (handoff/UpdateWithoutQuitting) finds the user away and the
// store losing nothing, at once when the user asks, and to any signed
// bundle of ours for the test builds' hand-over.
// Everything runs on the main thread; at most one check or install runs at
// a time (`work`); verification runs on a thread of its own and is awaited
// without blocking.
class UpdateChecker final : public Updater {
    Q_OBJECT
public:
    // What a live handoff is started with: the bundle to hand every session
    // to, the release it is, and for the test hand-over only a fault to
    // inject and a trial length. The sessions are the giving side's.
    struct HandoffStart {
        std::filesystem::path staged;
        Appcast::Release release;
        std::optional<HandoffTestFault> fault;
        std::optional<double> trialSeconds;
    };
    // Called once by the handoff when its start is over: none when the new
    // version was launched (the rest comes through the handoff's
    // callbacks below), else the sentence saying why it did not start.
    using HandoffBegun = std::function<void(std::optional<std::string> failure)>;

    // What the checker uses of the world; every part can be replaced.
    struct Services {
        std::shared_ptr<Scheduler> scheduler;      // the clock and the timers; empty: the event loop's
        // Where every transfer runs; empty: a thread of the checker's own,
        // made at the first transfer.
        std::shared_ptr<TransferThread> transfers;
        UpdateLimits limits;                       // the caps and deadlines of each body
        std::optional<QUrl> appcast;               // the update feed
        std::optional<QUrl> rollout;               // the rollout feed
        std::function<std::int64_t(std::optional<std::int64_t> configured)> bucket; // empty: the rollout's rule
        std::string runningVersion;                // "dev" when the bundle has none
        // The updates folder, the running bundle and its notary keys; none
        // when there is no updates folder.
        std::optional<UpdateInstaller::Options> installer;
        std::function<void(const TelemetryEvent&)> record;                        // empty: nothing recorded
        std::function<void(const TelemetryEvent&, std::string_view path)> sendNow; // empty: nothing sent
        std::function<HandoffRole()> handoffRole;  // empty: none
        std::function<void()> terminate;           // asks the application to quit
        std::function<bool(std::string_view minimum)> systemSatisfies; // empty: the running kernel
        std::string osVersion;                     // for the issue link
        std::string architecture;
        // Started by the install at quit; none: this process.
        std::optional<pid_t> installWaitsFor;
        // Starts a live handoff (asynchronous, main thread). Empty: this
        // build cannot update without quitting.
        std::function<void(const HandoffStart&, HandoffBegun)> beginHandoff;
        // None: the running build's.
        std::optional<AppVariant> variant;

        // The running application's, with the process's feeds.
        static Services forRunningApp();
    };

    // `eligibility` none: still being decided; decide it with
    // `setEligibility`. Until then the checker acts as a disabled one, and
    // a check the user asks for waits for the decision.
    UpdateChecker(Services services, std::optional<UpdateEligibility> eligibility);
    ~UpdateChecker() override;

    // The eligibility decided for this launch; only the first call counts.
    void setEligibility(const UpdateEligibility& eligibility);
    // Decides the eligibility of `bundle` off the main thread (it hashes
    // the whole bundle) and sets it once known.
    void determineEligibility(UpdateEligibility::Bundle bundle);

    // Keeps the settings, takes up a staged copy, starts the six-hour timer
    // and a check 20 s from now. A disabled build does none of it.
    void configure(AppConfig* config);
    // Has the staged copy installed after the application ends (quit path).
    void installIfStaged();
    // Whether the staged `version` may be installed at quit.
    bool quitMaySwap(const std::string& version) const;

    // ---- the live handoff's callbacks ----
    // The new version took the sessions: no timer, no task, no staged copy,
    // no install at quit.
    void suspendForHandoff();
    // In the new version, after the commit (after configure).
    void handoffCompleted(int sessions);
    // In the old version, which took its sessions back; `outputLost`
    // sessions may have lost output they printed meanwhile.
    void handoffRolledBack(const Appcast::Release& release, RollbackReason reason, double trialSeconds, int sessions,
                           bool resumedAll, bool bundleRestored, int outputLost = 0);

    // A download's progress report (0…1); changes nothing unless the phase
    // is still `downloading`.
    void reportProgress(double fraction);

    // ---- updating without quitting ----
    // The updater's half of an automatic live update, asked on the store's
    // housekeeping tick (handoff/UpdateWithoutQuitting adds the user's
    // half): whether one may start now for the staged copy, as automatic
    // installs are wanted and it was neither refused nor put off.
    bool liveUpdateDue();
    // Starts the automatic live update `liveUpdateDue` allowed.
    void startAutomaticLiveUpdate();
    // Hands every session to the bundle at `to` (test builds only), after
    // checking it is signed as this one is. None when it started; otherwise
    // the sentence saying why not, and nothing started.
    std::optional<std::string> handOverForTesting(const std::filesystem::path& to,
                                                  std::optional<HandoffTestFault> fault,
                                                  std::optional<double> trialSeconds);
    // Versions whose live update could not start in this process: the
    // tick never tries them again.
    const std::set<std::string>& handoffUnavailable() const { return handoffUnavailable_; }
    // The last automatic start the rollout feed could not confirm.
    const std::optional<HandoffDeferral>& handoffDeferred() const { return handoffDeferred_; }
    bool userRequestedInstall() const { return userRequestedInstall_; }

    // ---- Updater ----
    UpdatePhase phase() const override { return phase_; }
    std::optional<Time> lastCheck() const override { return lastCheck_; }
    bool showUpToDate() const override { return showUpToDate_; }
    bool handingOver() const override { return handingOver_; }
    std::optional<HandoffNotice> handoffNotice() const override { return handoffNotice_; }
    bool bannerDismissed() const override { return bannerDismissed_; }
    std::optional<Time> laterUntil() const override { return laterUntil_; }
    UpdateEligibility eligibility() const override;
    std::optional<std::string> stagedVersion() const override;
    bool willInstallOnQuit() const override;
    bool canUpdateWithoutQuitting() const override;
    std::optional<bool> updatesWithoutQuittingSetting() const override;
    std::optional<std::filesystem::path> updatesFolder() const override;
    Time now() const override;

    void setBannerDismissed(bool dismissed) override;
    void setLaterUntil(std::optional<Time> until) override;
    void clearHandoffNotice() override;

    void check(bool userInitiated) override;
    void install(const Appcast::Release& release) override;
    void installAndRelaunch() override;
    void allowAgain(const std::string& version) override;
    void openDownload(const Appcast::Release& release) override;
    // The user's update-now request: starts at once whenever a live update
    // is possible, whatever the user is doing.
    void updateWithoutQuitting() override;

    // Read by tests and the quit path.
    const std::optional<UpdateInstaller::Staged>& staged() const { return staged_; }
    bool working() const { return work_ != nullptr; }
    bool timerRunning() const { return timer_.held(); }
    bool swapScheduled() const { return swapScheduled_; }
    const std::optional<RolloutRecord>& lastVerdict() const { return lastVerdict_; }

private:
    struct Work;
    enum class WorkKind { check, install };

    void setPhase(UpdatePhase phase);
    void startWork(WorkKind kind, bool userInitiated);
    bool current(std::uint64_t id) const;
    void finishWork();
    void failWork(const std::string& sentence);
    void failWork(const UpdateError& error);
    void failWork(const FeedFailure& failure, FeedFailure::Subject subject);
    void cancelWork();

    void runCheck(bool userInitiated);
    void judge(const Appcast& feed, std::optional<Appcast::Release> prev, bool userInitiated);
    RolloutDecision::Context verdictContext();
    void askVerdict(const Appcast::Release& release, bool userInitiated,
                    std::function<void(RolloutVerdict)> then);
    void startHandoff(const std::filesystem::path& staged, const Appcast::Release& release, bool userInitiated);
    void startedHandoffVerdict(const HandoffStart& start, bool userInitiated, RolloutVerdict verdict);
    void beginHandoff(HandoffStart start, bool userInitiated, bool forTesting);
    HandoffRole handoffRole() const;
    AppVariant variant() const;
    void downloadAndStage(const Appcast::Release& release);
    void staged(const Appcast::Release& release, std::variant<UpdateInstaller::Staged, UpdateError> result);
    void reportUpToDate(bool userInitiated);
    void adoptStagedUpdate();
    void discardStaged();
    void record(const TelemetryEvent& event) const;
    std::optional<UpdateInstaller> installer() const;
    std::set<std::string> ledgerVersions() const;
    TransferThread& transfers();

    Services services_;
    std::optional<UpdateEligibility> eligibility_;
    bool userCheckPending_ = false;
    bool configurePending_ = false;
    QPointer<AppConfig> config_;

    UpdatePhase phase_;
    std::optional<Time> lastCheck_;
    std::optional<HandoffNotice> handoffNotice_;
    bool bannerDismissed_ = false;
    std::optional<Time> laterUntil_;
    bool showUpToDate_ = false;

    std::optional<UpdateInstaller::Staged> staged_;
    Scheduler::Ticket timer_;
    std::vector<Scheduler::Ticket> firstChecks_;
    Scheduler::Ticket upToDateDismissal_;
    Scheduler::Ticket eligibilityReading_;
    std::unique_ptr<Work> work_;
    std::uint64_t nextWork_ = 0;
    bool swapScheduled_ = false;
    bool relaunchAfterInstall_ = false;
    bool userRequestedInstall_ = false;
    std::optional<RolloutRecord> lastVerdict_;

    bool handingOver_ = false;
    std::set<std::string> handoffUnavailable_;
    std::optional<HandoffDeferral> handoffDeferred_;
    // The rollout asked before a start; apart from `work`, which a check
    // may hold meanwhile.
    FeedFetch handoffVerdict_;
};

} // namespace zorvik
