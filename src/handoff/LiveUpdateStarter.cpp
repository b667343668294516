/*
 * Starts live updates for the update checker and reports how they end. A start takes the checker's
 * staged copy, asks the rollout about it, and on a favourable verdict passes the request to the
 * giving side or to the function set in its place. The checker's handing-over flag is raised
 * before the rollout is asked and lowered on the paths where the start fails or the trial is
 * rolled back. Failed versions and the last deferral are remembered here, to hold back automatic
 * attempts. A test handoff skips the rollout and joins at `begin`.
 */
#include "handoff/LiveUpdateStarter.h"

#include "catalog/AppVariant.h"
#include "models/StoreHandoff.h"
#include "platform/InfoPlist.h"
#include "platform/MainQueue.h"
#include "telemetry/TelemetryClasses.h"
#include "telemetry/TelemetryEvent.h"
#include "update/RollbackLedger.h"
#include "update/RollbackReport.h"
#include "update/SemanticVersion.h"
#include "update/UpdateChecker.h"

namespace zorvik {

namespace {

constexpr const char* kRolloutUnreachable = "Zorvik couldn't reach the update server to check on it.";

} // namespace

LiveUpdateStarter::LiveUpdateStarter(Parts parts, QObject* parent)
    : QObject(parent), checker_(parts.checker), giving_(parts.giving), store_(parts.store),
      beginInstead_(std::move(parts.begin)) {
    // `canBegin` reads `beginInstead_` and `giving_`, both set by the initializer list. The
    // destructor withdraws the offer.
    checker_.offerLiveUpdates(canBegin());
    connect(&checker_, &UpdateChecker::liveUpdateAsked, this, [this] { start(/*userInitiated=*/true); });
    // Without a giving side there are no outcome signals to follow; starts can then only go
    // through `beginInstead_`.
    if (!giving_)
        return;
    // The new version took the sessions: no timer, no task, no staged
    // copy, no install at quit here.
    connect(giving_, &GivingHandoff::steppedAside, this, [this] { checker_.suspendForHandoff(); });
    connect(giving_, &GivingHandoff::rolledBack, this, &LiveUpdateStarter::handoffRolledBack);
}

LiveUpdateStarter::~LiveUpdateStarter() { checker_.offerLiveUpdates(false); }

bool LiveUpdateStarter::canBegin() const { return beginInstead_ || giving_; }

LiveUpdateStarter::Time LiveUpdateStarter::now() const { return checker_.now(); }

bool LiveUpdateStarter::liveUpdateDue() {
    const Time t = now();
    // A postponement that has run out is cleared here, so the checker doesn't go on holding a past
    // time.
    if (checker_.laterUntil() && !Updater::isLater(checker_.laterUntil(), t))
        checker_.setLaterUntil(std::nullopt);
    if (Updater::isLater(checker_.laterUntil(), t))
        return false;
    const auto copy = checker_.liveUpdateCopy();
    if (!copy || !copy->installWanted)
        return false;
    // Filled by `begin` when a start fails. Only this automatic path looks at it, so the user can
    // still try the same version again.
    if (unavailable_.contains(copy->release.version))
        return false;
    // `judged` stores the deferral with its time; it is weighed here against this version and the
    // checker's last check.
    return RolloutDecision::mayAskRolloutAgain(deferred_, copy->release.version, checker_.lastCheck());
}

void LiveUpdateStarter::startAutomaticLiveUpdate() { start(/*userInitiated=*/false); }

// The rollout is asked once more with the user's flag as it stands now
// (the user's request has just set it; an automatic start has it only
// when the user asked to install earlier).
void LiveUpdateStarter::start(bool userInitiated) {
    const auto copy = checker_.liveUpdateCopy();
    if (!copy)
        return;
    // Raised before the question goes out, so that `handOverForTesting` refuses while the verdict
    // is pending. Each way out without a handoff must lower it again.
    checker_.setHandingOver(true);
    GivingHandoff::Request request{copy->app, copy->release, std::nullopt, std::nullopt};
    // The callback holds its own copy of the request, so the verdict is applied to the release
    // that was asked about, even if the checker's staged copy has changed since.
    verdict_ = checker_.askRollout(copy->release,
                                   [this, request = std::move(request), userInitiated](RolloutVerdict verdict) {
                                       judged(request, userInitiated, verdict);
                                   });
}

void LiveUpdateStarter::judged(GivingHandoff::Request request, bool userInitiated, RolloutVerdict verdict) {
    using K = RolloutVerdict::Kind;
    const Appcast::Release release = request.release;
    switch (verdict.kind) {
    case K::proceed:
    // `notYet` doesn't hold a start back here: it goes on just as `proceed` does.
    case K::notYet:
        return begin(std::move(request), userInitiated, /*forTesting=*/false);
    case K::deferred:
        // Kept with its time for `liveUpdateDue`. The staged copy stays, and only a user who asked
        // is told; an automatic start ends silently.
        deferred_ = HandoffDeferral{release.version, now()};
        if (userInitiated)
            checker_.showHandoffNotice(HandoffNotice::couldNotStart(release.version, kRolloutUnreachable));
        checker_.setHandingOver(false);
        return;
    case K::paused:
    case K::rolledBackHere:
        checker_.setHandingOver(false);
        // The staged copy is given up in both cases. The user who asked sees why the version is
        // held; after an automatic start the phase is simply up to date.
        checker_.dropStaged(userInitiated ? UpdatePhase::held(release, verdict.kind == K::paused
                                                                           ? HoldReason::paused
                                                                           : HoldReason::rolledBack)
                                          : UpdatePhase::upToDate());
        return;
    }
}

// A failed start leaves the staged copy and the `ready` phase: it can
// still be installed at quit or started by the user. Only the tick's
// later attempts at the same version are given up.
void LiveUpdateStarter::begin(GivingHandoff::Request request, bool userInitiated, bool forTesting) {
    // Copied out because the request is moved away below, while `done` still needs the version.
    const std::string version = request.release.version;
    // The giving side may call back after this object is gone; the guarded pointer then reads null
    // and the result is dropped.
    QPointer<LiveUpdateStarter> self(this);
    auto done = [self, version, userInitiated, forTesting](std::optional<GivingHandoff::Failure> failure) {
        // No failure means the handoff has started, so the handing-over flag stays up until its
        // outcome.
        if (!self || !failure)
            return;
        // A failed test handoff doesn't count against the version, which stays open to automatic
        // starts.
        if (!forTesting)
            self->unavailable_.insert(version);
        if (userInitiated || forTesting)
            self->checker_.showHandoffNotice(HandoffNotice::couldNotStart(version, failure->description()));
        self->checker_.setHandingOver(false);
    };
    if (beginInstead_)
        return beginInstead_(std::move(request), std::move(done));
    // Goes through `done` like any failure, so that the flag is lowered and the user hears of it.
    if (!giving_)
        return done(GivingHandoff::Failure{GivingHandoff::Failure::Kind::busy, {}});
    giving_->begin(std::move(request), store_.data(), std::move(done));
}

// ---- the outcome ----

void LiveUpdateStarter::handoffCompleted(int sessions, const std::string& fromVersion, int screensNotWhole) {
    // Runs in the version that took over: `runningVersion` is the new one here and `fromVersion`
    // the one it replaced.
    const UpdateChecker::Services& services = checker_.services();
    if (services.record)
        services.record(TelemetryEvent::UpdateInstalled{false});
    checker_.setBannerDismissed(false);
    checker_.showHandoffNotice(HandoffNotice::updated(services.runningVersion, sessions, fromVersion, screensNotWhole));
}

// The version is not offered again here until the user allows it; the
// checker's schedule starts again.
void LiveUpdateStarter::handoffRolledBack(const HandoffRollbackReport& report) {
    const UpdateChecker::Services& services = checker_.services();
    const Appcast::Release& release = report.release;
    // The entry goes into the ledger before the checker resumes at the end, so the rollback is on
    // record by the time updates are looked at again.
    RollbackLedger::Entry entry;
    entry.version = release.version;
    entry.fromVersion = services.runningVersion;
    entry.reason = report.reason;
    // Whole seconds only, rounded down: 12:00:05.9 is stored as 12:00:05.
    entry.at = std::chrono::floor<std::chrono::seconds>(now());
    entry.reportURL = release.reportURL;
    RollbackLedger::record(entry, checker_.updatesFolder());
    // Worked out once, so that the telemetry event and the issue link give the same trial length.
    const TrialElapsed elapsed = trialElapsed(report.trialSeconds);
    // A version that doesn't parse, or no sender, skips only the telemetry; the notice and the
    // restart of the schedule below still happen.
    if (const auto v = SemanticVersion::parse(release.version); v && services.sendNow)
        services.sendNow(TelemetryEvent::UpdateRolledBack{report.reason, v->major, v->minor, v->patch, elapsed,
                                                          bucket(report.sessions), report.resumedAll,
                                                          report.bundleRestored},
                         "/rollback");
    checker_.setHandingOver(false);
    checker_.setBannerDismissed(false);
    checker_.showHandoffNotice(HandoffNotice::rolledBack(
        release.version, report.reason,
        RollbackReport::issueURL(release.reportURL, services.runningVersion, release.version, report.reason,
                                 elapsed, services.osVersion, services.architecture),
        report.outputLost));
    // Comes last, once the flag is down and the notice is set, so the checker resumes with the
    // handoff fully ended.
    checker_.resumeAfterRollback(release);
}

// Returns the reason for a refusal, or none once the handoff is scheduled. Nothing is changed
// until every check has passed; a failure after that reaches the user as a notice instead.
std::optional<std::string> LiveUpdateStarter::handOverForTesting(const std::filesystem::path& to,
                                                                 std::optional<HandoffTestFault> fault,
                                                                 std::optional<double> trialSeconds) {
    const UpdateChecker::Services& services = checker_.services();
    // A variant set in the services takes precedence over the build's own.
    if (services.variant.value_or(AppVariants::current()) != AppVariant::test)
        return "only a test build can do this";
    // The flag covers a start still waiting for its verdict, the role a handoff in which this
    // process already has a part.
    if (checker_.handingOver() || checker_.handoffRole() != HandoffRole::none)
        return "a handoff is already running";
    const auto version = InfoPlist::value(to, "CFBundleShortVersionString");
    if (!version)
        return "no app at " + to.string();
    if (!canBegin() || !services.installer)
        return "This build can't hand its sessions over.";
    // Whatever bundle is named here gets every session: only one signed
    // as this one is.
    if (const auto different = UpdateInstaller::sameSigner(to, services.installer->runningBundle))
        return different->description();

    // No appcast lies behind this release, so only the version and a local file URL are filled in.
    GivingHandoff::Request request;
    request.staged = to;
    request.release.version = *version;
    request.release.url = QUrl::fromLocalFile(QString::fromStdString(to.string()));
    request.fault = fault;
    request.trialSeconds = trialSeconds;
    // Raised now rather than in the posted call, so that a second command arriving before that
    // turn is refused.
    checker_.setHandingOver(true);
    // The control command answers first; the handoff starts on the next
    // turn and reports like any other.
    MainQueue::post(this, [this, request = std::move(request)]() mutable {
        begin(std::move(request), /*userInitiated=*/true, /*forTesting=*/true);
    });
    return std::nullopt;
}

} // namespace zorvik
