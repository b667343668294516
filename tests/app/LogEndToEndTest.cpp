// What the running application logs goes to standard error, each line with
// the fixed prefix and its subsystem; standard output stays empty.
#include "RunningApp.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvik::test::RunningApp;

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, the same
// as an empty one.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LogEndToEnd, UnreadableSettingsAndSessionsAreLoggedOnStandardErrorOnly) {
    zorvik::test::TempHome home;
    const fs::path folder = home.path() / ".config/zorvik-terminal-local";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // Each temporary stream closes at the end of its statement, so both broken files are complete
    // on disk before the application starts and reads them.
    std::ofstream(folder / "config.json") << "{ not json";
    std::ofstream(folder / "state.json") << "[1, 2";

    RunningApp::Options options;
    options.standardOutput = home.path() / "out.txt";
    options.standardError = home.path() / "err.txt";
    {
        // Lives in a block of its own, so the application has quit and the object is gone before
        // its output is read.
        RunningApp app(home.path(), options);
        ASSERT_TRUE(app.started());
        ASSERT_FALSE(app.firstSession(60s).empty()) << "the application did not come up";
        ASSERT_TRUE(app.quit(60s));
    }

    EXPECT_EQ(contents(options.standardOutput), "");
    std::istringstream err(contents(options.standardError));
    std::vector<std::string> ours;
    // Lines without the prefix are dropped, so other output on standard error does not fail the
    // test.
    for (std::string line; std::getline(err, line);)
        if (line.rfind("zorvik: ", 0) == 0)
            ours.push_back(line);
    // With position 0, rfind matches only at the start: "zorvik: settings: x" counts, "note:
    // zorvik: settings: x" does not.
    auto logged = [&](std::string_view prefix) {
        for (const std::string& line : ours)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("zorvik: settings: ")) << contents(options.standardError);
    EXPECT_TRUE(logged("zorvik: sessions: Zorvik could not restore its sessions from ")) << contents(options.standardError);
}

} // namespace
