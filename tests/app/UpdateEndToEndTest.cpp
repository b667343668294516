// Updating as a new user would: a signed Zorvik.app of 1.4.0 installed in a
// temporary folder, and a loopback feed offering a signed 1.5.0 image of
// the same build. Through the control socket: the check stages 1.5.0, the
// sidebar says it is ready, quitting installs it, and the next start is
// 1.5.0; with automatic installs switched off nothing is installed at quit.
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "ProgramRuns.h"
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using zorvik::test::runToEnd;
using zorvik::test::LoopbackHttpServer;
using zorvik::test::RunningApp;
using namespace std::chrono_literals;

// Given to make-bundle as the bundle's identifier and used again by updates() as a folder name
// under .local/share. Both must use the same string, or the checks would look for the staged copy
// and install.log in the wrong folder.
const std::string identifier = "com.zorvik.terminal.test";
const std::string codesign = std::string(ZORVIK_BINARY_DIR) + "/tools/zorvik-codesign/zorvik-codesign";

using zorvik::test::readFile;

// Bundles the existing build tree under the given version, so two calls give two versions of the
// same program. With a null imageKey only the bundle is asked for; with a key, the script is also
// told to make an image and sign it.
void pack(const fs::path& out, const std::string& version, const fs::path& developer, const fs::path& notaryPublic,
          const fs::path* imageKey) {
    // The first entry is the program's own name, as in argv; runToEnd gets the path to execute
    // separately.
    std::vector<std::string> args = {"bash", ZORVIK_SOURCE_DIR "/scripts/make-bundle", "--build", ZORVIK_BINARY_DIR,
                                     "--out", out.string(), "--identifier", identifier, "--version", version,
                                     "--key", developer.string(), "--notary-key", notaryPublic.string()};
    if (imageKey) {
        args.push_back("--image");
        args.push_back("--image-key");
        args.push_back(imageKey->string());
    }
    const auto packed = runToEnd("/bin/bash", args, std::chrono::minutes(10));
    ASSERT_EQ(packed.status, 0) << packed.output;
}

// The reply must already hold result.update, because operator[] on a const json cannot add a
// missing key. Only a missing state is tolerated, and reads as an empty string.
std::string state(const json& reply) { return reply["result"]["update"].value("state", ""); }

// What outlasts a single run of the application: the home with its settings and staged copy, and
// the feed's server. Each RunningApp lives in an inner block and so ends before these do. The app
// path is empty until the test has packed the bundle, and options() must not be used before that.
struct Installed {
    zorvik::test::TempHome home;
    LoopbackHttpServer server;
    fs::path app;

    RunningApp::Options options(const std::string& feedPath = "/appcast.json") const {
        RunningApp::Options o;
        // Runs the program inside the installed bundle, not the one in the build tree. Replacing
        // the bundle at this path therefore changes what the next start runs.
        o.executable = app / "Contents/bin/zorvik";
        o.configFolder = "zorvik-terminal-test";
        o.environment["ZORVIK_APPCAST_URL"] = server.url(feedPath);
        // Where there is a display, show the window on it for the screenshot.
        if (const char* display = std::getenv("DISPLAY"); display && *display)
            o.environment["QT_QPA_PLATFORM"] = "xcb";
        return o;
    }
    fs::path updates() const { return home.path() / ".local/share" / identifier / "Updates"; }

    static std::optional<json> started(RunningApp& running) {
        return running.until({{"command", "zorvik_status"}}, [](const json& r) { return RunningApp::ok(r); }, 60s);
    }
};

