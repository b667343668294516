// The running application driven through its control socket only, as an
// agent inside a session would: sessions are listed, typed into, read and
// closed, and a status record written by an agent's hook shows up in the
// session's status.
#include "RunningApp.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "Eventually.h"
#include "platform/ProcessTable.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvik::test::RunningApp;

using zorvik::test::eventually;
using zorvik::test::ok;

std::string firstSession(const RunningApp& app) { return app.firstSession(); }

void writeSettings(const fs::path& home, const json& settings) { RunningApp::writeSettings(home, settings); }

} // namespace

TEST(ControlEndToEnd, TypingStaysOffUntilTheUserAllowsIt) {
    zorvik::test::TempHome home;
    writeSettings(home.path(), {{"controlAllowInput", false}});
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string id = firstSession(app);
    ASSERT_FALSE(id.empty()) << "the application did not answer on its control socket";
    auto refused = app.request({{"command", "send_input"}, {"args", {{"id", id}, {"text", "echo no"}}}});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(ok(*refused));
    EXPECT_NE(refused->value("error", "").find("Typing into a session is switched off."), std::string::npos);
    auto allowed = app.request({{"command", "set_setting"}, {"args", {{"key", "controlAllowInput"}, {"value", true}}}});
    ASSERT_TRUE(allowed);
    EXPECT_FALSE(ok(*allowed)) << "only the user may allow typing";
    auto unknown = app.request({{"command", "close_session"}, {"args", {{"id", "nope"}}}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->value("error", ""), "No session \u201Cnope\u201D. Call list_sessions for the current ids.");
}

TEST(ControlEndToEnd, SessionsAreTypedIntoReadOpenedAndClosedAndAgentStatusShows) {
    zorvik::test::TempHome home;
    writeSettings(home.path(), {{"controlAllowInput", true}});
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string id = firstSession(app);
    ASSERT_FALSE(id.empty()) << "the application did not answer on its control socket";

    // Once the shell shows its prompt, what is typed runs in it and its
    // output can be read back.
    auto prompt = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                            [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); }, 60s);
    ASSERT_TRUE(prompt && ok(*prompt));
    auto sent = app.request({{"command", "send_input"},
                             {"args", {{"id", id}, {"text", "echo zorvik-e2e-$((6*7))"}, {"submit", true}}}});
    ASSERT_TRUE(sent && ok(*sent)) << (sent ? sent->dump() : "no reply");
    auto read = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                          [](const json& r) {
                              return ok(r) && r["result"]["text"].get<std::string>().find("zorvik-e2e-42") !=
                                                  std::string::npos;
                          },
                          60s);
    ASSERT_TRUE(read && ok(*read));
    EXPECT_NE((*read)["result"]["text"].get<std::string>().find("zorvik-e2e-42"), std::string::npos)
        << (*read)["result"]["text"];

    // An agent runs in the shell (a stand-in that only waits) and its hook
    // writes a record: the session's status follows it.
    ASSERT_TRUE(app.runStandInAgent(id));
    const fs::path state = home.path() / ".zorvik/session-status/state";
    fs::create_directories(state);
    const auto written = Clock::now();
    {
        std::ofstream(state / ".k.tmp") << json{{"state", "perm"}, {"zorvikSession", id}, {"agent", "claude"}}.dump();
        fs::rename(state / ".k.tmp", state / "k.json");
    }
    auto perm = app.until({{"command", "list_sessions"}},
                          [&](const json& r) { return ok(r) && r["result"]["sessions"][0]["status"] == "Needs permission"; },
                          60s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - written);
    ASSERT_TRUE(perm && ok(*perm));
    EXPECT_EQ((*perm)["result"]["sessions"][0]["status"], "Needs permission");
    std::printf("[ figure ] status record to control reply: %lld ms\n", static_cast<long long>(took.count()));
    fs::remove(state / "k.json");
    auto shell = app.until({{"command", "list_sessions"}},
                           [&](const json& r) { return ok(r) && r["result"]["sessions"][0]["status"] == "Shell"; }, 60s);
    ASSERT_TRUE(shell);
    EXPECT_EQ((*shell)["result"]["sessions"][0]["status"], "Shell");

    // A second session opens and closes again.
    auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", home.path().string()}}}});
    ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no reply");
    auto two = app.until({{"command", "list_sessions"}},
                         [](const json& r) { return ok(r) && r["result"]["sessions"].size() == 2; }, 60s);
    ASSERT_TRUE(two && two->at("result").at("sessions").size() == 2u);
    const std::string second = (*opened)["result"].value("id", "");
    auto closed = app.request({{"command", "close_session"}, {"args", {{"id", second}, {"force", true}}}});
    ASSERT_TRUE(closed && ok(*closed)) << (closed ? closed->dump() : "no reply");
    auto one = app.until({{"command", "list_sessions"}},
                         [](const json& r) { return ok(r) && r["result"]["sessions"].size() == 1; }, 60s);
    EXPECT_TRUE(one && one->at("result").at("sessions").size() == 1u);
}

namespace {

// Whether a process started below `root` (its children, theirs and so on)
// runs `commandLine`.
bool runsBelow(pid_t root, const std::string& commandLine) {
    for (const zorvik::ProcessInfo& p : zorvik::ProcessTable::sampleTrees({root}))
        if (p.pid != root && p.state != 'Z' && zorvik::ProcessTable::commandLine(p.pid) == commandLine)
            return true;
    return false;
}

} // namespace

