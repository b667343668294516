// The running application keeps its files in $XDG_CONFIG_HOME when that is
// an absolute path, and in ~/.config otherwise: the settings it reads, the
// control socket it listens on and hands to every session, and the socket
// the agents' tool server reaches from inside a session.
#include "RunningApp.h"
#include "SessionScreen.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using zorvik::test::RunningApp;

using zorvik::test::ok;
using zorvik::test::typeAndReadScreen;

void writeConfigHomeSettings(const fs::path& folder, const json& settings) {
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << settings.dump();
}

} // namespace

TEST(ConfigHomeEndToEnd, AnAbsoluteXdgConfigHomeHoldsTheSettingsTheSocketAndWhatSessionsAreGiven) {
    zorvik::test::TempHome home;
    const fs::path configHome = home.path() / "dotfiles" / "config";
    const fs::path folder = configHome / RunningApp::localConfigFolder;
    writeConfigHomeSettings(folder, {{"controlAllowInput", true}, {"scrollbackLines", 4321}});
    RunningApp::Options options;
    options.configHome = configHome.string();
    RunningApp app(home.path(), options);
    ASSERT_TRUE(app.started());
    ASSERT_EQ(app.socket(), folder / "control.sock");
    const std::string id = app.firstSession();
    ASSERT_FALSE(id.empty()) << "the application did not answer on " << app.socket();

    // The settings came from the file in that folder.
    auto settings = app.request({{"command", "get_settings"}});
    ASSERT_TRUE(settings && ok(*settings));
    EXPECT_EQ((*settings)["result"]["settings"]["scrollbackLines"], 4321);
    EXPECT_EQ((*settings)["result"]["readOnly"]["controlAllowInput"], true);

    // A session's shell is told that socket, and the agents' tool server
    // reaches the application through it.
    const std::string told = typeAndReadScreen(app, id, "echo \"sock=[$ZORVIK_CONTROL_SOCKET]\"", "control.sock]");
    EXPECT_NE(told.find("sock=[" + (folder / "control.sock").string() + "]"), std::string::npos) << told;
    const std::string call =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_sessions","arguments":{}}})";
    const std::string server = ZORVIK_SOURCE_DIR "/resources/ZorvikPlugin/mcp/server.js";
    // The session's id is on the screen only in the server's answer.
    const std::string answered = typeAndReadScreen(app, id, "printf '%s\\n' '" + call + "' | node '" + server + "'", id);
    EXPECT_NE(answered.find("structuredContent"), std::string::npos) << answered;

    // Nothing of the application's is made under ~/.config.
    ASSERT_TRUE(app.quit());
    EXPECT_TRUE(fs::exists(folder / "state.json"));
    EXPECT_FALSE(fs::exists(home.path() / ".config" / RunningApp::localConfigFolder));
}

TEST(ConfigHomeEndToEnd, ARelativeOrEmptyXdgConfigHomeIsIgnored) {
    for (const std::string value : {"dotfiles/config", ""}) {
        SCOPED_TRACE("XDG_CONFIG_HOME=" + value);
        zorvik::test::TempHome home;
        const fs::path folder = home.path() / ".config" / RunningApp::localConfigFolder;
        writeConfigHomeSettings(folder, {{"scrollbackLines", 1234}});
        RunningApp::Options options;
        options.configHome = value;
        RunningApp app(home.path(), options);
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.socket(), folder / "control.sock");
        auto settings =
            app.until({{"command", "get_settings"}}, [](const json& r) { return ok(r); }, 60s);
        ASSERT_TRUE(settings && ok(*settings)) << "the application did not answer on " << app.socket();
        EXPECT_EQ((*settings)["result"]["settings"]["scrollbackLines"], 1234);
        ASSERT_TRUE(app.quit());
        EXPECT_TRUE(fs::exists(folder / "state.json"));
        EXPECT_FALSE(fs::exists(home.path() / "dotfiles"));
    }
}
