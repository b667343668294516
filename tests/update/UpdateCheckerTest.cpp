// The update checker against a loopback feed, throwaway-signed images and a
// clock moved by hand: each scenario a test of its own, played on a fresh
// rig and checked for the phase it ends in, the files it leaves and the
// usage events it records.
#include "CheckerRig.h"
#include "FeedTestSupport.h"

#include "update/UpdateError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CheckerRig;

// Built by UpdateError itself, so the scenarios that use them check which error reaches the phase
// and with which value, and a change of wording does not break them.
const std::string sentence140 = UpdateError(UpdateError::BadVersionString{"1.4"}).description();
const std::string sentence99 = UpdateError(UpdateError::RequiresNewerMacOS{"99"}).description();

// A checker with a copy of 1.4.0 staged by an earlier run, taken up at
// configure, then the first automatic check 20 s later.
void stagedThenFirstCheck(CheckerRig& r) {
    // The helper stops short of that first check. A test can then change the feed, the rollout or
    // the settings before it advances the timers by 20 s or asks for a check as the user. The copy
    // has to be on disk before configure, which is where it is taken up.
    const auto release = r.offer("1.4.0");
    r.stageOnDisk("1.4.0", release);
    r.make();
    r.checker->configure(r.config.get());
    EXPECT_EQ(r.phase(), "ready 1.4.0");
}

// The fields are filled by position. The events are compared as a whole list, so an empty one
// demands that nothing was recorded. A scenario that needs another running version, such as dev,
// has to give files as well, because version comes last.
struct Scenario {
    const char* name;
    std::function<void(CheckerRig&)> run;
    std::string phase;
    std::vector<std::string> events;
    std::function<void(CheckerRig&)> files = [](CheckerRig&) {};
    std::string version = "1.3.0";
};

// Plays one scenario on a rig of its own and checks where it ends: its
// phase, its usage events and its files.
void play(const Scenario& s) {
    SCOPED_TRACE(s.name);
    CheckerRig rig(s.version);
    // An ASSERT inside run returns from that lambda alone, so control comes back here after a
    // failure and the checks below still run. If it fails before the checker is made, as when
    // mkfifo fails in the FIFO scenario, there is no checker to ask, hence the early return.
    s.run(rig);
    if (!rig.checker)
        return;
    EXPECT_EQ(rig.phase(), s.phase);
    EXPECT_EQ(rig.events, s.events);
    s.files(rig);
}

TEST(UpdateChecker, AnAutomaticCheck3599SAfterTheLastFetchDoesNothingAt3600SItRuns) {
    play({"an automatic check 3599 s after the last fetch does nothing; at 3600 s it runs",
          [](CheckerRig& r) {
              r.offer("1.3.0");
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.feedRequests(), 1u);
              EXPECT_EQ(r.checker->lastCheck(), r.t0 + 20s);
              // The last fetch was at t0 + 20 s, so this stands at t0 + 3619 s with an age of 3599
              // s, one short of the limit. The next second makes it 3600 s, and the limit itself
              // already lets the check run.
              r.timers->advance(3599s);
              r.checker->check(false);
              EXPECT_FALSE(r.busy());
              EXPECT_EQ(r.feedRequests(), 1u);
              r.timers->advance(1s);
              r.checker->check(false);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.feedRequests(), 2u);
          },
          "upToDate", {}});
}

TEST(UpdateChecker, TheUsersCheckRunsAtAnyTimeClearsLaterAndShowsTheNoticeFor5S) {
    play({"the user's check runs at any time, clears 'later' and shows the notice for 5 s",
          [](CheckerRig& r) {
              r.offer("1.3.0");
              r.make();
              r.checker->configure(r.config.get());
              r.checker->setLaterUntil(r.t0 + 4h);
              r.checker->setBannerDismissed(true);
              r.checker->check(true);
              EXPECT_EQ(r.checker->laterUntil(), std::nullopt);
              ASSERT_TRUE(r.settle());
              EXPECT_TRUE(r.checker->showUpToDate());
              EXPECT_FALSE(r.checker->bannerDismissed());
              r.timers->advance(4s);
              r.checker->check(true); // a second notice within the 5 s restarts them
              ASSERT_TRUE(r.settle());
              // This is 8 s after the first notice but 4 s after the second: a timer left over
              // from the first would have hidden it at 5 s. One more second makes 5 s from the
              // second, and the notice goes.
              r.timers->advance(4s);
              EXPECT_TRUE(r.checker->showUpToDate());
              r.timers->advance(1s);
              EXPECT_FALSE(r.checker->showUpToDate());
          },
          "upToDate", {}});
}

TEST(UpdateChecker, AnAutomaticUpToDateResultShowsNoNoticeAndLeavesTheDismissal) {
    play({"an automatic up-to-date result shows no notice and leaves the dismissal",
          [](CheckerRig& r) {
              r.offer("1.3.0");
              r.make();
              r.checker->configure(r.config.get());
              r.checker->setBannerDismissed(true);
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              EXPECT_FALSE(r.checker->showUpToDate());
              EXPECT_TRUE(r.checker->bannerDismissed());
          },
          "upToDate", {}});
}

