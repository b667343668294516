// The running application against hostile files of its own folder (a FIFO
// in place of its settings or saved sessions, interrupted saves), a huge or
// deceptive session name, and a program that floods it with queries. It
// must come up, lose nothing of the user's, keep what it shows harmless and
// its memory bounded.
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvik::test::RunningApp;

fs::path configFolder(const fs::path& home) { return home / ".config/zorvik-terminal-local"; }

using zorvik::test::ok;

std::string title(const RunningApp& app, const std::string& id) {
    auto listed = app.request({{"command", "list_sessions"}});
    if (!listed || !ok(*listed))
        return {};
    for (const json& s : (*listed)["result"]["sessions"])
        if (s["id"] == id)
            return s["title"];
    return {};
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

} // namespace

TEST(HostileFilesEndToEnd, FifosInPlaceOfSettingsAndSavedSessionsNeitherHangNorGetLost) {
    zorvik::test::TempHome home;
    const fs::path folder = configFolder(home.path());
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(::mkfifo((folder / "config.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "state.json").c_str(), 0600), 0);

    const auto launched = Clock::now();
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    // Nothing ever writes to the FIFOs: before, the application waited on them for ever.
    const std::string id = app.firstSession(30s);
    ASSERT_FALSE(id.empty()) << "the application did not come up";
    std::cout << "[ figure ] first answer with FIFO settings and state: " << secondsSince(launched) << " s\n";

    // A change saves the settings: the FIFO is kept beside them, as the
    // saved sessions' FIFO was when the first session was saved.
    auto changed = app.request({{"command", "set_setting"}, {"args", {{"key", "copyOnSelect"}, {"value", true}}}});
    ASSERT_TRUE(changed && ok(*changed)) << (changed ? changed->dump() : "no reply");
    for (const char* name : {"config.json", "state.json"}) {
        SCOPED_TRACE(name);
        const fs::path file = folder / name;
        const fs::path aside = folder / (std::string(name) + ".unreadable");
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline && !(fs::is_regular_file(file) && fs::is_fifo(aside)))
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(fs::is_fifo(aside));
        ASSERT_TRUE(fs::is_regular_file(file));
        std::ifstream in(file);
        EXPECT_TRUE(json::accept(in));
    }
}

TEST(HostileFilesEndToEnd, TemporariesOfInterruptedSavesAreGoneAfterARestart) {
    zorvik::test::TempHome home;
    const fs::path folder = configFolder(home.path());
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // Three saves killed before their rename, an hour ago.
    const std::vector<std::string> left = {".state.json.Ab12Cd", ".state.json.x9Y8z7", ".config.json.QwErTy"};
    for (const auto& name : left) {
        std::ofstream(folder / name) << "{\"sessions\":[";
        const timeval times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimes((folder / name).c_str(), times);
    }
    std::ofstream(folder / "notes.txt") << "the user's";

    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.firstSession().empty()) << "the application did not come up";
    for (const auto& name : left)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST(HostileFilesEndToEnd, SettingsThatWouldOutgrowTheirFileAreRefusedAndEverySettingSurvivesARestart) {
    zorvik::test::TempHome home;
    const fs::path folder = configFolder(home.path());
    auto ask = [](const RunningApp& app, const std::string& command, const json& args) {
        auto reply = app.request({{"command", command}, {"args", args}});
        return reply ? *reply : json{{"ok", false}, {"error", "no reply"}};
    };
    std::string kept;
    {
        RunningApp app(home.path());
        ASSERT_TRUE(app.started());
        ASSERT_FALSE(app.firstSession().empty()) << "the application did not come up";
        json reply = ask(app, "set_setting", {{"key", "fontName"}, {"value", "Fira Code"}});
        ASSERT_TRUE(ok(reply)) << reply.dump();

        // One value too long for the settings: refused with its sentence.
        reply = ask(app, "set_setting", {{"key", "fontName"}, {"value", std::string(600'000, 'F')}});
        EXPECT_FALSE(ok(reply));
        EXPECT_EQ(reply["error"], "The font name is too long: 600000 bytes, at most 1024.");
        reply = ask(app, "manage_profile",
                    {{"action", "create"}, {"name", "long"}, {"cwd", "~"}, {"command", std::string(200'000, 'c')}});
        EXPECT_FALSE(ok(reply));
        EXPECT_EQ(reply["error"], "The profile \u201clong\u201d's command is too long: 200000 bytes, at most 131072.");

        // Profiles with the longest command each, until the settings are
        // full: the one that would not fit is refused, the rest are kept.
        int created = 0;
        for (; created < 100; ++created) {
            reply = ask(app, "manage_profile",
                        {{"action", "create"},
                         {"name", "p" + std::to_string(created)},
                         {"cwd", "~"},
                         {"command", std::string(131'000, 'a' + created % 26)}});
            if (!ok(reply))
                break;
        }
        ASSERT_LT(created, 100);
        EXPECT_GT(created, 20);
        EXPECT_NE(reply["error"].get<std::string>().find("more than the 4 MiB config.json may hold"), std::string::npos)
            << reply["error"];
        kept = "p" + std::to_string(created - 1);
        EXPECT_EQ(app.stop(), 0);
    }
    EXPECT_LE(fs::file_size(folder / "config.json"), std::uintmax_t(4) << 20);

    // The next start reads everything back.
    RunningApp again(home.path());
    ASSERT_TRUE(again.started());
    ASSERT_FALSE(again.firstSession().empty()) << "the application did not come up";
    EXPECT_FALSE(fs::exists(folder / "config.json.unreadable"));
    const json settings = ask(again, "get_settings", json::object());
    EXPECT_EQ(settings["result"]["settings"]["fontName"], "Fira Code");
    const json profiles = ask(again, "list_profiles", json::object());
    ASSERT_TRUE(ok(profiles)) << profiles.dump();
    ASSERT_FALSE(profiles["result"]["profiles"].empty());
    EXPECT_EQ(profiles["result"]["profiles"].back()["name"], kept);
}

TEST(HostileFilesEndToEnd, AHugeOrDeceptiveNameIsCutAndCleanedAtEveryWayIn) {
    zorvik::test::TempHome home;
    RunningApp::writeSettings(home.path(), {{"controlAllowInput", true}});
    const fs::path folder = configFolder(home.path());
    ::chmod(folder.c_str(), 0700);
    // A valid state.json whose only session has a 50 MiB name.
    const std::string huge(50u << 20, 'n');
    {
        json state = {{"collapsedGroups", json::array()},
                      {"sessions", {{{"cwd", home.path().string()}, {"muted", false}, {"customName", huge}}}}};
        std::ofstream(folder / "state.json") << state.dump();
    }
    const auto launched = Clock::now();
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string id = app.firstSession(60s);
    ASSERT_FALSE(id.empty()) << "the application did not come up";
    std::cout << "[ figure ] first answer with a 50 MiB session name: " << secondsSince(launched) << " s\n";
    EXPECT_EQ(title(app, id), std::string(1024, 'n'));

    // Through the control socket: controls and a right-to-left override
    // that would make the name read as another session's. At most 1,024
    // characters are kept, without the controls.
    const std::string deceptive =
        "build\x07\x1b[31m\xE2\x80\xAE\xE2\x81\xA6" "dliub\xE2\x81\xA9\xC2\x9B " + std::string(3000, 'x');
    auto renamed = app.request({{"command", "update_session"}, {"args", {{"id", id}, {"name", deceptive}}}});
    ASSERT_TRUE(renamed && ok(*renamed)) << (renamed ? renamed->dump() : "no reply");
    const std::string shownName = (*renamed)["result"]["title"];
    const std::string clean = "build[31mdliub ";
    ASSERT_EQ(shownName.substr(0, clean.size()), clean);
    EXPECT_EQ(shownName.find_first_not_of('x', clean.size()), std::string::npos);
    EXPECT_LE(shownName.size(), 1024u);
    EXPECT_GT(shownName.size(), 1000u);

    // Through the terminal: a program sets the title with an escape sequence.
    auto cleared = app.request({{"command", "update_session"}, {"args", {{"id", id}, {"name", ""}}}});
    ASSERT_TRUE(cleared && ok(*cleared));
    auto typed = app.request(
        {{"command", "send_input"},
         {"args", {{"id", id}, {"text", "printf '\\033]0;ti\\342\\200\\256tle'; printf 'ab%.0s' {1..2000}; printf '\\007'"}}}});
    ASSERT_TRUE(typed && ok(*typed)) << (typed ? typed->dump() : "no reply");
    std::string expected = "title";
    for (int i = 0; i < 509; ++i)
        expected += "ab";
    std::string shown;
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && (shown = title(app, id)) != expected)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(shown, expected);
}

TEST(HostileEndToEnd, AProgramThatStopsReadingItsAnswersCannotGrowTheApplication) {
    zorvik::test::TempHome home;
    RunningApp::writeSettings(home.path(), {{"controlAllowInput", true}});
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string id = app.firstSession();
    ASSERT_FALSE(id.empty()) << "the application did not come up";
    auto prompt = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                            [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); }, 60s);
    ASSERT_TRUE(prompt && ok(*prompt));

    // First as much harmless output (8 MB of attribute resets, no answers):
    // what reading and parsing that much output keeps of the heap depends on
    // how far a busy machine lets it queue up, and is no part of the answers.
    auto warm = app.request(
        {{"command", "send_input"},
         {"args", {{"id", id}, {"text", "yes \"$(printf '\\033[0m')\" | tr -d '\\n' | head -c 8000000; echo warm''ed"}}}});
    ASSERT_TRUE(warm && ok(*warm)) << (warm ? warm->dump() : "no reply");
    auto warmed = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                            [](const json& r) {
                                return ok(r) && r["result"]["text"].get<std::string>().find("warmed") != std::string::npos;
                            },
                            120s);
    ASSERT_TRUE(warmed && ok(*warmed)) << "the harmless output did not finish";
    const long before = app.residentKiB();

    // Two million queries in raw mode whose answers (about 16 MB) are never read.
    auto typed = app.request({{"command", "send_input"},
                              {"args", {{"id", id}, {"text", std::string(ZORVIK_PTY_TEST_CHILD) + " queries 2000000"}}}});
    ASSERT_TRUE(typed && ok(*typed)) << (typed ? typed->dump() : "no reply");
    auto done = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                          [](const json& r) {
                              return ok(r) && r["result"]["text"].get<std::string>().find("queried") != std::string::npos;
                          },
                          120s);
    ASSERT_TRUE(done && ok(*done)) << "the program did not finish its queries";
    const long grown = app.residentKiB() - before;
    std::cout << "[ figure ] memory grown by 2,000,000 unread query answers: " << grown << " KiB\n";
#if !defined(__SANITIZE_ADDRESS__) // its quarantine keeps freed memory resident
    EXPECT_LT(grown, 8 * 1024);
#endif

    // The queue is full: an agent's input is refused with a sentence.
    auto refused = app.request({{"command", "send_input"}, {"args", {{"id", id}, {"text", std::string(200, 'y')}}}});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(ok(*refused));
    EXPECT_NE(refused->value("error", "").find("is not reading its input"), std::string::npos) << refused->dump();
}

TEST(HostileEndToEnd, WhatAReplyAcknowledgesSurvivesAKillRightAfterIt) {
    zorvik::test::TempHome home;
    RunningApp::writeSettings(home.path(), {{"controlAllowInput", true}});
    const fs::path folder = configFolder(home.path());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RunningApp app(home.path());
        ASSERT_TRUE(app.started());
        const std::string id = app.firstSession();
        ASSERT_FALSE(id.empty()) << "the application did not come up";
        const std::string name = "kept " + std::to_string(round);
        auto renamed = app.request({{"command", "update_session"}, {"args", {{"id", id}, {"name", name}}}});
        ASSERT_TRUE(renamed && ok(*renamed));
        auto set = app.request({{"command", "set_setting"}, {"args", {{"key", "scrollbackLines"}, {"value", 1000 + round}}}});
        ASSERT_TRUE(set && ok(*set)) << (set ? set->dump() : "no reply");
        app.killHard(); // no turn of its loop after the reply

        std::ifstream stateFile(folder / "state.json");
        const json state = json::parse(stateFile, nullptr, false);
        ASSERT_TRUE(state.is_object());
        bool found = false;
        for (const json& s : state["sessions"])
            found = found || s.value("customName", "") == name;
        EXPECT_TRUE(found) << state.dump();
        std::ifstream configFile(folder / "config.json");
        const json config = json::parse(configFile, nullptr, false);
        ASSERT_TRUE(config.is_object());
        EXPECT_EQ(config.value("scrollbackLines", 0), 1000 + round);
    }
}
