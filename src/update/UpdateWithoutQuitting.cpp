// The update checker's side of a live update: whether one may start, its
// half of the automatic start, the user's update-now request, the start
// itself (the rollout asked once more, then the handoff begun) and the test
// builds' hand-over to any bundle signed as this one is. Main thread.
#include "update/UpdateChecker.h"

#include "catalog/AppConfig.h"
#include "platform/InfoPlist.h"
#include "platform/MainQueue.h"

namespace zorvik {

namespace {

constexpr const char* kRolloutUnreachable = "Zorvik couldn't reach the update server to check on it.";

} // namespace

HandoffRole UpdateChecker::handoffRole() const {
    return services_.handoffRole ? services_.handoffRole() : HandoffRole::none;
}

AppVariant UpdateChecker::variant() const { return services_.variant.value_or(AppVariants::current()); }

bool UpdateChecker::canUpdateWithoutQuitting() const {
    const bool wanted = !config_ || config_->updatesWithoutQuitting();
    return wanted && services_.beginHandoff && eligibility().kind == UpdateEligibility::Kind::eligible && staged_ &&
           !handingOver_ && handoffRole() == HandoffRole::none;
}

bool UpdateChecker::liveUpdateDue() {
    const Time t = now();
    if (laterUntil_ && !isLater(laterUntil_, t))
        setLaterUntil(std::nullopt);
    if (isLater(laterUntil_, t))
        return false;
    if (phase_.kind != UpdatePhase::Kind::ready || !phase_.release || !staged_ || !canUpdateWithoutQuitting())
        return false;
    if (!userRequestedInstall_ && !(config_ && config_->updatesInstallAutomatically()))
        return false;
    const Appcast::Release& release = *phase_.release;
    if (handoffUnavailable_.contains(release.version))
        return false;
    return RolloutDecision::mayAskRolloutAgain(handoffDeferred_, release.version, lastCheck_);
}

void UpdateChecker::startAutomaticLiveUpdate() {
    if (phase_.kind != UpdatePhase::Kind::ready || !phase_.release || !staged_ || !canUpdateWithoutQuitting())
        return;
    startHandoff(staged_->app, *phase_.release, /*userInitiated=*/false);
}

void UpdateChecker::updateWithoutQuitting() {
    if (phase_.kind != UpdatePhase::Kind::ready || !phase_.release || !staged_ || !canUpdateWithoutQuitting())
        return;
    userRequestedInstall_ = true;
    setLaterUntil(std::nullopt);
    startHandoff(staged_->app, *phase_.release, /*userInitiated=*/true);
}

// The rollout is asked once more with the user's flag as it stands now
// (the user's request has just set it; an automatic start has it only
// when the user asked to install earlier).
void UpdateChecker::startHandoff(const std::filesystem::path& staged, const Appcast::Release& release,
                                 bool userInitiated) {
    handingOver_ = true;
    emit changed();
    HandoffStart start{staged, release, std::nullopt, std::nullopt};
    handoffVerdict_ = RolloutDecision::rolloutVerdict(
        release, userRequestedInstall_, verdictContext(),
        [this, start = std::move(start), userInitiated](RolloutVerdict verdict, std::optional<RolloutRecord> kept) {
            if (kept)
                lastVerdict_ = std::move(kept);
            startedHandoffVerdict(start, userInitiated, verdict);
        });
}

void UpdateChecker::startedHandoffVerdict(const HandoffStart& start, bool userInitiated, RolloutVerdict verdict) {
    using K = RolloutVerdict::Kind;
    const Appcast::Release& release = start.release;
    switch (verdict.kind) {
    case K::proceed:
    case K::notYet:
        return beginHandoff(start, userInitiated, /*forTesting=*/false);
    case K::deferred:
        handingOver_ = false;
        handoffDeferred_ = HandoffDeferral{release.version, now()};
        if (userInitiated)
            handoffNotice_ = HandoffNotice::couldNotStart(release.version, kRolloutUnreachable);
        emit changed();
        return;
    case K::paused:
    case K::rolledBackHere:
        handingOver_ = false;
        staged_.reset();
        userRequestedInstall_ = false;
        discardStaged();
        emit changed();
        setPhase(userInitiated ? UpdatePhase::held(release, verdict.kind == K::paused ? HoldReason::paused
                                                                                     : HoldReason::rolledBack)
                               : UpdatePhase::upToDate());
        return;
    }
}

// A failed start leaves the staged copy and the `ready` phase: it can
// still be installed at quit or started by the user. Only the tick's
// later attempts at the same version are given up.
void UpdateChecker::beginHandoff(HandoffStart start, bool userInitiated, bool forTesting) {
    const std::string version = start.release.version;
    auto failed = [this, version, userInitiated, forTesting](const std::string& why) {
        handingOver_ = false;
        if (!forTesting)
            handoffUnavailable_.insert(version);
        if (userInitiated || forTesting)
            handoffNotice_ = HandoffNotice::couldNotStart(version, why);
        emit changed();
    };
    QPointer<UpdateChecker> self(this);
    services_.beginHandoff(start, [self, failed](std::optional<std::string> failure) {
        if (self && failure)
            failed(*failure);
    });
}

std::optional<std::string> UpdateChecker::handOverForTesting(const std::filesystem::path& to,
                                                             std::optional<HandoffTestFault> fault,
                                                             std::optional<double> trialSeconds) {
    if (variant() != AppVariant::test)
        return "only a test build can do this";
    if (handingOver_ || handoffRole() != HandoffRole::none)
        return "a handoff is already running";
    const auto version = InfoPlist::value(to, "CFBundleShortVersionString");
    if (!version)
        return "no app at " + to.string();
    if (!services_.beginHandoff || !services_.installer)
        return "This build can't hand its sessions over.";
    // Whatever bundle is named here gets every session: only one signed
    // as this one is.
    if (const auto different = UpdateInstaller::sameSigner(to, services_.installer->runningBundle))
        return different->description();

    HandoffStart start;
    start.staged = to;
    start.release.version = *version;
    start.release.url = QUrl::fromLocalFile(QString::fromStdString(to.string()));
    start.fault = fault;
    start.trialSeconds = trialSeconds;
    handingOver_ = true;
    emit changed();
    // The control command answers first; the handoff starts on the next
    // turn and reports like any other.
    MainQueue::post(this, [this, start = std::move(start)]() mutable {
        beginHandoff(std::move(start), /*userInitiated=*/true, /*forTesting=*/true);
    });
    return std::nullopt;
}

} // namespace zorvik
