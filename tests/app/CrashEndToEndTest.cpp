// The running application killed by a crash signal, then started again as
// a new user with telemetry on would start it: the next start reports the
// crash to a loopback stand-in for the telemetry service, once.
#include "LoopbackHttpServer.h"
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

using json = nlohmann::json;
using zorvik::test::LoopbackHttpServer;
using zorvik::test::RunningApp;

std::vector<std::string> eventNames(const LoopbackHttpServer& server) {
    std::vector<std::string> names;
    for (const auto& r : server.requests("/usage/e")) {
        const json batch = json::parse(r.body);
        for (const json& e : batch["events"])
            names.push_back(e["n"]);
    }
    return names;
}

} // namespace

TEST(CrashEndToEnd, AKilledApplicationIsReportedByItsNextStartOnce) {
    LoopbackHttpServer server;
    zorvik::test::TempHome home;
    RunningApp::writeSettings(home.path(),
                              {{"onboardingSeen", true}, {"telemetryEnabled", true}, {"telemetryDefaultApplied", true}});
    RunningApp::Options options;
    options.environment["ZORVIK_TELEMETRY_ENDPOINT"] = server.url("/usage");
    options.unset = {"DO_NOT_TRACK", "ZORVIK_NO_TELEMETRY"};
    const std::filesystem::path crashes = home.path() / ".config/zorvik-terminal-local/crashes";

    {
        RunningApp app(home.path(), options);
        ASSERT_TRUE(app.started());
        ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on its control socket";
        const int status = app.signalAndWait(SIGSEGV);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(crashes))
        left.push_back(e.path().filename().string());
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_TRUE(left[0].ends_with(".crash")) << left[0];
    const auto beforeRestart = eventNames(server);
    EXPECT_EQ(std::count(beforeRestart.begin(), beforeRestart.end(), "app_quit"), 0)
        << "the quit path did not run";
    EXPECT_TRUE(server.requests("/usage/crash").empty());

    {
        RunningApp app(home.path(), options);
        ASSERT_TRUE(app.started());
        ASSERT_FALSE(app.firstSession().empty());
        ASSERT_TRUE(app.quit()) << "the application did not end after SIGTERM";
    }
    // The report left while the window first appeared; the quit waited for
    // every request it had started.
    const auto reports = server.requests("/usage/crash");
    ASSERT_EQ(reports.size(), 1u);
    const json report = json::parse(reports[0].body);
    EXPECT_EQ(report["signal"], SIGSEGV);
    EXPECT_EQ(report["termination_reason"], "SIGSEGV (SI_USER)");
    EXPECT_EQ(report.contains("call_stack"), !report.contains("call_stack_omitted"));
    const auto afterRestart = eventNames(server);
    EXPECT_EQ(std::count(afterRestart.begin(), afterRestart.end(), "crash_reported"), 1)
        << testing::PrintToString(afterRestart);
    EXPECT_TRUE(std::filesystem::is_empty(crashes));

    {
        RunningApp app(home.path(), options);
        ASSERT_TRUE(app.started());
        ASSERT_FALSE(app.firstSession().empty());
        ASSERT_TRUE(app.quit());
    }
    EXPECT_EQ(server.requests("/usage/crash").size(), 1u) << "the start after that posts nothing";
}
