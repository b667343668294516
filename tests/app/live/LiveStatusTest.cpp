// The running application watched live, as its user sees it: an agent
// started in a session's shell, the shell's folder and branch, a busy
// process and a loopback transfer all reach the session's row and the
// resource bar's figures within a few seconds.
#include "EventLoop.h"
#include "ProgramRuns.h"
#include "TempHome.h"
#include "../QuietAppOptions.h"
#include "app/ZorvikTerminalApp.h"
#include "models/Session.h"
#include "models/StoreAssembly.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "catalog/AppConfig.h"
#include "status/ActivityLabel.h"
#include "status/ResourceMonitor.h"
#include "models/Summarizer.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SessionBreakdownView.h"
#include "ui/StatusBarView.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Like spinUntil, but sleeping in the event loop between looks: this
// process is the application, and a busy wait would skew the CPU figures
// it measures and starve the busy child on a small machine. The default
// ceiling is far above what a loaded two-core machine needs.
bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// What a shell command prints, its last blanks taken off.
std::string run(const std::string& command) {
    std::string out = test::runShell(command).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

struct LiveStatus : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<ZorvikTerminalApp> app;

    void launch(bool resourceBar, bool watchStatus = false) {
        app = std::make_unique<ZorvikTerminalApp>(test::quietOptions(watchStatus));
        app->config().setDefaultShell("/bin/bash");
        app->config().setShowResourceBar(resourceBar);
        app->activate();
    }
    ~LiveStatus() override {
        if (app)
            for (const auto& s : app->store().sessions())
                s->terminal().sendAsTyped("\x03");
    }

    Session& ready(Session& s) {
        EXPECT_TRUE(waitUntil([&] { return s.terminal().shellPid() > 0; }));
        // The prompt is drawn: the shell reads what is typed from now on.
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const auto& row : s.terminal().screenRowTexts())
                    if (row && row->find_first_not_of(' ') != std::string::npos)
                        return true;
                return false;
            }));
        return s;
    }
    static void type(Session& s, const std::string& line) { s.terminal().sendAsTyped(line + "\r"); }

    ResourceMonitor& monitor() { return app->window().content().resources(); }
};

TEST_F(LiveStatus, AnAgentTheFolderAndTheBranchFollowTheShell) {
    const fs::path repo = fs::canonical(home.path()) / "repo";
    fs::create_directories(repo);
    const auto made = test::runShell("cd '" + repo.string() +
                                     "' && git init -q -b feature/live && git -c user.email=a@b -c user.name=n "
                                     "commit -q --allow-empty -m one");
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink("/bin/sleep", bin / "claude"); // a stand-in agent that just waits

    launch(false);
    Session& s = ready(*app->store().sessions()[0]);

    type(s, "cd '" + repo.string() + "'");
    EXPECT_TRUE(waitUntil([&] { return s.cwd() == repo.string() && s.shellBranch() == "feature/live"; }))
        << "cwd " << s.cwd() << ", branch " << s.shellBranch().value_or("(none)");

    type(s, "git checkout -q --detach");
    const std::string hash = run("git -C '" + repo.string() + "' rev-parse --short HEAD");
    ASSERT_FALSE(hash.empty());
    EXPECT_TRUE(waitUntil([&] { return s.shellBranch() == hash; }))
        << "branch " << s.shellBranch().value_or("(none)") << ", expected " << hash;

    EXPECT_FALSE(s.agent().agentWaiting());
    const auto typed = Clock::now();
    type(s, "'" + (bin / "claude").string() + "' 60");
    // How fast the row follows is a figure, not a limit.
    EXPECT_TRUE(waitUntil([&] { return s.agent().agentWaiting(); }));
    std::printf("[ figure ] agent in the shell to the session's row: %lld ms\n", millisecondsSince(typed));
    EXPECT_EQ(s.agent().waitingAgent(), AgentKind::claude);
    EXPECT_TRUE(s.agent().agentWaitingSince().has_value());

    s.terminal().sendAsTyped("\x03");
    EXPECT_TRUE(waitUntil([&] { return !s.agent().agentWaiting(); }));
    EXPECT_FALSE(s.agent().waitingAgent().has_value());
    EXPECT_FALSE(s.agent().agentWaitingSince().has_value());
}

