#pragma once

#include "catalog/AppVariant.h"
#include "catalog/HandoffRole.h"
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
// a live update from the handoff, and keeps what the banner shows of one;
// live updates are started by handoff/LiveUpdateStarter, which it hands
// its staged copy and tells when the user asks for one.
// Everything runs on the main thread; at most one check or install runs at
// a time (`work`); verification runs on a thread of its own and is awaited
// without blocking.
class UpdateChecker final : public Updater {
    Q_OBJECT
public:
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
        // None: the running build's.
        std::optional<AppVariant> variant;

        // The running application's, with the process's feeds.
        static Services forRunningApp();
    };

    // `eligibility` none: still being decided; decide it with
    // `determineEligibility`. Until then the checker acts as a disabled
    // one, and a check the user asks for waits for the decision.
    UpdateChecker(Services services, std::optional<UpdateEligibility> eligibility);
    ~UpdateChecker() override;

    // Decides the eligibility of `bundle` off the main thread (it hashes
    // the whole bundle) and sets it once known; only the first decision
    // counts.
    void determineEligibility(UpdateEligibility::Bundle bundle);

    // Keeps the settings, takes up a staged copy, starts the six-hour timer
    // and a check 20 s from now. A disabled build does none of it.
    void configure(AppConfig* config);
    // Has the staged copy installed after the application ends (quit path),
    // unless it was rolled back here or the rollout's last verdict held it
    // back within the last six hours.
    void installIfStaged();
    // The six-hour schedule of automatic checks is on.
    bool timerRunning() const { return timer_.held(); }

    // ---- a live update's outcome, as the starter passes it on ----
    // The new version took the sessions: no timer, no task, no staged copy,
    // no install at quit.
    void suspendForHandoff();
    // The sessions are back after a live update of `release`, which the
    // ledger now holds: the staged copy goes, `release` is held as rolled
    // back, and the schedule starts again.
    void resumeAfterRollback(const Appcast::Release& release);

    // ---- what the live update starter reads and writes ----
    // The staged copy of the `ready` release, when a live update may start
    // with it now, and whether installs are wanted (the user asked to
    // install, or installs are automatic).
    struct LiveCopy {
        std::filesystem::path app;
        Appcast::Release release;
        bool installWanted = false;
    };
    std::optional<LiveCopy> liveUpdateCopy() const;
    // A starter that can hand the sessions over is there (or no longer).
    void offerLiveUpdates(bool offered);
    void setHandingOver(bool handingOver);
    void showHandoffNotice(HandoffNotice notice);
    // The staged copy is given up (the rollout holds it back): removed,
    // and the phase becomes `next`.
    void dropStaged(UpdatePhase next);
    // Asks the rollout about `release` as the user's install request
    // stands now, keeps the verdict for the quit and hands it to `then`.
    // Dropping the fetch drops the answer.
    [[nodiscard]] FeedFetch askRollout(const Appcast::Release& release, std::function<void(RolloutVerdict)> then);
    HandoffRole handoffRole() const;
    const Services& services() const { return services_; }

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
    // The user's update-now request: when a live update is possible, the
    // install counts as asked for and `liveUpdateAsked` starts it at once,
    // whatever the user is doing.
    void updateWithoutQuitting() override;

signals:
    // The user asked for a live update of the staged copy now.
    void liveUpdateAsked();

private:
    struct Work;
    enum class WorkKind { check, install };

    // The eligibility decided for this launch; only the first call counts.
    void setEligibility(const UpdateEligibility& eligibility);
    // The user asked to install, or installs are automatic.
    bool installWanted() const;
    // What asking the rollout needs.
    RolloutDecision::Context verdictContext();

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
    void askVerdict(const Appcast::Release& release, bool userInitiated,
                    std::function<void(RolloutVerdict)> then);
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

    bool liveUpdatesOffered_ = false;
    bool handingOver_ = false;
};

} // namespace zorvik
