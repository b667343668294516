// The running application switching between sessions: showing a session
// must not resize its terminal when the grid it shows is the same, or
// programs that draw inline redraw for nothing and break their screens.
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::RunningApp;

using zorvik::test::ok;

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FocusResizeEndToEnd, SwitchingBetweenSessionsSendsNoSizeChange) {
    zorvik::test::TempHome home;
    const fs::path h = home.path();
    RunningApp::writeSettings(h, {{"controlAllowInput", true}});
    // Notes every SIGWINCH it gets in the file named by its argument.
    const fs::path counter = h / "count-winch";
    {
        std::ofstream(counter) << "#!/bin/bash\n"
                                  "trap 'echo winch >> \"$1\"' WINCH\n"
                                  "echo counting-winch\n"
                                  "while :; do sleep 0.05; done\n";
    }
    fs::permissions(counter, fs::perms::owner_all);
    RunningApp app(h);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << "the application did not answer on its control socket";

    std::vector<std::string> ids;
    std::vector<fs::path> logs;
    for (const char* name : {"a", "b"}) {
        logs.push_back(h / (std::string("winch-") + name));
        auto opened = app.request({{"command", "new_session"},
                                   {"args", {{"cwd", h.string()}, {"command", counter.string() + " " + logs.back().string()}}}});
        ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no reply");
        ids.push_back((*opened)["result"]["id"]);
    }
    for (const auto& id : ids) {
        auto counting = app.until({{"command", "read_session"}, {"args", {{"id", id}, {"lines", 10}}}},
                                  [](const json& r) {
                                      return ok(r) && r["result"].value("text", "").find("counting-winch") !=
                                                          std::string::npos;
                                  },
                                  30s);
        ASSERT_TRUE(counting && ok(*counting)) << "the counter never started in " << id;
    }
    // Whatever the start-up settled, from here on the grid stays the same.
    std::this_thread::sleep_for(1s);
    for (const auto& log : logs)
        fs::remove(log);

    for (int i = 0; i < 20; ++i) {
        auto focused = app.request({{"command", "focus_session"}, {"args", {{"id", ids[i % 2]}}}});
        ASSERT_TRUE(focused && ok(*focused)) << (focused ? focused->dump() : "no reply");
        std::this_thread::sleep_for(50ms);
    }
    // The signal handlers run between the counters' naps.
    std::this_thread::sleep_for(500ms);
    for (const auto& log : logs)
        EXPECT_FALSE(fs::exists(log)) << log.filename() << " saw " << readAll(log);
}