// The blocks run in order on one home, and the later ones build on the earlier: the third run
// stages 1.5.0 and leaves installs off, the fourth finds that copy and turns installs on, and the
// last starts what the fourth's quit installed.
TEST(UpdateEndToEnd, ANewVersionIsStagedShownAndInstalledAtQuit) {
    Installed at;
    const fs::path keys = at.home.path() / "keys";
    fs::create_directories(keys);
    for (const char* who : {"developer", "notary"}) {
        const auto made = runToEnd(codesign, {codesign, "keygen", (keys / (std::string(who) + ".key")).string(),
                                                        (keys / (std::string(who) + ".pub")).string()});
        ASSERT_EQ(made.status, 0) << made.output;
    }
    const fs::path developer = keys / "developer.key";
    const fs::path notary = keys / "notary.key";
    // Both versions get the same developer key and the same notary public key. Only 1.5.0 gets the
    // notary's private key, since only it is published as an image; it is packed into a separate
    // folder and reaches the application through the server alone.
    pack(at.home.path() / "Programs", "1.4.0", developer, keys / "notary.pub", nullptr);
    pack(at.home.path() / "published", "1.5.0", developer, keys / "notary.pub", &notary);
    at.app = at.home.path() / "Programs" / "Zorvik.app";
    const fs::path image = at.home.path() / "published" / "Zorvik-1.5.0.tar.gz";
    ASSERT_TRUE(fs::exists(image));
    ASSERT_TRUE(fs::exists(image.string() + ".sig"));
    const std::string bytes = readFile(image);
    // sha256sum prints the digest as 64 hex digits (256 bits, 4 per digit) followed by the file
    // name, so the feed entry below takes the first 64 characters.
    const auto digest = runToEnd("/usr/bin/sha256sum", {"sha256sum", image.string()});
    ASSERT_EQ(digest.status, 0);
    at.server.script("/Zorvik-1.5.0.tar.gz", {{.body = bytes}});
    at.server.script("/Zorvik-1.5.0.tar.gz.sig", {{.body = readFile(image.string() + ".sig")}});
    const json release = {{"version", "1.5.0"},
                          {"url", at.server.url("/Zorvik-1.5.0.tar.gz")},
                          {"sha256", digest.output.substr(0, 64)},
                          {"notesURL", "https://example.invalid/notes/1.5.0"}};
    at.server.script("/appcast.json", {{.body = json{{"latest", release}}.dump()}});
    // A feed that answers only after 12 s.
    at.server.script("/slow.json", {{.body = json{{"latest", release}}.dump(), .delay = 12s}});

    {
        SCOPED_TRACE("a feed slower than 10 s");
        RunningApp running(at.home.path(), at.options("/slow.json"));
        const auto status = Installed::started(running);
        ASSERT_TRUE(status && RunningApp::ok(*status)) << (status ? status->dump() : "no answer");
        EXPECT_EQ((*status)["result"]["version"], "1.4.0");
        // No check has finished in this fresh home yet, so there is no time to report.
        EXPECT_FALSE((*status)["result"]["update"].contains("lastCheck"));
        const auto checked = running.request({{"command", "check_for_updates"}});
        ASSERT_TRUE(checked) << "no answer";
        // The feed answers after 12 s but the command replies after 10 s, so the check is still
        // open and the reply carries a note instead of a result.
        EXPECT_EQ(state(*checked), "checking") << checked->dump();
        EXPECT_EQ((*checked)["result"].value("note", ""), "Still checking after 10s \u2014 ask zorvik_status again.");
        EXPECT_TRUE((*checked)["result"]["update"].contains("note"));
        ASSERT_TRUE(running.quit(60s));
    }

    // A feed that sends one blank every 100 ms and never ends.
    at.server.script("/trickle.json", {{.stream = " ", .streamBytes = -1, .pieceBytes = 1, .pieceEvery = 100ms}});
    {
        SCOPED_TRACE("a feed that trickles for ever, asked by a hundred checks at once");
        RunningApp running(at.home.path(), at.options("/trickle.json"));
        ASSERT_TRUE(Installed::started(running));
        using Clock = std::chrono::steady_clock;
        // Each thread notes the time as its reply arrives; reading the clock after get() would
        // give the time of collection instead. The vector is declared after running, and futures
        // from std::async wait for their thread when destroyed, so no thread still uses running
        // once it is gone, even if an assertion returns early.
        std::vector<std::future<std::pair<std::optional<json>, Clock::time_point>>> checks;
        for (int i = 0; i < 100; ++i)
            checks.push_back(std::async(std::launch::async, [&running] {
                auto reply = running.request({{"command", "check_for_updates"}});
                return std::make_pair(std::move(reply), Clock::now());
            }));
        // Waits until the feed has been asked, so that a fetch is under way before the ordinary
        // request is sent.
        ASSERT_TRUE(zorvik::test::spinUntil([&] { return !at.server.requests("/trickle.json").empty(); }));
        // An ordinary request is answered while every check still waits.
        const auto listed = running.request({{"command", "list_sessions"}});
        const auto listedAt = Clock::now();
        ASSERT_TRUE(listed && RunningApp::ok(*listed)) << (listed ? listed->dump() : "no answer");
        for (auto& check : checks) {
            const auto [reply, answeredAt] = check.get();
            ASSERT_TRUE(reply) << "no answer";
            EXPECT_GT(answeredAt, listedAt) << "list_sessions waited behind a check";
        }
        // One fetch for the hundred (and at most the automatic first check
        // besides, when it falls after the deadline).
        EXPECT_LE(at.server.requests("/trickle.json").size(), 2u);
        // The deadline ends the check, and the sidebar says so in a
        // sentence of ours.
        const auto failed = running.until(
            {{"command", "zorvik_status"}}, [](const json& r) { return state(r).starts_with("failed"); }, 90s);
        ASSERT_TRUE(failed) << "no answer";
        // The limit covers the whole fetch, not the silence between pieces: with a blank every 100
        // ms, about 200 arrive within the 20 seconds, and a limit on silence alone would never be
        // reached.
        EXPECT_EQ(state(*failed), "failed: The update server did not answer within 20 seconds.") << failed->dump();
        ASSERT_TRUE(running.quit(60s));
    }

    {
        SCOPED_TRACE("staged, then installs switched off before quitting");
        RunningApp running(at.home.path(), at.options());
        ASSERT_TRUE(Installed::started(running));
        // This scenario is the install at quit: with live updates on, the
        // tick could hand the sessions over once the typing pause is up.
        const auto noLive = running.request(
            {{"command", "set_setting"}, {"args", {{"key", "updatesWithoutQuitting"}, {"value", false}}}});
        ASSERT_TRUE(noLive && RunningApp::ok(*noLive)) << (noLive ? noLive->dump() : "no answer");
        const auto checked = running.request({{"command", "check_for_updates"}});
        ASSERT_TRUE(checked && RunningApp::ok(*checked)) << (checked ? checked->dump() : "no answer");
        const std::string first = state(*checked);
        // The command may reply while the image is still being fetched, so both states are right
        // here; the loop below waits for the staged one.
        EXPECT_TRUE(first == "staged" || first == "downloading") << checked->dump();
        const auto staged = running.until({{"command", "zorvik_status"}},
                                          [](const json& r) { return state(r) == "staged"; }, 120s);
        ASSERT_TRUE(staged && state(*staged) == "staged") << (staged ? staged->dump() : "no answer");
        const json update = (*staged)["result"]["update"];
        EXPECT_EQ(update["stagedVersion"], "1.5.0");
        EXPECT_EQ(update["availableVersion"], "1.5.0");
        EXPECT_TRUE(std::regex_match(update.value("lastCheck", ""),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << update.dump();
        EXPECT_EQ(update["installsOnQuit"], true);
        // Follows from updatesWithoutQuitting having been switched off above.
        EXPECT_EQ(update["installsWithoutRestart"], false);
        EXPECT_TRUE(fs::exists(at.updates() / "staged/1.5.0/Zorvik.app/Contents/bin/zorvik"));

        const auto off = running.request(
            {{"command", "set_setting"}, {"args", {{"key", "updatesInstallAutomatically"}, {"value", false}}}});
        ASSERT_TRUE(off && RunningApp::ok(*off)) << (off ? off->dump() : "no answer");
        const auto after = running.request({{"command", "zorvik_status"}});
        // Switching the setting off takes effect on a copy that is already staged, without another
        // check.
        EXPECT_EQ((*after)["result"]["update"]["installsOnQuit"], false);
        ASSERT_TRUE(running.quit(60s));
    }
    // Looked for only after quit has returned, so a script written on the way out would be seen.
    EXPECT_FALSE(fs::exists(at.updates() / "install.sh")) << "nothing asked for the install";

    {
        SCOPED_TRACE("the next start takes the staged copy up again; it installs at quit");
        // The slow feed holds back any new answer for 12 s, while the copy from the previous run
        // is already on disk.
        RunningApp running(at.home.path(), at.options("/slow.json"));
        // The build's eligibility is decided off the main thread; the copy
        // is taken up once it is.
        const auto status =
            running.until({{"command", "zorvik_status"}}, [](const json& r) { return state(r) == "staged"; }, 60s);
        ASSERT_TRUE(status);
        EXPECT_EQ((*status)["result"]["version"], "1.4.0");
        EXPECT_EQ(state(*status), "staged") << status->dump();
        // What the user sees: the banner at the foot of the sidebar.
        if (std::getenv("DISPLAY")) {
            const fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
            fs::create_directories(dir);
            const fs::path shot = dir / "update-ready-in-app.png";
            std::this_thread::sleep_for(2s); // the window is mapped and drawn
            const auto grabbed = runToEnd(ZORVIK_SCREEN_GRAB, {ZORVIK_SCREEN_GRAB, shot.string()});
            EXPECT_EQ(grabbed.status, 0) << grabbed.output;
            EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
        }
        // The previous run left this setting off in the same home, so it must be on again before
        // the quit that is to install.
        const auto on = running.request(
            {{"command", "set_setting"}, {"args", {{"key", "updatesInstallAutomatically"}, {"value", true}}}});
        ASSERT_TRUE(on && RunningApp::ok(*on));
        ASSERT_TRUE(running.quit(60s));
    }
    const fs::path log = at.updates() / "install.log";
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The install finishes after the application has ended, so its log is polled for up to 120 s.
    while (readFile(log).find("    installed") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    const std::string text = readFile(log);
    ASSERT_NE(text.find("    installed"), std::string::npos) << text;
    // The success line must also be the last one: nothing more was logged after it.
    EXPECT_TRUE(text.ends_with("    installed\n")) << text;

    {
        SCOPED_TRACE("the next start from the same path is 1.5.0");
        RunningApp running(at.home.path(), at.options("/slow.json"));
        const auto status = Installed::started(running);
        ASSERT_TRUE(status);
        // The executable path is the one that reported 1.4.0 before, so the bundle was replaced in
        // place.
        EXPECT_EQ((*status)["result"]["version"], "1.5.0");
        EXPECT_EQ(state(*status), "idle");
        ASSERT_TRUE(running.quit(60s));
    }
}

} // namespace