TEST_F(LiveStatus, AWorkingClaudeSessionShowsItsCurrentToolCallWhileSummariesAreOn) {
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink("/bin/sleep", bin / "claude"); // a stand-in agent that just waits
    launch(false, /*watchStatus=*/true);
    Session& s = ready(*app->store().sessions()[0]);
    // The agent runs in the shell for as long as the test: a status outlives
    // its agent only until the shell is found back at its prompt.
    type(s, "'" + (bin / "claude").string() + "' 600");
    ASSERT_TRUE(waitUntil([&] { return s.agent().agentWaiting(); }));
    // Where Claude Code keeps its transcripts: a record may name no other file.
    const fs::path transcript = home.path() / ".claude/projects/-work/0f8fad5b-d9cb-469f-a165-70867728950e.jsonl";
    fs::create_directories(transcript.parent_path());
    const std::string call =
        R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Bash",)"
        R"("input":{"command":"make test","description":"Run the tests"}}]}})"
        "\n";
    std::ofstream(transcript) << call;
    const fs::path state = home.path() / ".zorvik/session-status/state";
    fs::create_directories(state);
    {
        std::ofstream(state / ".r.tmp") << "{\"state\":\"working\",\"agent\":\"claude\",\"zorvikSession\":\"" + s.id() +
                                               "\",\"transcriptPath\":\"" + transcript.string() + "\"}";
        fs::rename(state / ".r.tmp", state / "r.json");
    }
    const auto expected = ActivityLabel::label(*Summarizer::newestCall(call));
    EXPECT_TRUE(waitUntil([&] { return s.agent().aiSummary() == expected; }))
        << s.agent().aiSummary().value_or("(none)");

    // A new prompt starts a turn without tool calls: the summary goes.
    std::ofstream(transcript, std::ios::app) << R"({"type":"user","message":{"role":"user","content":"now the docs"}})"
                                             << "\n";
    EXPECT_TRUE(waitUntil([&] { return !s.agent().aiSummary().has_value(); }));

    // Switched off, a new call is not read.
    app->config().setAiSummaries(false);
    std::ofstream(transcript, std::ios::app) << call;
    waitUntil([] { return false; }, 4500); // two ticks
    EXPECT_FALSE(s.agent().aiSummary().has_value()) << *s.agent().aiSummary();
}

// What counts as busy: far above an idle shell's share, and within reach of
// a process on a loaded two-core machine.
constexpr int kBusyPercent = 10;

