// The built application on a disk that stops answering: every fsync and
// fdatasync it makes is held (the HeldDisk library preloaded into it) once
// it has launched. A change over the control socket is answered as on a
// full disk, and SIGTERM, as a session manager sends it, ends the process
// within the quit's bound with the unsaved setting named in the log.
// Before, the reply timed out and the process outlived the signal for as
// long as the disk held.
#include "HeldDisk.h"
#include "RunningApp.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "app/QuitAfterSaves.h"
#include "catalog/UnsavedChange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <sys/wait.h>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST(StalledDiskEndToEnd, SigtermEndsWithinTheBoundAndLogsTheSettingsTheDiskDidNotTake) {
    TempHome home;
    HeldDisk disk(home.path() / "gate");
    RunningApp::Options options;
    options.environment = disk.environment();
    options.standardError = home.path() / "stderr.log";
    RunningApp app(home.path(), options);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << test::readFile(options.standardError);
    // Launched and settled: its first saves and the window's frame are on
    // disk (the frame is written on the main thread, a move or a resize of
    // the window would wait for the disk).
    const fs::path data = app.configDir();
    const auto settled = [&] {
        return fs::exists(data / "config.json") && fs::exists(data / "state.json") &&
               test::readFile(data / "window.ini").find("windowMaximized") != std::string::npos;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!settled() && Clock::now() < deadline)
        app.pause(std::chrono::milliseconds(20));
    ASSERT_TRUE(settled());

    disk.hold();
    auto reply = std::async(std::launch::async, [&] {
        return app.request({{"command", "set_setting"}, {"args", {{"key", "fontSize"}, {"value", 24}}}});
    });
    const auto replyBy = Clock::now() + std::chrono::seconds(60);
    while (reply.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && Clock::now() < replyBy) {
    }
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const std::optional<json> set = reply.get();
    ASSERT_TRUE(set) << "no reply";
    EXPECT_EQ(set->value("error", ""), savedWhenTheDiskAllows(diskNotAnswering)) << set->dump();
    EXPECT_TRUE(disk.holds("config.json"));

    const pid_t pid = app.pid();
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    const std::optional<int> status = app.waitForExit(QuitAfterSaves::signalWait + std::chrono::seconds(50));
    const auto took = Clock::now() - signalled;
    ASSERT_TRUE(status) << "still running " << std::chrono::duration_cast<std::chrono::seconds>(took).count()
                        << " s after SIGTERM with the disk held";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_LT(took, QuitAfterSaves::signalWait + std::chrono::seconds(30));
    const std::string logged = test::readFile(options.standardError);
    EXPECT_NE(logged.find("Zorvik quits with settings it could not save (fontSize)"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Saving settings \u2014 the disk is not answering"), std::string::npos) << logged;
    EXPECT_NE(json::parse(test::readFile(data / "config.json"), nullptr, false).value("fontSize", 0.0), 24.0);
}

// On a disk that answers, a SIGTERM after a change that was saved ends
// without a word about settings not saved, and what the window's going
// changed (the Welcome window, still up, finishes the onboarding) is on
// disk too. Before, the end said settings had not been saved, and those
// were lost.
TEST(StalledDiskEndToEnd, SigtermOnADiskThatAnswersSaysNothingWasLostAndLosesNothing) {
    TempHome home;
    RunningApp::Options options;
    options.standardError = home.path() / "stderr.log";
    RunningApp app(home.path(), options);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << test::readFile(options.standardError);
    const std::optional<json> set =
        app.request({{"command", "set_setting"}, {"args", {{"key", "fontSize"}, {"value", 23}}}});
    ASSERT_TRUE(set) << "no reply";
    EXPECT_TRUE(set->value("ok", false)) << set->dump();
    const fs::path data = app.configDir();
    EXPECT_EQ(json::parse(test::readFile(data / "config.json"), nullptr, false).value("onboardingSeen", true), false)
        << "the Welcome window is up on a first launch";

    ::kill(app.pid(), SIGTERM);
    const std::optional<int> status = app.waitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "still running a minute after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string logged = test::readFile(options.standardError);
    for (const char* said : {"not saved", "could not save", "did not save"})
        EXPECT_EQ(logged.find(said), std::string::npos) << said << "\n" << logged;
    const json saved = json::parse(test::readFile(data / "config.json"), nullptr, false);
    EXPECT_EQ(saved.value("fontSize", 0.0), 23.0) << saved.dump();
    EXPECT_EQ(saved.value("onboardingSeen", false), true) << saved.dump();
}

} // namespace
} // namespace zorvik::test
