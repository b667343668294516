// Which builds may update themselves, and the sentence for each that may
// not.
#include "update/UpdateEligibility.h"

#include "platform/MainBundle.h"

#include "BundleFixture.h"
#include "EventLoop.h"
#include "ManualScheduler.h"
#include "update/UpdateChecker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using K = UpdateEligibility::Kind;

// Each case hands determine() a bundle on disk and a predicate that says which paths are writable,
// then compares both the kind and the full sentence. The cases also fix which reason wins when
// several apply: the unsigned local build is told to rebuild, not that it lacks a signature, so
// the identifier is judged before the signature.
TEST(UpdateEligibility, Rules) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const auto key = Crypto::generateKey();
    // One bundle per case, in a folder of its own.
    auto bundle = [&](const std::string& folder, const std::string& id, bool sign, const std::string& name) {
        const fs::path app = test::smallBundle(root / folder, id, "1.3.0", name);
        // Signing has to follow the writing of the bundle's files, because the signature covers
        // their contents; a file changed afterwards breaks it, as the "signature broken" case
        // shows.
        if (sign)
            CodeSignature::sign(app, id, key.privateKey);
        return app;
    };
    const std::string notSigned = "This build is not signed, so an update could not be verified against it.";
    const std::string prerelease =
        "Prerelease builds install alongside the release version rather than replacing it, so Zorvik will tell you "
        "about a new version but not install it for you.";
    // The sentence names the folder that holds the app, not the app itself, even when it is the
    // bundle that is read-only.
    auto cannotWrite = [&](const std::string& folder) {
        return "Zorvik cannot write to " + (root / folder).string() +
               ", so it cannot replace itself there. Moving Zorvik to a folder you own, such as ~/.local/opt, "
               "enables automatic updates.";
    };
    struct Case {
        const char* name;
        UpdateEligibility::Bundle bundle;
        UpdateEligibility expected;
        // Paths the predicate reports as not writable. Left empty, every path counts as writable.
        std::set<fs::path> readOnly = {};
    };
    // Built ahead of the table because two cases need the same path twice, once as the bundle and
    // once to fill their read-only set.
    const fs::path readOnlyApp = bundle("ro-app", "com.zorvik.terminal", true, "Zorvik.app");
    const Case cases[] = {
        {"no identifier", {std::nullopt, bundle("a", "com.zorvik.terminal", true, "Zorvik.app")},
         {K::disabled, "This build has no bundle identifier."}},
        {"a build tree", {"com.zorvik.terminal", root / "build" / "bin"},
         {K::disabled, "Updates apply to an installed Zorvik release, not to a build folder."}},
        {"capital extension", {"com.zorvik.terminal", bundle("b", "com.zorvik.terminal", true, "Zorvik.APP")},
         {K::disabled, "Updates apply to an installed Zorvik release, not to a build folder."}},
        {"local, unsigned", {"com.zorvik.terminal.local", bundle("c", "com.zorvik.terminal.local", false, "Zorvik.app")},
         {K::disabled, "Local builds are updated by rebuilding them."}},
        {"test, unsigned", {"com.zorvik.terminal.test", bundle("d", "com.zorvik.terminal.test", false, "Zorvik.app")},
         {K::disabled, notSigned}},
        {"signature broken",
         {"com.zorvik.terminal", [&] {
              const fs::path app = bundle("e", "com.zorvik.terminal", true, "Zorvik.app");
              // The bundle was signed a line earlier, so this leaves a signature that no longer
              // matches. The expected reason is the same as for a bundle never signed.
              test::writeFile(app / "Contents/bin/zorvik", "changed");
              return app;
          }()},
         {K::disabled, notSigned}},
        {"prerelease, signed, writable",
         {"com.zorvik.terminal.prerelease", bundle("f", "com.zorvik.terminal.prerelease", true, "Zorvik.app")},
         {K::notifyOnly, prerelease}},
        {"signed, folder read-only", {"com.zorvik.terminal", readOnlyApp},
         {K::notifyOnly, cannotWrite("ro-app")}, {readOnlyApp.parent_path()}},
        {"signed, bundle read-only", {"com.zorvik.terminal", readOnlyApp},
         {K::notifyOnly, cannotWrite("ro-app")}, {readOnlyApp}},
        {"signed, writable", {"com.zorvik.terminal", bundle("g", "com.zorvik.terminal", true, "Zorvik.app")},
         {K::eligible, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths are matched exactly, so listing the parent folder does not make the bundle inside
        // it read-only. That keeps the two read-only cases apart: each passes only if determine()
        // asks about that very path.
        const auto writable = [&](const fs::path& p) { return !c.readOnly.contains(p); };
        EXPECT_EQ(UpdateEligibility::determine(c.bundle, writable), c.expected);
    }
    // Root writes anywhere, so only the real test of a writable folder is
    // tried without a stand-in.
    EXPECT_EQ(UpdateEligibility::determine({"com.zorvik.terminal", bundle("h", "com.zorvik.terminal", true, "Zorvik.app")}),
              (UpdateEligibility{K::eligible, ""}));
}

TEST(UpdateEligibility, TheTestProgramIsABareBuildProduct) {
    const auto running = UpdateEligibility::running();
    EXPECT_FALSE(MainBundle::current().packaged);
    // Decided off the main thread, and the checker takes it when known.
    UpdateChecker::Services services;
    // The test keeps its own pointer to the scheduler, since it must still move the clock after
    // the checker has been given the services.
    auto timers = std::make_shared<test::ManualScheduler>();
    services.scheduler = timers;
    UpdateChecker checker(services, std::nullopt);
    checker.determineEligibility(running);
    // The verdict is not applied inside determineEligibility() but by way of the scheduler, so
    // until that runs the checker answers with this placeholder. The check must stay ahead of
    // advance().
    EXPECT_EQ(checker.eligibility().reason, "Zorvik is still looking at this build.");
    // Advancing by zero runs what is already due, with no delay to wait out.
    timers->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(checker.eligibility(),
              (UpdateEligibility{K::disabled, "Updates apply to an installed Zorvik release, not to a build folder."}));
}

// MainBundle::of() starts from the executable's path. For Contents/bin/zorvik inside a bundle the
// location is the app folder, three levels up; otherwise it is the folder holding the executable.
TEST(MainBundle, PackagedOrBuildTree) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path app = test::smallBundle(root, "com.zorvik.terminal.test", "1.5.0");
    const auto packaged = MainBundle::of(app / "Contents/bin/zorvik");
    EXPECT_TRUE(packaged.packaged);
    EXPECT_EQ(packaged.location, app);
    EXPECT_EQ(packaged.identifier, "com.zorvik.terminal.test");
    EXPECT_EQ(packaged.version, "1.5.0");

    const auto bare = MainBundle::of(root / "build/bin/zorvik");
    EXPECT_FALSE(bare.packaged);
    EXPECT_EQ(bare.location, root / "build/bin");
    EXPECT_EQ(bare.identifier, std::nullopt);

    // The path asked about is the same one that counted as packaged above, so the missing property
    // list alone changes the answer.
    fs::remove(app / "Contents/Info.plist");
    EXPECT_FALSE(MainBundle::of(app / "Contents/bin/zorvik").packaged) << "no Info.plist, no bundle";
}

} // namespace
} // namespace zorvik
