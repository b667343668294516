// Zorvik run from a packaged Zorvik.app: it is the version its Info.plist
// names, and a bundle swap an earlier run left half done is finished.
#include "ProgramRuns.h"
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using zorvik::test::RunningApp;

TEST(PackagedBundleEndToEnd, RunsAsItsBundleSaysAndTidiesAnEarlierSwap) {
    zorvik::test::TempHome home;
    const fs::path out = home.path() / "Programs";
    // The packaging script, as `make bundle` runs it, for another version
    // of this very build.
    const auto packed = zorvik::test::runToEnd(
        "/bin/bash",
        {"bash", ZORVIK_SOURCE_DIR "/scripts/make-bundle", "--build", ZORVIK_BINARY_DIR, "--out", out.string(),
         "--identifier", ZORVIK_BUNDLE_ID_FOR_TESTS, "--version", "1.5.0"},
        std::chrono::minutes(10));
    ASSERT_EQ(packed.status, 0) << packed.output;
    const fs::path app = out / "Zorvik.app";
    ASSERT_TRUE(fs::exists(app / "Contents/bin/zorvik"));
    ASSERT_TRUE(fs::exists(app / "Contents/share/zorvik/resources/notary-keys.json"));
    // What an interrupted swap leaves: a half-made copy and the old version.
    fs::create_directories(out / "Zorvik.app.zorvik-new/Contents");
    fs::create_directories(out / "Zorvik.app.zorvik-previous/Contents");

    RunningApp::Options options;
    options.executable = app / "Contents/bin/zorvik";
    RunningApp running(home.path(), options);
    ASSERT_TRUE(running.started());
    const auto status = running.until({{"command", "zorvik_status"}}, [](const json& r) { return RunningApp::ok(r); },
                                      std::chrono::seconds(60));
    ASSERT_TRUE(status && RunningApp::ok(*status)) << (status ? status->dump() : "no answer");
    EXPECT_EQ((*status)["result"]["version"], "1.5.0");
    EXPECT_FALSE(fs::exists(out / "Zorvik.app.zorvik-new"));
    EXPECT_FALSE(fs::exists(out / "Zorvik.app.zorvik-previous"));
    EXPECT_TRUE(fs::exists(app));
}

} // namespace
