/*
 * Finds, downloads and stages updates, one task at a time, held in work_. A check goes from the
 * feed to judge(), which compares versions, asks the rollout for a verdict and ends in a phase or
 * goes on to downloadAndStage() within the same task. phase_ is what the banner shows and staged_
 * the copy waiting on disk; they change separately, so code that drops a copy must see to both.
 * Fetched results are matched to the task by its id. configure() and a user's check wait for the
 * eligibility and are replayed once it is known; installIfStaged() schedules the swap.
 */
#include "update/UpdateChecker.h"

#include "catalog/AppConfig.h"
#include "platform/AppVersion.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/OwnFile.h"
#include "telemetry/TelemetryEnvironment.h"
#include "telemetry/TelemetryEvent.h"
#include "update/CodeSignature.h"
#include "update/FeedAddresses.h"
#include "update/RollbackLedger.h"
#include "update/SemanticVersion.h"
#include "update/SystemVersion.h"

#include "update/TransferThread.h"
#include "update/UpdateLimits.h"


#include <nlohmann/json.hpp>

#include <QPointer>

#include <algorithm>

namespace zorvik {

namespace {

constexpr std::chrono::seconds kCheckInterval{21600};
constexpr std::chrono::seconds kFirstCheck{20};
constexpr std::chrono::seconds kMinimumGap{3600};
constexpr std::chrono::seconds kUpToDateShown{5};
// A staged copy's "release.json" holds one release of the feed, as a feed
// does.
constexpr std::size_t kMaxReleaseFileBytes = std::size_t(UpdateLimits{}.feed.maxBody);

// Only meaningful once holdsBack() is true: whatever is not paused comes out as rolledBack, so a
// `notYet` verdict passed in here would be mislabelled.
HoldReason holdReason(const RolloutVerdict& v) {
    return v.kind == RolloutVerdict::Kind::paused ? HoldReason::paused : HoldReason::rolledBack;
}

} // namespace

// The one check or install under way. Dropping it cancels whatever it
// waits for; a result that arrives for a task no longer current is passed
// over.
struct UpdateChecker::Work {
    std::uint64_t id = 0;
    WorkKind kind = WorkKind::check;
    // Can turn true while the work runs, when a user's check joins an automatic one; failWork()
    // reads it at the end.
    bool userInitiated = false;
    FeedFetch fetch;
    // The downloaded image's verifying and staging, off the main thread.
    Scheduler::Ticket staging;
    // What the banner showed when the work began: a quiet failure puts it back.
    UpdatePhase before;
};

UpdateChecker::Services UpdateChecker::Services::forRunningApp() {
    Services s;
    const auto& feeds = FeedAddresses::process();
    s.appcast = feeds.appcast;
    s.rollout = feeds.rollout;
    s.runningVersion = appVersion();
    const auto options = UpdateInstaller::forRunningApp();
    // Without options the installer stays empty: there is then no updates folder, adoption is
    // skipped and a download fails with a sentence of its own.
    if (const auto* o = std::get_if<UpdateInstaller::Options>(&options))
        s.installer = *o;
    const auto& env = TelemetryEnvironment::process();
    s.osVersion = env.osVersion;
    s.architecture = env.arch;
    return s;
}

UpdateChecker::UpdateChecker(Services services, std::optional<UpdateEligibility> eligibility)
    : services_(std::move(services)), eligibility_(std::move(eligibility)) {
    if (!services_.scheduler)
        services_.scheduler = Scheduler::eventLoop();
}

// The checker's own thread is made when the network is first needed:
// making its manager looks through the network plug-ins, which start-up
// does not wait for.
TransferThread& UpdateChecker::transfers() {
    if (!services_.transfers)
        services_.transfers = std::make_shared<TransferThread>();
    return *services_.transfers;
}

// The work goes first, while the members its callbacks use still exist; left to the member order,
// a part they need might go before it.
UpdateChecker::~UpdateChecker() { work_.reset(); }

void UpdateChecker::determineEligibility(UpdateEligibility::Bundle bundle) {
    eligibilityReading_ = services_.scheduler->offMain(
        [bundle = std::move(bundle)] { return UpdateEligibility::determine(bundle); },
        [this](const UpdateEligibility& eligibility) { setEligibility(eligibility); });
}

void UpdateChecker::setEligibility(const UpdateEligibility& eligibility) {
    if (eligibility_)
        return;
    eligibility_ = eligibility;
    emit changed();
    // configure() is replayed before the check: it may adopt a staged copy, and the check then
    // finds the phase `ready` and weighs that copy against the feed. Only a phase still
    // `checking`, the placeholder, goes back to idle; this also clears it when the build turns out
    // disabled and check() returns at once.
    if (configurePending_) {
        configurePending_ = false;
        configure(config_.data());
    }
    if (userCheckPending_) {
        userCheckPending_ = false;
        if (phase_.kind == UpdatePhase::Kind::checking)
            setPhase(UpdatePhase::idle());
        check(true);
    }
}

UpdateEligibility UpdateChecker::eligibility() const {
    return eligibility_ ? *eligibility_ : UpdateEligibility{UpdateEligibility::Kind::disabled, "Zorvik is still looking at this build."};
}

Updater::Time UpdateChecker::now() const { return services_.scheduler->now(); }

std::optional<UpdateInstaller> UpdateChecker::installer() const {
    if (!services_.installer)
        return std::nullopt;
    return UpdateInstaller(*services_.installer);
}

std::optional<std::filesystem::path> UpdateChecker::updatesFolder() const {
    if (!services_.installer)
        return std::nullopt;
    return services_.installer->updatesFolder;
}

std::set<std::string> UpdateChecker::ledgerVersions() const { return RollbackLedger::versions(updatesFolder()); }

void UpdateChecker::record(const TelemetryEvent& event) const {
    if (services_.record)
        services_.record(event);
}

void UpdateChecker::setPhase(UpdatePhase phase) {
    if (phase_ == phase)
        return;
    phase_ = std::move(phase);
    emit changed();
}

// ---- derived values ----

std::optional<std::string> UpdateChecker::stagedVersion() const {
    if (phase_.kind == UpdatePhase::Kind::ready && staged_ && phase_.release)
        return phase_.release->version;
    return std::nullopt;
}

bool UpdateChecker::installWanted() const {
    return userRequestedInstall_ || (config_ && config_->updatesInstallAutomatically());
}

// Looks at staged_, not at the phase: during a check the phase is `checking` and stagedVersion()
// is none, yet the copy is still there to install at quit.
bool UpdateChecker::willInstallOnQuit() const {
    return staged_ && eligibility().kind == UpdateEligibility::Kind::eligible && installWanted();
}

std::optional<bool> UpdateChecker::updatesWithoutQuittingSetting() const {
    if (!config_)
        return std::nullopt;
    return config_->updatesWithoutQuitting();
}

// ---- the banner's values ----

void UpdateChecker::setBannerDismissed(bool dismissed) {
    if (bannerDismissed_ == dismissed)
        return;
    bannerDismissed_ = dismissed;
    emit changed();
}

void UpdateChecker::setLaterUntil(std::optional<Time> until) {
    if (laterUntil_ == until)
        return;
    laterUntil_ = until;
    emit changed();
}

void UpdateChecker::clearHandoffNotice() {
    if (!handoffNotice_)
        return;
    handoffNotice_.reset();
    emit changed();
}

// ---- starting ----

void UpdateChecker::configure(AppConfig* config) {
    config_ = config;
    if (!eligibility_) {
        configurePending_ = true;
        return;
    }
    if (eligibility_->kind == UpdateEligibility::Kind::disabled)
        return;
    // Adopted before any check is scheduled, so the first one, 20 seconds on, already knows the
    // staged copy.
    adoptStagedUpdate();
    timer_ = services_.scheduler->every(kCheckInterval, [this] { check(false); });
    firstChecks_.push_back(services_.scheduler->after(kFirstCheck, [this] { check(false); }));
    emit changed();
}

// ---- the one task ----

void UpdateChecker::startWork(WorkKind kind, bool userInitiated) {
    work_ = std::make_unique<Work>();
    // A fresh id for each task lets current() turn away the results of one that was dropped or
    // replaced.
    work_->id = ++nextWork_;
    work_->kind = kind;
    work_->userInitiated = userInitiated;
    // Taken before the caller moves the phase to `checking` or `downloading`.
    work_->before = phase_;
}

bool UpdateChecker::current(std::uint64_t id) const { return work_ && work_->id == id; }

void UpdateChecker::finishWork() {
    if (!work_)
        return;
    // The fetch that delivered may still be on the stack: let it go later.
    // Its staging, if any, answers no more.
    work_->staging.cancel();
    // work_ is empty from here, so listeners of changed() see no task under way. The shared_ptr
    // makes the closure copyable, and the closure keeps the old task alive until the main queue
    // gets to it.
    auto done = std::move(work_);
    MainQueue::post([done = std::shared_ptr<Work>(std::move(done))] {});
    emit changed();
}

// A failed check shows its sentence only to the user who asked; an
// install always does. A quiet failure leaves the banner as the check found
// it: an earlier failure's sentence or an offered version stays.
void UpdateChecker::failWork(const std::string& message) {
    if (!work_)
        return;
    // Read, like `before`, ahead of finishWork(), which empties work_.
    const bool show = work_->kind == WorkKind::install || work_->userInitiated;
    UpdatePhase quiet = work_->before;
    // A `checking` or `downloading` phase has no task behind it once this one ends, so it cannot
    // be put back; an `available` one can.
    if (quiet.kind == UpdatePhase::Kind::checking || quiet.kind == UpdatePhase::Kind::downloading)
        quiet = UpdatePhase::idle();
    finishWork();
    setPhase(show ? UpdatePhase::failed(message) : std::move(quiet));
}

// The sentence quotes outside text briefly; the log has it whole.
void UpdateChecker::failWork(const UpdateError& error) {
    if (const std::string whole = error.detail(); whole != error.description())
        Log::write("update", whole);
    failWork(error.description());
}

// The transport's own words go to the log; the user reads ours.
void UpdateChecker::failWork(const FeedFailure& failure, FeedFailure::Subject subject) {
    Log::write("update", failure.sentence(subject) + " (" + failure.detail.toStdString() + ")");
    failWork(failure.sentence(subject));
}

void UpdateChecker::cancelWork() {
    if (!work_)
        return;
    const WorkKind kind = work_->kind;
    // Destroyed at once, not later as in finishWork(), so this must not be called from the task's
    // own callbacks. A cancelled check ends idle, while an install says that it was stopped.
    work_.reset();
    setPhase(kind == WorkKind::install ? UpdatePhase::failed("The update was stopped before it was staged.")
                                       : UpdatePhase::idle());
}

// ---- asking for a check ----

void UpdateChecker::check(bool userInitiated) {
    if (!eligibility_) {
        // Runs once the eligibility is known; until then it reads as a
        // check under way.
        if (userInitiated) {
            userCheckPending_ = true;
            setPhase(UpdatePhase::checking());
        }
        return;
    }
    if (eligibility_->kind == UpdateEligibility::Kind::disabled)
        return;
    if (userInitiated) {
        setLaterUntil(std::nullopt);
        // Joined, not repeated: the user who joins an automatic check is
        // told if it fails.
        if (work_) {
            work_->userInitiated = true;
            return;
        }
    } else {
        if (work_ || !config_ || !config_->updatesCheckAutomatically())
            return;
        // lastCheck_ is set by judge(), so only a feed that was read counts: 50 minutes after one,
        // an automatic check is skipped, but an unreachable feed does not hold the next check
        // back. A user's check ignores the gap.
        if (lastCheck_ && now() - *lastCheck_ < kMinimumGap)
            return;
    }
    startWork(WorkKind::check, userInitiated);
    runCheck(userInitiated);
}

void UpdateChecker::runCheck(bool userInitiated) {
    const std::uint64_t id = work_->id;
    // Taken before the phase turns to `checking`, which lets go of the release the staged copy
    // came from.
    std::optional<Appcast::Release> prev;
    if (phase_.kind == UpdatePhase::Kind::ready)
        prev = phase_.release;
    setPhase(UpdatePhase::checking());
    work_->fetch = Appcast::fetch(
        transfers(), services_.appcast,
        [this, id, prev, userInitiated](Appcast::Result result) {
            if (!current(id))
                return;
            if (auto* feed = std::get_if<Appcast>(&result))
                return judge(*feed, prev, userInitiated);
            if (auto* e = std::get_if<UpdateError>(&result))
                return failWork(*e);
            failWork(std::get<FeedFailure>(result), FeedFailure::Subject::feed);
        },
        services_.limits.feed);
}

FeedFetch UpdateChecker::askRollout(const Appcast::Release& release, std::function<void(RolloutVerdict)> then) {
    // Asks outside the one task: no work id is checked, and the caller holds the returned fetch.
    // An install the user requested counts as the user's own check, which the rollout's percentage
    // does not stop.
    return RolloutDecision::rolloutVerdict(
        release, userRequestedInstall_, verdictContext(),
        [this, then = std::move(then)](RolloutVerdict verdict, std::optional<RolloutRecord> kept) {
            if (kept)
                lastVerdict_ = std::move(kept);
            then(verdict);
        });
}

RolloutDecision::Context UpdateChecker::verdictContext() {
    RolloutDecision::Context context;
    context.transfers = &transfers();
    context.address = services_.rollout;
    context.limits = services_.limits.rollout;
    context.updatesFolder = updatesFolder();
    std::optional<std::int64_t> configured;
    if (config_)
        configured = config_->updateRolloutBucket();
    // The configured bucket is read when the context is made and captured by value; a bucket
    // function in the services takes precedence over the usual lookup.
    context.bucket = [bucket = services_.bucket, configured] {
        return bucket ? bucket(configured) : RolloutDecision::rolloutBucket(configured);
    };
    context.clock = services_.scheduler;
    // Set even when the services have no recorder: the event is then dropped in record() instead
    // of reaching the context's default, the telemetry client. It holds `this`, so the context
    // must not outlive the checker.
    context.record = [this](const TelemetryEvent& e) { record(e); };
    return context;
}

void UpdateChecker::askVerdict(const Appcast::Release& release, bool userInitiated,
                               std::function<void(RolloutVerdict)> then) {
    const std::uint64_t id = work_->id;
    work_->fetch = RolloutDecision::rolloutVerdict(
        release, userInitiated, verdictContext(),
        [this, id, then = std::move(then)](RolloutVerdict verdict, std::optional<RolloutRecord> kept) {
            // A late verdict leaves lastVerdict_ alone as well. A current one is stored before
            // `then` runs, because installIfStaged() consults it at quit.
            if (!current(id))
                return;
            if (kept)
                lastVerdict_ = std::move(kept);
            then(verdict);
        });
}

void UpdateChecker::judge(const Appcast& feed, std::optional<Appcast::Release> prev, bool user) {
    Appcast::Release offered = feed.latest;
    // Counted from here, whatever follows: even a bad version string or a held release starts the
    // minimum gap.
    lastCheck_ = now();
    // The strict form, because a staged copy's folder is named by its version and
    // adoptStagedUpdate() reads it back from there.
    const auto offeredVersion = SemanticVersion::parseFolderSafe(offered.version);
    if (!offeredVersion)
        return failWork(UpdateError(UpdateError::BadVersionString{offered.version}));
    // The release goes on under its short, clean name, which is what the
    // window, the menu and the control socket show; the blanks and build
    // metadata the feed put around it stay in the log only.
    if (std::string name = offeredVersion->description(); name != offered.version) {
        Log::write("update", "The feed's version \u201c" + offered.version + "\u201d is " + name + ".");
        offered.version = std::move(name);
    }
    const auto running = SemanticVersion::parse(services_.runningVersion);
    if (!running) {
        finishWork();
        setPhase(UpdatePhase::idle());
        return;
    }

    // The staged copy is not older than the offered release: keep it unless
    // the rollout now holds it back.
    const auto prevVersion = prev ? SemanticVersion::parse(prev->version) : std::nullopt;
    // With 1.5.0 staged, an offered 1.5.0 or 1.4.0 comes here and 1.6.0 goes on below. The verdict
    // is asked for the staged version, not for the offered one.
    if (prev && prevVersion && !(*prevVersion < *offeredVersion)) {
        askVerdict(*prev, user || userRequestedInstall_, [this, prev = *prev, user](RolloutVerdict verdict) {
            finishWork();
            // Only a paused or rolled back version costs the staged copy; `notYet` and `deferred`
            // leave it ready.
            if (!verdict.holdsBack())
                return setPhase(UpdatePhase::ready(prev));
            dropStaged(user ? UpdatePhase::held(prev, holdReason(verdict)) : UpdatePhase::upToDate());
        });
        return;
    }

    if (*running < *offeredVersion) {
        askVerdict(offered, user, [this, prev, offered, user](RolloutVerdict verdict) {
            if (verdict.kind == RolloutVerdict::Kind::proceed) {
                if (prev) {
                    staged_.reset();
                    discardStaged();
                }
                // A skipped version is passed over by automatic checks only; the user's own check
                // offers it again. same() lets a skipped "1.5.0+build.7" match 1.5.0.
                if (config_ && config_->updatesSkippedVersion() &&
                    SemanticVersion::same(*config_->updatesSkippedVersion(), offered.version) && !user) {
                    finishWork();
                    return setPhase(UpdatePhase::upToDate());
                }
                if (offered.minimumSystemVersion) {
                    const bool meets = services_.systemSatisfies
                                           ? services_.systemSatisfies(*offered.minimumSystemVersion)
                                           : SystemVersion::systemSatisfies(*offered.minimumSystemVersion);
                    if (!meets)
                        return failWork(UpdateError(UpdateError::RequiresNewerMacOS{*offered.minimumSystemVersion}));
                }
                record(TelemetryEvent::UpdateOffered{});
                // A new offer brings back a dismissed banner and ends a running up-to-date notice,
                // timer included, so that the two do not contradict each other.
                bannerDismissed_ = false;
                showUpToDate_ = false;
                upToDateDismissal_.cancel();
                // The download stays inside the check's task: its kind is still `check`, so a
                // failure is quiet unless the user asked.
                if (eligibility().kind == UpdateEligibility::Kind::eligible && config_ &&
                    config_->updatesInstallAutomatically())
                    return downloadAndStage(offered);
                finishWork();
                return setPhase(UpdatePhase::available(offered));
            }
            finishWork();
            if (prev)
                return setPhase(UpdatePhase::ready(*prev));
            // Only the user who asked sees the reason; for an automatic check a held release reads
            // as up to date.
            if (verdict.holdsBack() && user)
                return setPhase(UpdatePhase::held(offered, holdReason(verdict)));
            setPhase(UpdatePhase::upToDate());
        });
        return;
    }

    finishWork();
    setPhase(UpdatePhase::upToDate());
    reportUpToDate(user);
}

// ---- downloading and staging ----

void UpdateChecker::downloadAndStage(const Appcast::Release& release) {
    const std::uint64_t id = work_->id;
    setPhase(UpdatePhase::downloading(0));
    const auto maker = installer();
    if (!maker)
        return failWork(UpdateError(UpdateError::StagingFailed{"Zorvik has no folder to keep updates in."}));
    work_->fetch = maker->download(
        transfers(), release, [this](double fraction) { setPhase(phase_.withProgress(fraction)); },
        [this, id, release, options = maker->options()](UpdateInstaller::DownloadResult result) {
            if (!current(id))
                return;
            if (auto* e = std::get_if<UpdateError>(&result))
                return failWork(*e);
            if (auto* f = std::get_if<FeedFailure>(&result))
                return failWork(*f, FeedFailure::Subject::download);
            const std::filesystem::path image = std::get<std::filesystem::path>(result);
            // Hashing, extracting and copying take seconds: off the main
            // thread, the outcome handed back while the work waits for it.
            // The staging owns copies only: it runs to its end even when
            // the checker is gone by then (the application quitting).
            work_->staging = services_.scheduler->offMain(
                [release, options, image] { return UpdateInstaller(options).verifyAndStage(image, release); },
                [this, release](std::variant<UpdateInstaller::Staged, UpdateError> outcome) {
                    // No id is compared here: finishWork() cancels this ticket, and dropping the
                    // work cancels it too, so a stale outcome does not arrive.
                    staged(release, std::move(outcome));
                });
        },
        services_.limits);
}

void UpdateChecker::staged(const Appcast::Release& release, std::variant<UpdateInstaller::Staged, UpdateError> result) {
    if (auto* e = std::get_if<UpdateError>(&result)) {
        record(TelemetryEvent::UpdateStaged{false});
        discardStaged();
        return failWork(*e);
    }
    staged_ = std::get<UpdateInstaller::Staged>(result);
    // A mark left from an earlier copy would make installIfStaged() pass this one over.
    swapScheduled_ = false;
    finishWork();
    setPhase(UpdatePhase::ready(release));
    record(TelemetryEvent::UpdateStaged{true});
}

void UpdateChecker::dropStaged(UpdatePhase next) {
    staged_.reset();
    // Otherwise the request made for this copy would let a later one install at quit without being
    // asked for.
    userRequestedInstall_ = false;
    discardStaged();
    emit changed();
    setPhase(std::move(next));
}

void UpdateChecker::discardStaged() {
    if (const auto maker = installer())
        maker->discardStaged();
}

// ---- the up-to-date notice ----

void UpdateChecker::reportUpToDate(bool userInitiated) {
    if (!userInitiated)
        return;
    bannerDismissed_ = false;
    showUpToDate_ = true;
    emit changed();
    upToDateDismissal_ = services_.scheduler->after(kUpToDateShown, [this] {
        if (!showUpToDate_)
            return;
        showUpToDate_ = false;
        emit changed();
    });
}

// ---- the user's actions ----

void UpdateChecker::install(const Appcast::Release& release) {
    if (work_)
        return;
    userRequestedInstall_ = true;
    startWork(WorkKind::install, true);
    downloadAndStage(release);
}

void UpdateChecker::installAndRelaunch() {
    if (!staged_)
        return;
    // Nothing is swapped here: installIfStaged() does that and reads both flags, so they must be
    // set before terminate(). The request makes the copy install even with automatic installs off.
    userRequestedInstall_ = true;
    relaunchAfterInstall_ = true;
    emit changed();
    if (services_.terminate)
        services_.terminate();
}

void UpdateChecker::allowAgain(const std::string& version) {
    // The ledger is changed first, because the check at the end reads it for its verdict.
    RollbackLedger::allow(version, updatesFolder());
    if (phase_.kind == UpdatePhase::Kind::held && phase_.reason == HoldReason::rolledBack && phase_.release &&
        phase_.release->version == version)
        setPhase(UpdatePhase::idle());
    bannerDismissed_ = false;
    emit changed();
    check(true);
}

void UpdateChecker::openDownload(const Appcast::Release& release) {
    openWebAddress(release.notesURL ? *release.notesURL : release.url);
}

// ---- a copy an earlier run staged ----

void UpdateChecker::adoptStagedUpdate() {
    if (eligibility().kind != UpdateEligibility::Kind::eligible || !services_.installer)
        return;
    namespace fs = std::filesystem;
    const fs::path folder = services_.installer->updatesFolder / "staged";
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->path().filename().string().starts_with("."))
            entries.push_back(it->path());
    // A missing or unreadable folder ends here, before the discardStaged() at the end.
    if (ec)
        return;
    // Name order: a listing's own order is arbitrary here.
    std::sort(entries.begin(), entries.end());
    const auto running = SemanticVersion::parse(services_.runningVersion);
    const auto ledger = ledgerVersions();
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        const auto v = SemanticVersion::parse(name);
        // A copy no newer than the running version has nothing to bring: with 1.5.0 running, a
        // folder "1.5.0" is passed over.
        if (!v || !running || !(*running < *v))
            continue;
        if (config_ && config_->updatesSkippedVersion() &&
            SemanticVersion::same(*config_->updatesSkippedVersion(), name))
            continue;
        // Looked up in its normalised form, so a folder named "01.5.0" matches a ledger entry
        // "1.5.0".
        if (ledger.contains(v->description()))
            continue;
        // A real folder under "staged", never a link to one elsewhere.
        const auto app = UpdateInstaller::firstApp(entry);
        if (!app || UpdateInstaller::stagedCopyRefusal(*app))
            continue;
        const auto theirs = CodeSignature::read(*app);
        const auto ours = CodeSignature::read(services_.installer->runningBundle);
        const auto* a = std::get_if<CodeSignature::Identity>(&theirs);
        const auto* b = std::get_if<CodeSignature::Identity>(&ours);
        // Both signatures must be readable and agree in identifier and team, so a copy signed for
        // another application or team is not adopted.
        if (!a || !b || a->identifier != b->identifier || a->teamIdentifier != b->teamIdentifier)
            continue;
        // The first entry that passes the tests above wins. staged_ is set before the phase, whose
        // signal lets listeners ask for stagedVersion().
        staged_ = UpdateInstaller::Staged{name, *app};
        std::optional<Appcast::Release> release;
        // Only the file the staging wrote: a link, a FIFO or a file larger
        // than any release is passed over as a missing one.
        const OwnFile::Read file = OwnFile::read(entry / "release.json", kMaxReleaseFileBytes);
        if (file.ok()) {
            const auto json = nlohmann::json::parse(file.bytes, nullptr, false);
            if (!json.is_discarded())
                release = Appcast::Release::fromJson(json);
        } else if (!file.missing()) {
            Log::write("update", "release.json of the staged " + name + " is not read: " +
                                     file.reason(kMaxReleaseFileBytes));
        }
        // The copy is usable without its file: the folder's name gives the version, and the feed's
        // address takes the place of the download's.
        if (!release) {
            release = Appcast::Release{};
            release->version = name;
            release->url = services_.appcast.value_or(QUrl());
        }
        setPhase(UpdatePhase::ready(*release));
        return;
    }
    // The folder was listed but nothing in it passed, so the staged files go.
    discardStaged();
}

