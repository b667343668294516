// config.json edited by hand while the built application runs: what the
// edit says reaches the running application, as the user reads it from
// outside (the control socket is there or not).
#include "Eventually.h"
#include "HandEdits.h"
#include "RunningApp.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::eventually;
using zorvik::test::RunningApp;

// The application started on a fresh home, answering, its config.json
// written.
struct ConfigEditsEndToEnd : ::testing::Test {
    zorvik::test::TempHome home;
    RunningApp app{home.path()};
    const fs::path config = app.configDir() / "config.json";

    void SetUp() override {
        ASSERT_TRUE(app.started());
        ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on " << app.socket();
        ASSERT_TRUE(eventually([&] { return fs::exists(config); }));
    }
};

} // namespace

// The control server switched off and on again by two edits of the file a
// second apart, in place and by rename, a few times over: each time the
// socket goes, and comes back answering. Before, the read of the second
// edit was dropped by the ticket of the first's, and the socket stayed
// away until the application was started again.
TEST_F(ConfigEditsEndToEnd, TheControlServerSwitchedOffAndOnByHandComesBack) {
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        const auto edit = round % 2 ? zorvik::test::editInPlace : zorvik::test::editByRename;
        json file = json::parse(zorvik::test::readFile(config), nullptr, false);
        ASSERT_TRUE(file.is_object());
        file["controlServerEnabled"] = false;
        const auto offAt = RunningApp::Clock::now();
        edit(config, file.dump());
        ASSERT_TRUE(eventually([&] { return !fs::exists(app.socket()); })) << "switched off, the socket stayed";

        // The user's pace: the second edit a second after the first.
        std::this_thread::sleep_until(offAt + 1s);
        file["controlServerEnabled"] = true;
        edit(config, file.dump());
        const auto answered =
            app.until({{"command", "get_settings"}}, [](const json& r) { return RunningApp::ok(r); }, 60s);
        ASSERT_TRUE(answered && RunningApp::ok(*answered)) << "switched on again, no socket answered";
        EXPECT_EQ((*answered)["result"]["readOnly"]["controlServerEnabled"], true);
    }
    EXPECT_TRUE(app.quit());
}

// A scrollback edited into config.json past the range the Settings window
// offers applies at the range's top, as an agent reads it over the socket,
// and the socket itself takes no value past it either.
TEST_F(ConfigEditsEndToEnd, ScrollbackEditedPastItsRangeAppliesAtItsTop) {
    json file = json::parse(zorvik::test::readFile(config), nullptr, false);
    ASSERT_TRUE(file.is_object());
    file["scrollbackLines"] = 5200000;
    zorvik::test::editInPlace(config, file.dump());
    const auto held = app.until(
        {{"command", "get_settings"}},
        [](const json& r) { return RunningApp::ok(r) && r["result"]["settings"]["scrollbackLines"] != 10000; }, 60s);
    ASSERT_TRUE(held && RunningApp::ok(*held));
    EXPECT_EQ((*held)["result"]["settings"]["scrollbackLines"], 200000);

    const auto refused =
        app.request({{"command", "set_setting"}, {"args", {{"key", "scrollbackLines"}, {"value", 5200000}}}});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(RunningApp::ok(*refused));
    EXPECT_EQ((*refused).value("error", ""), "scrollbackLines must be between 200 and 200000.") << refused->dump();
    EXPECT_TRUE(app.quit());
}
