// What a session's shell started ends with the session, in the running
// application, as it ends when a terminal window closes: at quit, in a
// session still open and in one closed just before, a plain background job
// ends, while a job told to stay (disowned, nohup, setsid), one that
// handles the hang-up and carries on, and one whose parent ended stay.
#include "RunningApp.h"
#include "TempHome.h"

#include <nlohmann/json.hpp>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvik::test::ok;
using zorvik::test::RunningApp;

// Running: present and not a zombie.
bool running(pid_t pid) {
    const std::string stat = zorvik::test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' && stat[paren + 2] != 'X';
}

// The jobs typed into one session, by kind, each of which writes its own
// process id to a file: "plain" (a background job), "disowned", "catcher"
// (catches SIGHUP and carries on), "orphan" (its parent ended), "nohup"
// and "setsid".
struct Jobs {
    fs::path folder;
    std::string session;
    std::map<std::string, pid_t> pids;

    static constexpr const char* kinds[] = {"plain", "disowned", "catcher", "orphan", "nohup", "setsid"};

    fs::path file(const char* kind) const { return folder / (std::string(kind) + "-" + session); }
    std::string line() const {
        auto at = [&](const char* kind) { return file(kind).string(); };
        return "sleep 741 & echo $! > " + at("plain") + "; sleep 744 & disown $!; echo $! > " + at("disowned") +
               "; (sleep 745 & echo $! > " + at("orphan") + "); sh -c 'trap : HUP; echo $$ > " + at("catcher") +
               "; while :; do sleep 0.2; done' & nohup sh -c 'echo $$ > " + at("nohup") +
               "; exec sleep 742' > /dev/null 2>&1 & setsid -f sh -c 'echo $$ > " + at("setsid") +
               "; exec sleep 743'";
    }
    // Reads the ids once every job has written its own.
    bool read() {
        for (const char* kind : kinds) {
            const std::string text = zorvik::test::readFile(file(kind));
            if (text.empty() || text.back() != '\n')
                return false;
            pids[kind] = std::stoi(text);
        }
        return true;
    }
    std::vector<std::string> stillRunning() const {
        std::vector<std::string> out;
        for (const auto& [kind, pid] : pids)
            if (running(pid))
                out.push_back(kind);
        return out;
    }
    // No test leaves a process behind.
    ~Jobs() {
        for (const auto& [kind, pid] : pids)
            if (running(pid))
                ::kill(pid, SIGKILL);
    }
};

bool typeJobs(const RunningApp& app, const std::string& id, Jobs& jobs) {
    auto prompt = app.until({{"command", "read_session"}, {"args", {{"id", id}}}},
                            [](const json& r) { return ok(r) && !r["result"]["text"].get<std::string>().empty(); },
                            60s);
    if (!prompt || !ok(*prompt))
        return false;
    auto typed =
        app.request({{"command", "send_input"}, {"args", {{"id", id}, {"text", jobs.line()}, {"submit", true}}}});
    if (!typed || !ok(*typed))
        return false;
    const auto deadline = Clock::now() + 60s;
    while (!jobs.read() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return jobs.pids.size() == std::size(Jobs::kinds);
}

} // namespace

TEST(SessionProcessesEndToEnd, QuitEndsThePlainJobsOfOpenAndJustClosedSessionsAndLeavesThoseATerminalLeaves) {
    zorvik::test::TempHome home;
    RunningApp::writeSettings(home.path(), {{"controlAllowInput", true}});
    RunningApp app(home.path());
    ASSERT_TRUE(app.started());
    const std::string open = app.firstSession();
    ASSERT_FALSE(open.empty()) << "the application did not answer on its control socket";
    auto opened = app.request({{"command", "new_session"}, {"args", {{"cwd", home.path().string()}}}});
    ASSERT_TRUE(opened && ok(*opened)) << (opened ? opened->dump() : "no reply");
    const std::string closed = (*opened)["result"].value("id", "");

    Jobs inOpen{home.path(), "open", {}}, inClosed{home.path(), "closed", {}};
    ASSERT_TRUE(typeJobs(app, open, inOpen)) << "the jobs did not start in the open session";
    ASSERT_TRUE(typeJobs(app, closed, inClosed)) << "the jobs did not start in the closed session";

    // Closed, and quit well within the pause before its sweep.
    auto answer = app.request({{"command", "close_session"}, {"args", {{"id", closed}, {"force", true}}}});
    ASSERT_TRUE(answer && ok(*answer)) << (answer ? answer->dump() : "no reply");
    const auto quitAt = Clock::now();
    const int status = app.stop();
    const auto quitTook = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quitAt);
    ASSERT_NE(status, -1) << "the application did not quit within a minute";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::printf("[ figure ] quit with two sessions' jobs to end: %lld ms\n", static_cast<long long>(quitTook.count()));

    // What was killed is the init process's to reap, in its own time.
    const std::vector<std::string> stay{"catcher", "disowned", "nohup", "orphan", "setsid"};
    const auto deadline = Clock::now() + 60s;
    while ((inOpen.stillRunning() != stay || inClosed.stillRunning() != stay) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(inOpen.stillRunning(), stay) << "in the session open at quit";
    EXPECT_EQ(inClosed.stillRunning(), stay) << "in the session closed just before quit";
}