TEST(UpdateChecker, AFeedVersionOf14FailsTheUsersCheckWithItsSentence) {
    play({"a feed version of 1.4 fails the user's check with its sentence",
          [](CheckerRig& r) {
              r.offer("1.4");
              r.make();
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "failed: " + sentence140, {}});
}

TEST(UpdateChecker, AFeedVersionOf14EndsAnAutomaticCheckIdle) {
    play({"a feed version of 1.4 ends an automatic check idle",
          [](CheckerRig& r) {
              r.offer("1.4");
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              // The fetch counts although its version could not be used, whereas a feed that
              // answers 503 leaves lastCheck empty.
              EXPECT_EQ(r.checker->lastCheck(), r.t0 + 20s);
          },
          "idle", {}});
}

TEST(UpdateChecker, ARunningVersionOfDevEndsEveryCheckIdleAndAdoptsNothing) {
    play({"a running version of \"dev\" ends every check idle and adopts nothing",
          [](CheckerRig& r) {
              r.stageOnDisk("1.5.0");
              r.offer("1.5.0");
              r.make();
              r.checker->configure(r.config.get());
              // No release can be compared with dev, so the copy on disk is not taken up at
              // configure, and even the user's check, which shows failures elsewhere, ends without
              // a sentence.
              EXPECT_EQ(r.checker->stagedVersion(), std::nullopt);
              EXPECT_FALSE(r.checker->willInstallOnQuit());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "idle", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }, "dev"});
}

TEST(UpdateChecker, TheSkippedVersionAnAutomaticCheckIsUpToDateWithoutAnOffer) {
    play({"the skipped version: an automatic check is up to date without an offer",
          [](CheckerRig& r) {
              r.offer("1.4.0");
              r.config->setUpdatesSkippedVersion("1.4.0");
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "upToDate", {}});
}

TEST(UpdateChecker, TheSkippedVersionTheUsersCheckOffersItAsUsual) {
    play({"the skipped version: the user's check offers it as usual",
          [](CheckerRig& r) {
              r.offer("1.4.0");
              r.config->setUpdatesSkippedVersion("1.4.0");
              // With automatic installs on, the offered release would go on to be downloaded and
              // staged; with them off, the scenario ends at the offer, which is what it checks.
              r.config->setUpdatesInstallAutomatically(false);
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "available 1.4.0", {"update_offered"}});
}

TEST(UpdateChecker, Staged140Feed140ProceedKept) {
    play({"staged 1.4.0, feed 1.4.0, proceed: kept",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "ready 1.4.0", {},
          [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.4.0" / "Zorvik.app")); }});
}

TEST(UpdateChecker, Staged140Feed140NotYetKept) {
    play({"staged 1.4.0, feed 1.4.0, not yet: kept",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              // The rollout is narrowed after the copy was staged. A verdict that only delays the
              // version leaves the copy in place, unlike a pause of that same version, which
              // removes it.
              r.rollout("1.4.0", 10, false);
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              // Shows that the rollout was asked. Without this the scenario would also pass if the
              // check had ended on finding 1.4.0 staged already.
              EXPECT_EQ(r.server.requests("/rollout.json").size(), 1u);
          },
          "ready 1.4.0", {}, [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.4.0")); }});
}

TEST(UpdateChecker, Staged140Feed140DeferredKept) {
    play({"staged 1.4.0, feed 1.4.0, deferred: kept",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.rolloutUnreachable();
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.server.requests("/rollout.json").size(), 1u);
          },
          "ready 1.4.0", {}, [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.4.0")); }});
}

TEST(UpdateChecker, Staged140Feed140PausedTheUsersCheckHeldTheCopyRemoved) {
    play({"staged 1.4.0, feed 1.4.0, paused, the user's check: held, the copy removed",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              // A pause of the very version that is staged withdraws the copy, so it cannot be
              // installed at the next quit. The user's check says why in its phase, held and
              // paused, while the automatic check of the next scenario reports only up to date.
              r.rollout("1.4.0", 100, true);
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.checker->stagedVersion(), std::nullopt);
          },
          "held 1.4.0 paused", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }});
}

TEST(UpdateChecker, Staged140Feed140PausedAutomaticUpToDateTheCopyRemoved) {
    play({"staged 1.4.0, feed 1.4.0, paused, automatic: up to date, the copy removed",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.rollout("1.4.0", 100, true);
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "upToDate", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }});
}

TEST(UpdateChecker, Staged140Feed150Proceed140GivesWay150IsDownloadedAndStaged) {
    play({"staged 1.4.0, feed 1.5.0, proceed: 1.4.0 gives way, 1.5.0 is downloaded and staged",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              // The feed moves on after 1.4.0 was taken up. Since automatic installs are on, one
              // check runs the whole way: the old copy is dropped, the offer is recorded, and the
              // image is downloaded and staged.
              r.offer("1.5.0");
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.checker->stagedVersion(), "1.5.0");
              EXPECT_TRUE(r.checker->willInstallOnQuit());
          },
          "ready 1.5.0", {"update_offered", "update_staged succeeded=1"},
          [](CheckerRig& r) {
              EXPECT_FALSE(r.exists(r.updates / "staged" / "1.4.0"));
              EXPECT_TRUE(r.exists(r.updates / "staged" / "1.5.0" / "Zorvik.app"));
              // Kept beside the app because the next start reads the release's address, digest and
              // notes from it. The downloaded image has no further use once staged and is gone.
              EXPECT_TRUE(r.exists(r.updates / "staged" / "1.5.0" / "release.json"));
              EXPECT_FALSE(r.exists(r.updates / "download.dmg"));
          }});
}

TEST(UpdateChecker, Staged140Feed150ProceedAutomaticInstallsOffAvailable140Gone) {
    play({"staged 1.4.0, feed 1.5.0, proceed, automatic installs off: available, 1.4.0 gone",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              // Changed after configure and still heeded, so the setting is not fixed when the
              // checker is configured. The older copy goes although nothing replaces it yet: a
              // release that may proceed outdates 1.4.0 before anyone has asked to install 1.5.0.
              r.config->setUpdatesInstallAutomatically(false);
              r.offer("1.5.0");
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "available 1.5.0", {"update_offered"}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }});
}

TEST(UpdateChecker, Staged140Feed150Paused140Kept) {
    play({"staged 1.4.0, feed 1.5.0, paused: 1.4.0 kept",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.offer("1.5.0");
              // The pause concerns 1.5.0, not the staged 1.4.0, so the older copy remains ready.
              // Compare the scenario where 1.4.0 itself is paused and its copy is removed.
              r.rollout("1.5.0", 100, true);
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "ready 1.4.0", {}, [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.4.0")); }});
}

TEST(UpdateChecker, Staged140Feed150NotYet140Kept) {
    play({"staged 1.4.0, feed 1.5.0, not yet: 1.4.0 kept",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.offer("1.5.0");
              // While 1.5.0 is not yet due here, removing 1.4.0 would leave nothing to install, so
              // the older copy stays until the newer release may proceed.
              r.rollout("1.5.0", 10, false);
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "ready 1.4.0", {}, [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.4.0")); }});
}

TEST(UpdateChecker, Staged140Feed150Deferred140Kept) {
    play({"staged 1.4.0, feed 1.5.0, deferred: 1.4.0 kept",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.offer("1.5.0");
              r.rolloutUnreachable();
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "ready 1.4.0", {}, [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.4.0")); }});
}

TEST(UpdateChecker, AMinimumSystemOf99FailsTheUsersCheckTheOlderCopyIsAlreadyGone) {
    play({"a minimum system of 99 fails the user's check; the older copy is already gone",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              // The order of steps shows here: 1.4.0 gives way to the newer release before the
              // system version is compared, so the failure leaves no staged copy. The empty event
              // list shows that the comparison comes before an offer is recorded.
              r.offer("1.5.0", {{"minimumSystemVersion", "99"}});
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "failed: " + sentence99, {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }});
}

TEST(UpdateChecker, AMinimumSystemOf99EndsAnAutomaticCheckIdle) {
    play({"a minimum system of 99 ends an automatic check idle",
          [](CheckerRig& r) {
              r.offer("1.5.0", {{"minimumSystemVersion", "99"}});
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "idle", {}});
}

TEST(UpdateChecker, AFeedVersionWith60000CharactersOfBuildMetadataIsOfferedUnderItsShortName) {
    play({"a feed version with 60,000 characters of build metadata is offered under its short name",
          [](CheckerRig& r) {
              // Only the version in the feed changes; the image stays that of 1.5.0. The 60,000
              // characters still fit under the feed's 64 KB cap, so the long text gets as far as
              // being parsed. What follows the plus is left out of the name.
              r.offer("1.5.0", {{"version", "1.5.0+" + std::string(60000, 'b')}});
              r.config->setUpdatesInstallAutomatically(false);
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "available 1.5.0", {"update_offered"}});
}

TEST(UpdateChecker, AVersionSkippedWithItsBuildMetadataStaysSkippedWhenTheFeedAddsOtherMetadata) {
    play({"a version skipped with its build metadata stays skipped when the feed adds other metadata",
          [](CheckerRig& r) {
              r.offer("1.5.0", {{"version", "1.5.0+build.8"}});
              // Skipped is 1.5.0+build.7 and offered is 1.5.0+build.8. Both come down to 1.5.0, so
              // the skip holds; comparing the raw texts would find them different and offer the
              // release again.
              r.config->setUpdatesSkippedVersion("1.5.0+build.7");
              r.config->setUpdatesInstallAutomatically(false);
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "upToDate", {}});
}

TEST(UpdateChecker, TheSameFeedWithAutomaticInstallsStagesAndNamesTheCopyByTheShortName) {
    play({"the same feed with automatic installs stages and names the copy by the short name",
          [](CheckerRig& r) {
              // The version names the staging folder, and common file systems allow about 255
              // bytes in one name, so a folder named by the full text could not be made.
              r.offer("1.5.0", {{"version", "1.5.0+" + std::string(60000, 'b')}});
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "ready 1.5.0", {"update_offered", "update_staged succeeded=1"},
          [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.5.0" / "Zorvik.app")); }});
}

TEST(UpdateChecker, APrereleaseOf60000CharactersFailsTheCheckWithAShortSentence) {
    play({"a prerelease of 60,000 characters fails the check with a short sentence",
          [](CheckerRig& r) {
              r.offer("1.5.0", {{"version", "1.5.0-" + std::string(60000, 'a')}});
              r.make();
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              // The expected sentence is built from the same error, so comparing the two would
              // pass even if both ran to 60,000 characters. This bound is what proves that the
              // text is cut.
              EXPECT_LT(r.phase().size(), 200u);
          },
          "failed: " + UpdateError(UpdateError::BadVersionString{"1.5.0-" + std::string(60000, 'a')}).description(),
          {}});
}

TEST(UpdateChecker, AutomaticInstallsOffAvailable) {
    play({"automatic installs off: available",
          [](CheckerRig& r) {
              r.offer("1.5.0");
              r.config->setUpdatesInstallAutomatically(false);
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
          },
          "available 1.5.0", {"update_offered"}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }});
}

TEST(UpdateChecker, NotifyOnlyAvailableACopyTheUserInstallsIsNeverInstalledAtQuit) {
    play({"notify only: available; a copy the user installs is never installed at quit",
          [](CheckerRig& r) {
              const auto release = r.offer("1.5.0");
              // The automatic installs setting is not touched, so here it is the eligibility that
              // stops the check at the offer.
              r.make({UpdateEligibility::Kind::notifyOnly, "Prerelease builds install alongside."});
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.phase(), "available 1.5.0");
              r.checker->install(*r.checker->offeredRelease());
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.phase(), "ready 1.5.0");
              // Even a copy staged at the user's own wish is kept back from the quit under
              // notifyOnly. With the rig's default eligibility a copy staged through install does
              // go in at quit, as the paused scenario further down shows.
              EXPECT_FALSE(r.checker->willInstallOnQuit());
              r.checker->installIfStaged();
              EXPECT_FALSE(r.exists(r.updates / "install.sh"));
          },
          "ready 1.5.0", {"update_offered", "update_staged succeeded=1"},
          [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "install.sh")); }});
}

TEST(UpdateChecker, AnImageThatFailsVerificationUpdateStaged0NothingStaged) {
    play({"an image that fails verification: update_staged 0, nothing staged",
          [](CheckerRig& r) {
              auto release = r.offer("1.5.0");
              // The offer has already published the true digest, so the feed is scripted anew with
              // one that does not match the image. The release is still offered, since the digest
              // can only be compared after the download; then staging fails and the image is
              // removed too.
              release["sha256"] = std::string(64, '0');
              r.server.script("/appcast.json", {{.body = nlohmann::json{{"latest", release}}.dump()}});
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "failed: " + UpdateError(UpdateError::ChecksumMismatch{}).description(),
          {"update_offered", "update_staged succeeded=0"},
          [](CheckerRig& r) {
              EXPECT_FALSE(r.exists(r.updates / "staged"));
              EXPECT_FALSE(r.exists(r.updates / "download.dmg"));
          }});
}

TEST(UpdateChecker, ReAdoptionWithReleaseJsonReadyWithThatRelease) {
    play({"re-adoption with release.json: ready with that release",
          [](CheckerRig& r) {
              r.stageOnDisk("1.5.0", nlohmann::json{{"version", "1.5.0"},
                                                    {"url", "https://example.invalid/Zorvik-1.5.0.tar.gz"},
                                                    {"sha256", "ab"},
                                                    {"notesURL", "https://example.invalid/notes"}});
              r.make();
              r.checker->configure(r.config.get());
              // No check has run yet, so the notes address and the digest can only have come from
              // the release.json in the staged folder.
              EXPECT_EQ(r.checker->phase().release->notesURL, QUrl("https://example.invalid/notes"));
              EXPECT_EQ(r.checker->phase().release->sha256, "ab");
          },
          "ready 1.5.0", {}});
}

TEST(UpdateChecker, ReAdoptionWithoutReleaseJsonTheFeedsAddressNoDigest) {
    play({"re-adoption without release.json: the feed's address, no digest",
          [](CheckerRig& r) {
              r.stageOnDisk("1.5.0");
              r.make();
              r.checker->configure(r.config.get());
              // The version is still known from what was staged, but the address and digest are
              // not. The feed's address stands in for the first, the digest stays empty, and the
              // copy is ready all the same.
              EXPECT_EQ(r.checker->phase().release->url, *r.services.appcast);
              EXPECT_EQ(r.checker->phase().release->sha256, "");
              EXPECT_EQ(r.checker->stagedVersion(), "1.5.0");
          },
          "ready 1.5.0", {}});
}

TEST(UpdateChecker, ReAdoptionWithReleaseJsonALinkElsewhereTheFeedsAddress) {
    play({"re-adoption with release.json a link elsewhere: the feed's address",
          [](CheckerRig& r) {
              const auto folder = r.stageOnDisk("1.5.0");
              const auto elsewhere = folder.parent_path().parent_path() / "planted.json";
              test::writeFile(elsewhere, nlohmann::json{{"version", "1.5.0"},
                                                    {"url", "https://example.invalid/planted.tar.gz"},
                                                    {"sha256", "ab"}}
                                         .dump());
              // The target lies two levels up from the version's folder, outside staged, and would
              // read as a complete release. Its address and digest must not show up, which proves
              // that the link is not followed: the result is the same as with no release.json.
              std::filesystem::create_symlink(elsewhere, folder / "release.json");
              r.make();
              r.checker->configure(r.config.get());
              EXPECT_EQ(r.checker->phase().release->url, *r.services.appcast);
              EXPECT_EQ(r.checker->phase().release->sha256, "");
          },
          "ready 1.5.0", {}});
}

TEST(UpdateChecker, ReAdoptionWithReleaseJsonLargerThanAReleaseTheFeedsAddress) {
    play({"re-adoption with release.json larger than a release: the feed's address",
          [](CheckerRig& r) {
              const auto folder = r.stageOnDisk("1.5.0");
              // Trailing spaces are valid after a JSON value, so the text would parse. Its size
              // alone, over 100,000 bytes, makes the checker pass it over and fall back to the
              // feed's address.
              test::writeFile(folder / "release.json", nlohmann::json{{"version", "1.5.0"},
                                                                  {"url", "https://example.invalid/big.tar.gz"},
                                                                  {"sha256", "ab"}}
                                                           .dump() +
                                                       std::string(100'000, ' '));
              r.make();
              r.checker->configure(r.config.get());
              EXPECT_EQ(r.checker->phase().release->url, *r.services.appcast);
          },
          "ready 1.5.0", {}});
}

TEST(UpdateChecker, ReAdoptionWithReleaseJsonAFIFOTheFeedsAddress) {
    play({"re-adoption with release.json a FIFO: the feed's address",
          [](CheckerRig& r) {
              const auto folder = r.stageOnDisk("1.5.0");
              // Opening a FIFO for reading normally blocks until something opens it for writing,
              // and nothing does here. A checker that opened it like a plain file would hang in
              // configure, so finishing at all is part of the test.
              ASSERT_EQ(::mkfifo((folder / "release.json").c_str(), 0600), 0);
              r.make();
              r.checker->configure(r.config.get());
              EXPECT_EQ(r.checker->phase().release->url, *r.services.appcast);
          },
          "ready 1.5.0", {}});
}

TEST(UpdateChecker, ReAdoptionWhileRunning150RemovesTheStagingFolder) {
    play({"re-adoption while running 1.5.0 removes the staging folder",
          [](CheckerRig& r) {
              r.stageOnDisk("1.5.0");
              r.make();
              r.checker->configure(r.config.get());
          },
          "idle", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }, "1.5.0"});
}

TEST(UpdateChecker, ReAdoptionOfTwoEntriesTakesTheFirstByNameAndLeavesTheOther) {
    play({"re-adoption of two entries takes the first by name and leaves the other",
          [](CheckerRig& r) {
              // 1.6.0 is staged first, so the order of creation would pick it, and so would the
              // higher version; only the order by name gives 1.5.0. The newer copy stays on disk
              // but is not the one made ready.
              r.stageOnDisk("1.6.0");
              r.stageOnDisk("1.5.0");
              r.make();
              r.checker->configure(r.config.get());
          },
          "ready 1.5.0", {},
          [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.6.0" / "Zorvik.app")); }});
}

TEST(UpdateChecker, ReAdoptionPassesOverACopyOfAnotherSignerAndOneInTheLedger) {
    play({"re-adoption passes over a copy of another signer and one in the ledger",
          [](CheckerRig& r) {
              // Each copy is refused for a reason of its own: 1.5.0 is signed with a key other
              // than the developer's, and 1.6.0 is listed as rolled back. With no copy left to
              // take up, the whole staging folder is removed.
              const auto stranger = Crypto::generateKey();
              r.stageOnDisk("1.5.0", std::nullopt, &stranger);
              r.stageOnDisk("1.6.0");
              r.ledger("1.6.0");
              r.make();
              r.checker->configure(r.config.get());
          },
          "idle", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "staged")); }});
}

TEST(UpdateChecker, QuittingWithAutomaticInstallsOffAndNoRequestNoInstallScript) {
    play({"quitting with automatic installs off and no request: no install script",
          [](CheckerRig& r) {
              r.config->setUpdatesInstallAutomatically(false);
              r.stageOnDisk("1.5.0");
              r.make();
              r.checker->configure(r.config.get());
              // The copy is ready, but nobody has asked for it and the setting is off, so quitting
              // leaves it staged. A call to installAndRelaunch would count as such a request.
              EXPECT_FALSE(r.checker->willInstallOnQuit());
              r.checker->installIfStaged();
          },
          "ready 1.5.0", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "install.sh")); }});
}

TEST(UpdateChecker, QuittingWhileTheHandoffRoleIsNotNoneNoInstallScript) {
    play({"quitting while the handoff role is not none: no install script",
          [](CheckerRig& r) {
              r.stageOnDisk("1.5.0");
              r.make();
              r.checker->configure(r.config.get());
              EXPECT_TRUE(r.checker->willInstallOnQuit());
              // The role changes after willInstallOnQuit has said yes, so installIfStaged has to
              // look at it again at the moment of quitting.
              r.role = HandoffRole::watching;
              r.checker->installIfStaged();
          },
          "ready 1.5.0", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "install.sh")); }});
}

// The user installs a release the rollout paused: the copy is staged, but
// the paused verdict holds its install at quit for 21600 s.
TEST(UpdateChecker, APausedVerdictHoldsTheInstallAtQuitOfACopyTheUserInstalledFor21600S) {
    play({"a paused verdict holds the install at quit of a copy the user installed for 21600 s",
          [](CheckerRig& r) {
              r.offer("1.5.0");
              r.rollout("1.5.0", 100, true);
              r.installWaitsForAStandIn();
              r.make(); // not configured: no timer checks meanwhile
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              ASSERT_EQ(r.phase(), "held 1.5.0 paused");
              // A held release can still be installed by the user, whose wish overrides the pause
              // for the download and the staging. No update_offered is recorded for it, so the
              // events begin with the staging.
              r.checker->install(*r.checker->offeredRelease());
              ASSERT_TRUE(r.settle());
              ASSERT_EQ(r.phase(), "ready 1.5.0");
              // True even while the pause holds, so this does not promise an install at the next
              // quit; installIfStaged makes that decision.
              EXPECT_TRUE(r.checker->willInstallOnQuit());
              // No time has passed since the verdict. At 21599 s it still holds, at 21600 s it has
              // lapsed, and the same call then writes the script.
              r.timers->advance(21599s);
              r.checker->installIfStaged();
              EXPECT_FALSE(r.exists(r.updates / "install.sh"));
              r.timers->advance(1s);
              r.checker->installIfStaged();
              EXPECT_TRUE(r.exists(r.updates / "install.sh"));
              EXPECT_TRUE(r.quitStandIn());
          },
          "ready 1.5.0", {"update_staged succeeded=1", "update_installed on_restart=0"}});
}

TEST(UpdateChecker, RestartWithoutAStagedCopyDoesNothing) {
    play({"restart without a staged copy does nothing",
          [](CheckerRig& r) {
              r.make();
              r.checker->configure(r.config.get());
              r.checker->installAndRelaunch();
              EXPECT_EQ(r.terminations, 0);
              r.checker->installIfStaged();
          },
          "idle", {}, [](CheckerRig& r) { EXPECT_FALSE(r.exists(r.updates / "install.sh")); }});
}

TEST(UpdateChecker, RestartWithAStagedCopyQuitsAndTheQuitStartsTheInstallScriptOnce) {
    play({"restart with a staged copy quits, and the quit starts the install script once",
          [](CheckerRig& r) {
              r.config->setUpdatesInstallAutomatically(false);
              r.stageOnDisk("1.5.0");
              r.installWaitsForAStandIn();
              r.make();
              r.checker->configure(r.config.get());
              // This asks for the quit and marks the copy for install although automatic installs
              // are off. It does not start the script itself; that happens in installIfStaged,
              // which stands here for the quit.
              r.checker->installAndRelaunch();
              EXPECT_EQ(r.terminations, 1);
              EXPECT_TRUE(r.checker->willInstallOnQuit());
              r.checker->installIfStaged();
              // A second call must not start a second script; the single update_installed in the
              // expected events shows that it did nothing.
              r.checker->installIfStaged();
              EXPECT_TRUE(r.exists(r.updates / "install.sh"));
              EXPECT_TRUE(r.quitStandIn());
              // Read after quitStandIn returns: the running bundle's own Info.plist now names
              // 1.5.0, so the script has not merely been written but has put the new version in
              // place.
              std::ifstream plist(r.running / "Contents" / "Info.plist");
              const std::string text((std::istreambuf_iterator<char>(plist)), {});
              EXPECT_NE(text.find("1.5.0"), std::string::npos);
          },
          "ready 1.5.0", {"update_installed on_restart=1"}});
}

TEST(UpdateChecker, AllowAgainOfAPausedVersionRewritesTheLedgerTheCheckThatFollowsDecides) {
    play({"Allow Again of a paused version rewrites the ledger; the check that follows decides",
          [](CheckerRig& r) {
              r.offer("1.5.0");
              r.rollout("1.5.0", 100, true);
              // A different version is in the ledger, so the scenario can show that allowing 1.5.0
              // again leaves the entry for 1.2.0 alone.
              r.ledger("1.2.0");
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              ASSERT_EQ(r.phase(), "held 1.5.0 paused");
              r.checker->setBannerDismissed(true);
              r.checker->allowAgain("1.5.0");
              // A check starts at once, without waiting for the 3600 s between automatic ones.
              // Allowing the version again touches the ledger only: the rollout still pauses
              // 1.5.0, so the release is held once more.
              EXPECT_NE(r.phase(), "idle");
              EXPECT_FALSE(r.checker->bannerDismissed());
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(RollbackLedger::versions(r.updates), std::set<std::string>{"1.2.0"});
          },
          "held 1.5.0 paused", {}});
}

TEST(UpdateChecker, AllowAgainOfARolledBackVersionFreesItAndTheCheckOffersIt) {
    play({"Allow Again of a rolled-back version frees it and the check offers it",
          [](CheckerRig& r) {
              r.offer("1.5.0");
              // Here the hold comes from the ledger and not from the rollout, so once 1.5.0 is
              // taken out nothing stands against it, and the check that follows records its first
              // offer.
              r.ledger("1.5.0");
              r.config->setUpdatesInstallAutomatically(false);
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              ASSERT_EQ(r.phase(), "held 1.5.0 rolledBack");
              r.checker->allowAgain("1.5.0");
              ASSERT_TRUE(r.settle());
              EXPECT_TRUE(RollbackLedger::versions(r.updates).empty());
          },
          "available 1.5.0", {"update_offered"}});
}

TEST(UpdateChecker, AFeedAnswering503FailsTheUsersCheckWithItsSentenceAndKeepsLastCheck) {
    play({"a feed answering 503 fails the user's check with its sentence and keeps lastCheck",
          [](CheckerRig& r) {
              r.server.script("/appcast.json", {{.status = 503}});
              r.make();
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              // A failed fetch is not counted, so it does not hold back the next automatic check;
              // in the scenario below that one runs just 20 s later.
              EXPECT_EQ(r.checker->lastCheck(), std::nullopt);
          },
          "failed: " + UpdateError(UpdateError::ManifestUnavailable{503}).description(), {}});
}

TEST(UpdateChecker, AnAutomaticCheckFailingAfterTheUsersLeavesTheUsersSentenceStanding) {
    play({"an automatic check failing after the user's leaves the user's sentence standing",
          [](CheckerRig& r) {
              // One answer for each of the two checks. The automatic one runs at 20 s and fails as
              // well, which must neither clear the user's sentence nor turn the phase idle.
              r.server.script("/appcast.json", {{.status = 503}, {.status = 503}});
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.feedRequests(), 2u);
          },
          "failed: " + UpdateError(UpdateError::ManifestUnavailable{503}).description(), {}});
}

TEST(UpdateChecker, AFeedThatTricklesAByteAtATimeEndsTheUsersCheckAtItsDeadlineInASentenceOfOurs) {
    play({"a feed that trickles a byte at a time ends the user's check at its deadline, in a sentence of ours",
          [](CheckerRig& r) {
              // Bytes keep coming, one every 50 ms, so a limit on silence would not trip. Within
              // the 1 s deadline only about 20 arrive, far below the 64 KB cap, which leaves the
              // deadline on the whole exchange as the thing that ends the check.
              r.server.script("/appcast.json",
                              {{.stream = " ", .streamBytes = -1, .pieceBytes = 1, .pieceEvery = 50ms}});
              r.services.limits.feed.deadline = 1s;
              r.make();
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "failed: The update server did not answer within 1 second.", {}});
}

TEST(UpdateChecker, TheUsersCheckJoinsAnAutomaticOneUnderWayAndIsToldWhenItFails) {
    play({"the user's check joins an automatic one under way, and is told when it fails",
          [](CheckerRig& r) {
              r.server.script("/appcast.json",
                              {{.stream = " ", .streamBytes = -1, .pieceBytes = 1, .pieceEvery = 50ms}});
              r.services.limits.feed.deadline = 1s;
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.busy());
              // Two more calls while the first check is under way start nothing new, so the feed
              // is asked once. They do change who is told: automatic failures elsewhere end idle,
              // while this one ends with the sentence.
              r.checker->check(true);
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.feedRequests(), 1u);
          },
          "failed: The update server did not answer within 1 second.", {}});
}

TEST(UpdateChecker, NobodyAtTheFeedsAddressOurSentenceNotTheTransports) {
    play({"nobody at the feed's address: our sentence, not the transport's",
          [](CheckerRig& r) {
              // The port has no listener, so the connection itself fails. The expected sentence is
              // written out in full, so text from the network library would not pass the
              // comparison.
              r.services.appcast = test::closedPortUrl("/appcast.json");
              r.make();
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "failed: Zorvik could not connect to the update server.", {}});
}

TEST(UpdateChecker, AFeedBodyPastItsCapEndsTheCheckWithASentenceNamingTheCap) {
    play({"a feed body past its cap ends the check with a sentence naming the cap",
          [](CheckerRig& r) {
              // Opening brackets are a valid start of JSON, so nothing in the text need end the
              // read early and the cap has to. The limits are left as they are, which is where the
              // 64 KB in the sentence comes from.
              r.server.script("/appcast.json", {{.stream = "[", .streamBytes = -1}});
              r.make();
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "failed: The update server sent more than 64 KB, more than an update feed holds, so Zorvik stopped reading.",
          {}});
}

TEST(UpdateChecker, AVersionOfAMegabyteIsQuotedAsAShortCleanedExcerpt) {
    play({"a version of a megabyte is quoted as a short, cleaned excerpt",
          [](CheckerRig& r) {
              auto release = r.offer("1.5.0");
              // The line break has to come out as a space. The excerpt is 1.5, that space and 35
              // of the x characters, 39 in all, and the ellipsis makes 40.
              release["version"] = "1.5\n" + std::string(1 << 20, 'x');
              r.server.script("/appcast.json", {{.body = nlohmann::json{{"latest", release}}.dump()}});
              // Raised to 4 MiB because the version alone takes 1 MiB and would otherwise end the
              // check at the 64 KB cap, before any parsing.
              r.services.limits.feed.maxBody = 4 << 20;
              r.make();
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
          },
          "failed: The update server offered a version Zorvik cannot parse (1.5 " + std::string(35, 'x') +
              "\u2026).",
          {}});
}

TEST(UpdateChecker, Version150Build7Is150DownloadedStagedInTheFolderNamed150AndShownAs150) {
    play({"1.5.0+build.7 is 1.5.0: downloaded, staged in the folder named 1.5.0 and shown as 1.5.0",
          [](CheckerRig& r) {
              auto release = r.offer("1.5.0");
              release["version"] = "1.5.0+build.7";
              r.server.script("/appcast.json", {{.body = nlohmann::json{{"latest", release}}.dump()}});
              r.make();
              r.checker->configure(r.config.get());
              r.timers->advance(20s);
              ASSERT_TRUE(r.settle());
              EXPECT_EQ(r.checker->stagedVersion(), "1.5.0");
          },
          "ready 1.5.0", {"update_offered", "update_staged succeeded=1"},
          [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.5.0" / "Zorvik.app")); }});
}

TEST(UpdateChecker, Version0150Is150TooShownSoAndIsTakenUpAgainUnderThatNameAtTheNextStart) {
    play({"01.5.0 is 1.5.0 too, shown so, and is taken up again under that name at the next start",
          [](CheckerRig& r) {
              auto release = r.offer("1.5.0");
              // The leading zero is read as the number 1, and the short name carries no trace of
              // it, so phase, staged version and folder agree on 1.5.0.
              release["version"] = "01.5.0";
              r.server.script("/appcast.json", {{.body = nlohmann::json{{"latest", release}}.dump()}});
              r.make();
              r.checker->configure(r.config.get());
              r.checker->check(true);
              ASSERT_TRUE(r.settle());
              ASSERT_EQ(r.phase(), "ready 1.5.0");
              // A second checker over the same folders plays the next start. The events belong to
              // the rig and cover both checkers, so the unchanged list shows that taking up a copy
              // records nothing.
              r.make();
              r.checker->configure(r.config.get());
              EXPECT_EQ(r.checker->stagedVersion(), "1.5.0");
          },
          "ready 1.5.0", {"update_offered", "update_staged succeeded=1"},
          [](CheckerRig& r) { EXPECT_TRUE(r.exists(r.updates / "staged" / "1.5.0" / "Zorvik.app")); }});
}

TEST(UpdateChecker, ABannerTheUserClosedStaysClosedWhenTheUsersCheckFindsTheSameStagedCopy) {
    play({"a banner the user closed stays closed when the user's check finds the same staged copy",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.checker->setBannerDismissed(true);
              // The check ends at the copy whose banner was closed, so there is nothing new to
              // show. When the user's check ends up to date the flag is cleared instead, as an
              // earlier scenario shows.
              r.checker->userCheck();
              ASSERT_TRUE(r.settle());
              EXPECT_TRUE(r.checker->bannerDismissed());
          },
          "ready 1.4.0", {}});
}

TEST(UpdateChecker, ABannerTheUserClosedShowsAgainWhenTheUsersCheckFindsANewerRelease) {
    play({"a banner the user closed shows again when the user's check finds a newer release",
          [](CheckerRig& r) {
              stagedThenFirstCheck(r);
              r.checker->setBannerDismissed(true);
              // The dismissal was made for 1.4.0; when 1.5.0 takes its place the banner has a
              // different release to show, and the flag is reset.
              r.offer("1.5.0");
              r.checker->userCheck();
              ASSERT_TRUE(r.settle());
              EXPECT_FALSE(r.checker->bannerDismissed());
          },
          "ready 1.5.0", {"update_offered", "update_staged succeeded=1"}});
}

TEST(UpdateChecker, AStagedCopyWhoseAppIsALinkToASignedBundleElsewhereIsNotTakenUp) {
    play({"a staged copy whose app is a link to a signed bundle elsewhere is not taken up",
          [](CheckerRig& r) {
              const auto elsewhere = test::smallBundle(r.root / "elsewhere", CheckerRig::identifier, "1.5.0");
              // The bundle elsewhere has the right identifier, version and signing key, so its
              // signature would be accepted. Only being reached through a link rules it out.
              CodeSignature::sign(elsewhere, CheckerRig::identifier, r.developer.privateKey);
              const auto folder = r.stageOnDisk("1.5.0");
              fs::remove_all(folder / "Zorvik.app");
              fs::create_directory_symlink(elsewhere, folder / "Zorvik.app");
              r.make();
              r.checker->configure(r.config.get());
              EXPECT_EQ(r.checker->stagedVersion(), std::nullopt);
              EXPECT_FALSE(r.checker->willInstallOnQuit());
          },
          "idle", {}, [](CheckerRig& r) {
              // Clearing the staging folder must delete the link itself; following it would remove
              // a bundle outside the updates folder.
              EXPECT_FALSE(r.exists(r.updates / "staged"));
              EXPECT_TRUE(r.exists(r.root / "elsewhere" / "Zorvik.app")) << "only the link went";
          }});
}

TEST(UpdateChecker, ADisabledBuildNeverChecks) {
    play({"a disabled build never checks",
          [](CheckerRig& r) {
              r.offer("1.5.0");
              r.make(UpdateEligibility::bareBuild());
              r.checker->configure(r.config.get());
              r.checker->check(true);
              r.timers->advance(21600s);
              EXPECT_EQ(r.feedRequests(), 0u);
              EXPECT_EQ(r.timers->pending(), 0u);
          },
          "idle", {}});
}

TEST(UpdateChecker, AUserCheckAskedBeforeTheEligibilityIsKnownRunsOnceItIs) {
    CheckerRig r;
    r.offer("1.3.0");
    // Without an eligibility the checker counts as disabled but keeps the user's request: the
    // phase already says checking while nothing has been scheduled.
    r.checker = std::make_unique<UpdateChecker>(r.services, std::nullopt);
    r.checker->configure(r.config.get());
    r.checker->check(true);
    EXPECT_TRUE(r.checker->disabled());
    EXPECT_EQ(r.phase(), "checking");
    EXPECT_EQ(r.timers->pending(), 0u) << "nothing scheduled before the decision";
    // The rig's running bundle is an installed, signed one: eligible.
    r.checker->determineEligibility({CheckerRig::identifier, r.running});
    r.timers->advance(0s);
    EXPECT_FALSE(r.checker->disabled());
    EXPECT_TRUE(r.checker->timerRunning());
    ASSERT_TRUE(r.settle());
    // The kept request ran once, and the notice checked below shows that it still counted as the
    // user's.
    EXPECT_EQ(r.feedRequests(), 1u);
    EXPECT_EQ(r.phase(), "upToDate");
    EXPECT_TRUE(r.checker->showUpToDate());
}

TEST(UpdateChecker, ADownloadAskedForWhileACheckRunsDoesNothing) {
    CheckerRig r;
    const auto release = r.offer("1.5.0");
    r.make();
    r.checker->check(true);
    ASSERT_TRUE(r.busy());
    // During a check the call is dropped, not queued for later, as the absence of any image
    // request at the end shows.
    r.checker->install(*Appcast::Release::fromJson(release));
    EXPECT_EQ(r.phase(), "checking");
    ASSERT_TRUE(r.settle());
    // The checker was not configured, so the check stops at the offer; configured and with the
    // default settings, the same check goes on to download and stage.
    EXPECT_EQ(r.phase(), "available 1.5.0");
    EXPECT_TRUE(r.server.requests("/Zorvik-1.5.0.tar.gz").empty());
}

// The staging outlives a checker closed under it (the application quitting
// during an install): it runs to its end, and its outcome reaches nobody.
TEST(UpdateChecker, ACheckerClosedWhileItsImageIsStagedHearsNothingOfTheStaging) {
    // Not run through play, which returns at once when no checker is left and would skip the look
    // at the files.
    CheckerRig r;
    r.offer("1.5.0");
    r.make();
    r.checker->configure(r.config.get());
    // Work is held before the check starts, so the staging can be caught before it ends. The
    // download goes over the loopback server and takes its own time, hence the wait for one
    // unfinished piece of work and not for a moved clock.
    r.timers->holdWork(true);
    r.timers->advance(20s);
    // The image is downloaded; its staging has not ended.
    ASSERT_TRUE(test::spinUntil([&] { return r.timers->unfinishedWork() == 1; }));
    EXPECT_EQ(r.phase(), "downloading");
    // From here no checker exists to receive the outcome. Anything in the staging that still
    // reached for it would touch a destroyed object, so the work has to get by without it.
    r.checker.reset();
    r.timers->holdWork(false);
    // Moves no time but lets the released work finish; the staged folder is there afterwards
    // although no checker was told.
    r.timers->advance(0s);
    EXPECT_EQ(r.timers->unfinishedWork(), 0u);
    EXPECT_TRUE(r.exists(r.updates / "staged" / "1.5.0"));
}

} // namespace
} // namespace zorvik