// Closing a session asks about what runs in the foreground of its
// terminal: a pipeline there is named by its first program, while a shell
// still busy in a subshell of its startup file (a copy of the shell), with
// a command typed ahead, runs nothing there yet, and its session closes.
TEST(ControlEndToEnd, ClosingNamesWhatRunsInTheSessionsForeground) {
    zorvik::test::TempHome home;
    writeSettings(home.path(), {{"controlAllowInput", true}});
    // While `hold` is there, a session's starting shell (not the login
    // shell the application asks for the user's programs) writes its id to
    // `holding` and then waits in a subshell for a line from it.
    const fs::path hold = home.path() / "hold";
    const fs::path holding = home.path() / "holding";
    std::ofstream(home.path() / ".bash_profile")
        << "if [ -n \"$ZORVIK_SESSION\" ] && [ -p \"$HOME/hold\" ]; then echo $$ > \"$HOME/holding\"; "
           "held=$(read -r line < \"$HOME/hold\"; echo \"$line\"); fi\n";
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string id = firstSession(app);
    ASSERT_FALSE(id.empty()) << "the application did not answer on its control socket";
    ASSERT_TRUE(app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                          [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); }, 60s));

    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", home.path().string()}}}});
    ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no reply");
    const std::string heldID = (*opened)["result"].value("id", "");
    ASSERT_TRUE(eventually([&] { return zorvik::test::readFile(holding).ends_with('\n'); }));
    const pid_t heldShell = std::stoi(zorvik::test::readFile(holding));
    ASSERT_TRUE(eventually([&] { return runsBelow(heldShell, "/bin/bash -l"); }))
        << "the startup file's subshell never ran";
    auto typed = app.request({{"command", "send_input"}, {"args", {{"id", heldID}, {"text", "sleep 120"}, {"submit", true}}}});
    ASSERT_TRUE(typed && ok(*typed)) << (typed ? typed->dump() : "no reply");
    auto closed = app.request({{"command", "close_session"}, {"args", {{"id", heldID}}}});
    ASSERT_TRUE(closed);
    EXPECT_TRUE(ok(*closed)) << closed->dump();
    // Nothing of that session is left to be taken for the other's programs.
    ASSERT_TRUE(eventually([&] { return zorvik::ProcessTable::sessionMembers(heldShell).empty(); }));

    auto piped = app.request({{"command", "send_input"}, {"args", {{"id", id}, {"text", "sleep 120 | cat"}, {"submit", true}}}});
    ASSERT_TRUE(piped && ok(*piped)) << (piped ? piped->dump() : "no reply");
    ASSERT_TRUE(eventually([&] { return runsBelow(app.pid(), "sleep 120") && runsBelow(app.pid(), "cat"); }));
    auto refused = app.request({{"command", "close_session"}, {"args", {{"id", id}}}});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(ok(*refused));
    EXPECT_NE(refused->value("error", "").find("\u201D is still running sleep 120. Pass force: true"), std::string::npos)
        << refused->dump();
}

// Quitting the real application with several live sessions (a session
// manager's SIGTERM) ends it cleanly: exit status 0, no crash on the way
// out. Built with the sanitizers (scripts/stress-test sanitize) any fault
// in the teardown turns into a non-zero status here.
TEST(ControlEndToEnd, QuitWithSeveralSessionsEndsCleanly) {
    zorvik::test::TempHome home;
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(firstSession(app).empty()) << "the application did not answer on its control socket";
    for (int i = 0; i < 2; ++i) {
        auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", home.path().string()}}}});
        ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no reply");
    }
    auto three = app.until({{"command", "list_sessions"}},
                           [](const json& r) { return ok(r) && r["result"]["sessions"].size() == 3; }, 60s);
    ASSERT_TRUE(three && ok(*three));
    const int status = app.stop();
    ASSERT_NE(status, -1) << "the application did not quit within a minute";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// read_session answers the tail of the whole text, scroll-back included:
// 60 lines unless asked, at least one and at most 500.
TEST(ControlEndToEnd, ReadSessionAnswersTheTailOfTheScrollback) {
    zorvik::test::TempHome home;
    writeSettings(home.path(), {{"controlAllowInput", true}});
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string id = firstSession(app);
    ASSERT_FALSE(id.empty()) << "the application did not answer on its control socket";
    auto read = [&](std::optional<int> lines) {
        json args = {{"id", id}};
        if (lines)
            args["lines"] = *lines;
        return app.request({{"command", "read_session"}, {"args", args}});
    };
    ASSERT_TRUE(app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                          [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); }, 60s));
    // No prompt comes back after the numbers, so the text ends with them.
    auto sent = app.request({{"command", "send_input"}, {"args", {{"id", id}, {"text", "seq 1 700; exec sleep 600"}}}});
    ASSERT_TRUE(sent && ok(*sent)) << (sent ? sent->dump() : "no reply");
    auto all = app.until({{"command", "read_session"}, {"args", {{"id", id}, {"lines", 1}}}},
                         [](const json& r) { return ok(r) && r["result"]["text"] == "700"; }, 60s);
    ASSERT_TRUE(all && ok(*all)) << (all ? all->dump() : "no reply");

    // The numbers from..700, one a line.
    auto numbers = [](int from) {
        std::string out;
        for (int n = from; n <= 700; ++n)
            out += (n > from ? "\n" : "") + std::to_string(n);
        return out;
    };
    struct Case {
        std::optional<int> lines;
        int from;
    };
    for (const Case& c : {Case{std::nullopt, 641}, Case{10, 691}, Case{10000, 201}, Case{0, 700}}) {
        auto r = read(c.lines);
        ASSERT_TRUE(r && ok(*r)) << (r ? r->dump() : "no reply");
        EXPECT_EQ((*r)["result"]["text"], numbers(c.from)) << "lines " << (c.lines ? std::to_string(*c.lines) : "absent");
        EXPECT_EQ((*r)["result"]["id"], id);
    }
}