// ---- quitting ----

void UpdateChecker::installIfStaged() {
    if (handoffRole() != HandoffRole::none)
        return;
    // swapScheduled_ keeps a second call from scheduling the swap twice; suspendForHandoff() sets
    // it to keep this path out as well.
    if (swapScheduled_ || !willInstallOnQuit() || !staged_)
        return;
    // A paused verdict two hours old stops the install; the same one seven hours old no longer
    // does, being past the six hours of verdictKept. A ledger entry stops it at any age.
    if (!RolloutDecision::mayInstallAtQuit(lastVerdict_, staged_->version, ledgerVersions(), now()))
        return;
    swapScheduled_ = true;
    const auto maker = installer();
    const auto pid =
        maker->scheduleSwap(*staged_, services_.installer->runningBundle, relaunchAfterInstall_, services_.installWaitsFor);
    if (!std::holds_alternative<pid_t>(pid)) {
        // Silent: the copy is taken up again at the next start.
        swapScheduled_ = false;
        return;
    }
    record(TelemetryEvent::UpdateInstalled{relaunchAfterInstall_});
}

// ---- the live handoff's callbacks ----

void UpdateChecker::suspendForHandoff() {
    // The timers go too, so that none of them starts a check during the handoff. staged_ is
    // emptied in memory only: the files stay on disk, and resumeAfterRollback() discards them if
    // the version is rolled back.
    timer_.cancel();
    firstChecks_.clear();
    cancelWork();
    staged_.reset();
    userRequestedInstall_ = false;
    swapScheduled_ = true;
    emit changed();
}

void UpdateChecker::resumeAfterRollback(const Appcast::Release& release) {
    swapScheduled_ = false;
    // Dropped before configure(), which would otherwise meet the rolled-back copy again when it
    // adopts staged ones. configure() also arms the timers that suspendForHandoff() cancelled.
    dropStaged(UpdatePhase::held(release, HoldReason::rolledBack));
    if (config_)
        configure(config_.data());
}

} // namespace zorvik