TEST_F(LiveStatus, ABusyShellLeadsTheBarAndFallsBackWhenKilled) {
    launch(true);
    Session& busy = ready(*app->store().sessions()[0]);
    Session& calm = ready(*app->storeParts().lifecycle().spawn());
    auto* bar = qobject_cast<StatusBarView*>(app->window().content().resourceBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    const int32_t busyShell = busy.terminal().shellPid();

    const auto typed = Clock::now();
    type(busy, "yes > /dev/null");
    // A loaded machine may give `yes` far less than a core: any clear share
    // makes it lead. How fast it gets there is a figure, not a limit.
    auto leads = [&] {
        const auto rows = SessionBreakdownView::rows(app->store(), monitor());
        return monitor().cpuPercent() >= kBusyPercent && rows.size() == 2 && rows[0].session == &busy &&
               rows[0].usage.cpu >= kBusyPercent && rows[0].usage.cpu > rows[1].usage.cpu;
    };
    const bool led = waitUntil(leads, 60000);
    const long long took = millisecondsSince(typed);
    std::printf("[ figure ] busy process to the bar: %lld ms (%.0f %% of a core)\n", took,
                monitor().usage(busyShell).cpu);
    ASSERT_TRUE(led) << "total " << monitor().cpuPercent() << " %, busy session " << monitor().usage(busyShell).cpu
                     << " %";
    EXPECT_GE(bar->valueLabel(0)->text().chopped(1).toInt(), kBusyPercent) << bar->valueLabel(0)->text().toStdString();
    EXPECT_GT(monitor().usage(busyShell).procs, 1) << "the shell and its busy child";
    EXPECT_LT(monitor().usage(calm.terminal().shellPid()).cpu, 50);
    // The window with its bar, and the breakdown, for a look.
    const fs::path shots = fs::path(ZORVIK_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    app->window().resize(1100, 640);
    test::drainMainQueue(); // the layout the resize asked for
    EXPECT_TRUE(app->window().grab().save(QString::fromStdString((shots / "main-window-busy.png").string())));
    bar->setShowBreakdown(true);
    ASSERT_NE(bar->breakdown(), nullptr);
    EXPECT_EQ(bar->breakdown()->rowView(0)->content().sessionID, busy.id());
    EXPECT_TRUE(bar->breakdown()->window()->grab().save(
        QString::fromStdString((shots / "breakdown-busy.png").string())));
    bar->setShowBreakdown(false);

    const auto killed = Clock::now();
    busy.terminal().sendAsTyped("\x03");
    const bool fell = waitUntil([&] { return monitor().usage(busyShell).cpu < 5; }, 60000);
    const long long fallback = millisecondsSince(killed);
    std::printf("[ figure ] killed process leaves the bar: %lld ms\n", fallback);
    EXPECT_TRUE(fell) << monitor().usage(busyShell).cpu;
}

TEST_F(LiveStatus, ALoopbackTransferShowsInTheNetworkFigures) {
    const fs::path www = home.path() / "www";
    fs::create_directories(www);
    std::ofstream(www / "big.bin").close();
    fs::resize_file(www / "big.bin", 50u << 20);
    // A free port on loopback for the server.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(probe);

    launch(true);
    Session& s = ready(*app->store().sessions()[0]);
    const int32_t shell = s.terminal().shellPid();
    double maxIn = 0, maxOut = 0, minRate = 0, sessionIn = 0, sessionOut = 0;
    QObject::connect(&monitor(), &ResourceMonitor::changed, &monitor(), [&] {
        maxIn = std::max(maxIn, monitor().netInBps());
        maxOut = std::max(maxOut, monitor().netOutBps());
        minRate = std::min({minRate, monitor().netInBps(), monitor().netOutBps()});
        const auto u = monitor().usage(shell);
        sessionIn = std::max(sessionIn, u.inBps);
        sessionOut = std::max(sessionOut, u.outBps);
    });

    // The server and the client both run in the session's shell. The client
    // waits for the server however long it takes to start, and fetches the
    // file again and again (each fetch limited to about 8 MB/s, so it spans
    // whole network samples) until the test has seen the figures: a slow
    // machine only makes this take longer.
    const fs::path stop = home.path() / "stop-transfer";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
    type(s, "/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory '" + www.string() + "' " +
                std::to_string(port) + " >/dev/null 2>&1 & until [ -e '" + stop.string() +
                "' ]; do curl -s -o /dev/null --retry-connrefused --retry 600 --retry-delay 1 --limit-rate 8M " +
                url + "; done; kill $!; echo transfer-$((40+2))-done");
    // Far above a request's or a header's bytes in a sample, far below any
    // transfer the machine manages.
    constexpr double kShown = 64 * 1024;
    const auto started = Clock::now();
    const bool shown = waitUntil([&] {
        return maxIn >= kShown && maxOut >= kShown && sessionIn >= kShown && sessionOut >= kShown;
    }, 120000);
    std::printf("[ figure ] loopback transfer: in %.1f MB/s, out %.1f MB/s at the peak sample, shown after %lld ms\n",
                maxIn / 1e6, maxOut / 1e6, millisecondsSince(started));
    std::ofstream(stop).close();
    const bool done = waitUntil([&] {
        for (const auto& row : s.terminal().screenRowTexts())
            if (row && row->find("transfer-42-done") != std::string::npos)
                return true;
        return false;
    });
    EXPECT_TRUE(shown) << "in " << maxIn << " B/s, out " << maxOut << " B/s; the session's tree: in " << sessionIn
                       << " B/s, out " << sessionOut << " B/s";
    EXPECT_GE(sessionIn, kShown) << "the transfer belongs to the session's tree";
    EXPECT_GE(sessionOut, kShown);
    EXPECT_GE(minRate, 0);
    EXPECT_TRUE(done);
}

} // namespace
} // namespace zorvik
