// The built application watched from outside through its control socket:
// a `cd` in a session's shell moves the session's folder, and a busy
// process in it shows in the status command's resource figures and leaves
// them again once it is stopped.
#include "RunningApp.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using json = RunningApp::json;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(ControlResources, FolderAndCpuOfASessionReachTheControlSocket) {
    TempHome home;
    RunningApp::writeSettings(home.path(), {{"controlAllowInput", true}, {"showResourceBar", true}});
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string id = app.firstSession();
    ASSERT_FALSE(id.empty()) << "the application did not answer on its control socket";
    // The shell reads what is typed once its prompt is drawn.
    auto prompt = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                            [](const json& r) {
                                return RunningApp::ok(r) &&
                                       r["result"]["text"].get<std::string>().find_first_not_of(" \n") !=
                                           std::string::npos;
                            },
                            60s);
    ASSERT_TRUE(prompt && RunningApp::ok(*prompt));
    auto type = [&](const std::string& text, bool submit) {
        auto r = app.request({{"command", "send_input"}, {"args", {{"id", id}, {"text", text}, {"submit", submit}}}});
        ASSERT_TRUE(r && RunningApp::ok(*r)) << (r ? r->dump() : "no reply");
    };
    auto cpu = [](const json& r) -> double {
        if (!RunningApp::ok(r) || !r["result"].contains("resources"))
            return -1;
        return r["result"]["resources"].value("cpuPercent", -1.0);
    };

    const fs::path folder = fs::canonical(home.path()) / "work folder";
    fs::create_directories(folder);
    type("cd '" + folder.string() + "'", true);
    auto moved = app.until({{"command", "list_sessions"}},
                           [&](const json& r) {
                               return RunningApp::ok(r) && r["result"]["sessions"][0].value("cwd", "") == folder.string();
                           },
                           60s);
    ASSERT_TRUE(moved);
    EXPECT_EQ((*moved)["result"]["sessions"][0].value("cwd", ""), folder.string());

    const auto typed = Clock::now();
    type("yes > /dev/null", true);
    // A loaded machine may give `yes` far less than a core: any clear share
    // counts (an idle shell shows about none). How fast is a figure.
    // Busy means `yes` is running and counted: a share of a core alone may
    // come from the shell starting it.
    auto count = [](const json& r) { return r["result"]["resources"].value("processCount", 0); };
    auto busy = app.until({{"command", "zorvik_status"}},
                          [&](const json& r) { return cpu(r) >= 10 && count(r) >= 3; }, 60s);
    const long long took = msSince(typed);
    ASSERT_TRUE(busy);
    std::printf("[ figure ] busy process to zorvik_status: %lld ms (%.0f %%)\n", took, cpu(*busy));
    EXPECT_GE(cpu(*busy), 10) << busy->dump();
    EXPECT_GE((*busy)["result"]["resources"].value("processCount", 0), 3) << "the application, the shell and yes";

    type("\x03", false);
    auto calm = app.until({{"command", "zorvik_status"}}, [&](const json& r) { return cpu(r) >= 0 && cpu(r) < 50; },
                          60s);
    ASSERT_TRUE(calm);
    EXPECT_LT(cpu(*calm), 50) << calm->dump();
}

} // namespace
} // namespace zorvik::test
