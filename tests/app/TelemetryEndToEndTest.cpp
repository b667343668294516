// The running application reporting usage to a loopback stand-in for the
// telemetry service, set up as a new user who finished onboarding with
// telemetry on.
#include "LoopbackHttpServer.h"
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using zorvik::test::LoopbackHttpServer;
using zorvik::test::RunningApp;

struct Reported {
    std::string name;
    std::string tag;
    bool operator==(const Reported&) const = default;
};

void PrintTo(const Reported& r, std::ostream* os) { *os << r.name << "/" << r.tag; }

// Starts the application with the given opt-out (none: unset), opens a
// second session through the control socket and quits.
void launchOpenAndQuit(const LoopbackHttpServer& server, const std::optional<std::string>& doNotTrack) {
    zorvik::test::TempHome home;
    RunningApp::writeSettings(home.path(),
                              {{"onboardingSeen", true}, {"telemetryEnabled", true}, {"telemetryDefaultApplied", true}});
    RunningApp::Options options;
    options.environment["ZORVIK_TELEMETRY_ENDPOINT"] = server.url("/usage");
    if (doNotTrack)
        options.environment["DO_NOT_TRACK"] = *doNotTrack;
    else
        options.unset = {"DO_NOT_TRACK", "ZORVIK_NO_TELEMETRY"};
    RunningApp app(home.path(), options);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on its control socket";
    auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", home.path().string()}}}});
    ASSERT_TRUE(opened && RunningApp::ok(*opened)) << (opened ? opened->dump() : "no reply");
    ASSERT_TRUE(app.quit()) << "the application did not end after SIGTERM";
}

} // namespace

TEST(TelemetryEndToEnd, LaunchSessionAndQuitArriveAsOneBatch) {
    LoopbackHttpServer server;
    launchOpenAndQuit(server, std::nullopt);
    // The application waited for its last request before it ended, so the
    // batch is here already.
    const auto all = server.requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, "/usage/e");
    const json batch = json::parse(all[0].body);
    std::vector<Reported> reported;
    for (const json& e : batch["events"])
        reported.push_back({e["n"], e.value("t", "")});
    // The control socket opens sessions through a launch profile, which
    // counts as one.
    EXPECT_EQ(reported, (std::vector<Reported>{{"app_launched", "one"},
                                               {"feature_used", "profileLaunched"},
                                               {"session_spawned", "twoToThree"},
                                               {"app_quit", "twoToThree"}}))
        << all[0].body;
}

TEST(TelemetryEndToEnd, DoNotTrackSendsNothing) {
    LoopbackHttpServer server;
    launchOpenAndQuit(server, "1");
    EXPECT_TRUE(server.requests().empty());
}
