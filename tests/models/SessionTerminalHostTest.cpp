#include "terminal/SessionTerminalHost.h"
#include "terminal/ShellSweeps.h"
#include "terminal/TerminalDesktop.h"

#include "EventLoop.h"
#include "ManualScheduler.h"
#include "PtyTestSupport.h"
#include "TempHome.h"
#include "models/DetachedTerminal.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "catalog/AppConfig.h"
#include "terminal/PtyFork.h"
#include "terminal/SessionTerminalView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

struct RealSession {
    TempHome home;
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    // A closed shell's sweep runs when the test moves this clock.
    std::shared_ptr<ManualScheduler> sweepClock = std::make_shared<ManualScheduler>();
    ShellSweeps sweeps{sweepClock};
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<Session> session;
    QWidget window;

    explicit RealSession(const std::string& shell) {
        AppConfig::Options options;
        options.configPath = home.path() / "config" / "config.json";
        config = std::make_unique<AppConfig>(options);
        config->setDefaultShell(shell);
        config->setDefaultDirectory(home.path().string());
        session = std::make_unique<Session>("5B1E0C2A-0000-4000-8000-000000000001", 1, std::nullopt, *config, false,
                                            Session::Clock::now(), false, SessionTerminalHost::factory(desktop, turns, sweeps));
    }
    SessionTerminalHost& host() { return static_cast<SessionTerminalHost&>(session->terminal()); }
    SessionTerminalView& view() { return host().view(); }
    // The interface puts the view into a pane; the session's shell starts
    // once the view has settled there.
    void showInPane() {
        view().setParent(&window);
        view().setGeometry(0, 0, 640, 400);
        window.resize(640, 400);
        window.show();
    }
    ~RealSession() {
        // The pane goes first: the view belongs to the session.
        view().setParent(nullptr);
    }
};

std::atomic<int> hangUpsHere{0};

TEST(SessionTerminalHost, ShellThatCannotStartMarksTheSessionNotRunningAndSaysWhy) {
    RealSession s("/nonexistent/bin/zsh");
    ASSERT_TRUE(s.session->isRunning());
    bool terminated = false;
    s.session->onTerminated = [&](Session&) { terminated = true; };
    s.showInPane();
    ASSERT_TRUE(spinUntil([&] { return !s.session->isRunning(); }));
    EXPECT_FALSE(terminated) << "the session must stay open to show why";
    const auto rows = s.session->terminal().screenRowTexts();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].value_or("") + rows[1].value_or(""), "Could not start the shell /nonexistent/bin/zsh: No such file or directory");
}

TEST(SessionTerminalHost, ClosingAShellThatIgnoresHangUpKillsItAfterTwoSecondsWithoutTouchingUs) {
    struct sigaction count {}, oldHup {}, oldTerm {};
    count.sa_handler = [](int) { ++hangUpsHere; };
    sigaction(SIGHUP, &count, &oldHup);
    sigaction(SIGTERM, &count, &oldTerm);
    hangUpsHere = 0;

    RealSession s("/bin/sh");
    s.session->terminal().setEvents(nullptr); // the test starts its own child
    s.showInPane();
    s.host().startProcess("/bin/sh", {"-c", "trap '' TERM HUP; echo ready; while :; do sleep 0.05; done"},
                          {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_TRUE(spinUntil([&] {
        const auto rows = s.session->terminal().screenRowTexts();
        return !rows.empty() && rows[0] == "ready";
    }));
    const pid_t shell = s.session->terminal().shellPid();
    ASSERT_GT(shell, 0);

    s.session->terminate();
    EXPECT_FALSE(s.session->terminal().isProcessRunning());
    s.sweepClock->advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(::kill(shell, 0), 0) << "killed before the 2.0 s pause"; // unreaped: still ours
    // Gone, reaped (no zombie left behind), 2 s after the close.
    s.sweepClock->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(shell)))
        << "the shell is still there (running or a zombie)";
    EXPECT_EQ(hangUpsHere.load(), 0) << "the application's own group was signalled";
    sigaction(SIGHUP, &oldHup, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
}

// At quit there is no later: a shell that ignores the hang-up is killed and
// reaped before the store's quit step returns, not by a timer of a process
// that is about to end.
TEST(SessionTerminalHost, QuitEndsAShellThatIgnoresHangUpBeforeReturning) {
    struct sigaction count {}, oldHup {}, oldTerm {};
    count.sa_handler = [](int) { ++hangUpsHere; };
    sigaction(SIGHUP, &count, &oldHup);
    sigaction(SIGTERM, &count, &oldTerm);
    hangUpsHere = 0;

    TempHome home;
    AppConfig::Options options;
    options.configPath = home.path() / "config" / "config.json";
    AppConfig config(options);
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ShellSweeps sweeps;
    StoreServices views;
    views.makeTerminal = SessionTerminalHost::factory(desktop, turns, sweeps);
    StoreAssembly parts(config, std::move(views), StoreAssembly::Start::nothing);
    SessionStore& store = parts.store();
    Session* session = parts.lifecycle().spawn(std::nullopt);
    ASSERT_NE(session, nullptr);

    PtyForkRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"/bin/sh", "-c", "trap '' TERM HUP; echo ready; while :; do sleep 0.05; done"};
    request.environment = {"PATH=/usr/bin:/bin"};
    request.windowSize = {24, 80, 0, 0};
    const PtyForkResult child = forkPty(request);
    ASSERT_TRUE(child.ok()) << child.errorMessage();
    auto& host = static_cast<SessionTerminalHost&>(session->terminal());
    host.process().connect(child.master, child.pid);
    ASSERT_TRUE(session->terminal().isProcessRunning());
    ASSERT_TRUE(spinUntil([&] {
        const auto rows = session->terminal().screenRowTexts();
        return !rows.empty() && rows[0] == "ready";
    }));

    parts.lifecycle().terminateAll();
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child.pid)))
        << "the shell outlived the quit (running or a zombie)";
    EXPECT_EQ(hangUpsHere.load(), 0) << "the application's own group was signalled";
    if (std::filesystem::exists("/proc/" + std::to_string(child.pid))) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
    sigaction(SIGHUP, &oldHup, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
}

// Whatever reads a session's text first runs the rebuild a live update left
// for later, so nobody reads a screen without its restored lines.
TEST(SessionTerminalHost, ReadingTheTextRunsARebuildLeftForLater) {
    RealSession s("/bin/sh");
    SessionTerminal& terminal = s.session->terminal();
    SessionTerminalHost& host = s.host();
    SessionTerminalView& view = s.view();
    host.holdOutput();
    using Read = std::function<std::string()>;
    for (const auto& [name, read] : std::vector<std::pair<const char*, Read>>{
             {"bufferText", [&] { return terminal.bufferText(); }},
             {"screenRowTexts", [&] {
                  std::string all;
                  for (const auto& row : terminal.screenRowTexts())
                      all += row.value_or("") + "\n";
                  return all;
              }},
             {"forEachBufferLine", [&] {
                  std::string all;
                  terminal.forEachBufferLine([&](std::string_view line) {
                      all.append(line).append("\n");
                      return true;
                  });
                  return all;
              }},
         }) {
        SCOPED_TRACE(name);
        const std::string line = std::string("rebuilt for ") + name;
        host.restoreWhenNeeded([&view, line] { view.feed(line + "\r\n"); });
        EXPECT_NE(read().find(line), std::string::npos);
    }
    // Clearing the scrollback comes after the rebuild, so the restored
    // lines above the screen go too.
    host.restoreWhenNeeded([&view] {
        for (int i = 0; i < 200; ++i)
            view.feed("restored " + std::to_string(i) + "\r\n");
    });
    terminal.clearScrollback();
    const std::string text = terminal.bufferText();
    EXPECT_EQ(text.find("restored 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("restored 199"), std::string::npos) << text;
}

// The window reaches a terminal's widget only through the host that made
// it: none for a terminal without a view, none once the view is gone (a
// pane deleted with the view inside), and then the host shows nothing,
// carries nothing and keeps no reader waiting.
TEST(SessionTerminalHost, OnlyAHostWithItsViewGivesTheWindowAWidget) {
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ShellSweeps sweeps;
    SessionTerminalHost host(SessionTerminalOptions{}, desktop, turns, sweeps);
    EXPECT_EQ(SessionTerminalHost::viewOf(host), &host.view());
    EXPECT_EQ(host.lifetimeObject(), &host.view());
    DetachedTerminal detached;
    EXPECT_EQ(SessionTerminalHost::viewOf(detached), nullptr);

    host.holdOutput();
    host.screenComesLater();
    bool waited = false;
    host.whenScreenWhole([&] { waited = true; });
    delete &host.view();
    EXPECT_EQ(SessionTerminalHost::viewOf(host), nullptr);
    EXPECT_EQ(host.lifetimeObject(), nullptr) << "a live update would still carry it";
    ASSERT_TRUE(spinUntil([&] { return waited; })) << "the reader waits for a screen that cannot come";
    host.releaseHeldOutput();
    host.ptyDidRead("after the view\r\n");
    EXPECT_EQ(host.bufferText(), "");
    bool ran = false;
    host.whenScreenWhole([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// After an edit in the sidebar (a rename, a group's colour) the store hands
// the keyboard back to the terminal: typing must reach the shell again, not
// the editor the user just left.
TEST(SessionTerminalHost, AskedToTakeTheFocusTheViewBecomesItsWindowsFocus) {
    RealSession s("/bin/sh");
    QLineEdit editor(&s.window);
    s.showInPane();
    editor.setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(s.window.focusWidget(), &editor);
    s.session->terminal().focusInWindow();
    EXPECT_EQ(s.window.focusWidget(), &s.view());
}

TEST(SessionTerminalHost, LiveSettingsReachTheView) {
    RealSession s("/bin/sh");
    s.config->setBell(BellMode::visual);
    s.config->setCopyOnSelect(true);
    s.session->applyLiveSettings(*s.config);
    EXPECT_EQ(s.view().bellMode, BellMode::visual);
    EXPECT_TRUE(s.view().copyOnSelect);
    const Theme& theme = s.config->theme();
    const QColor bg = Theme::nsColor(theme.background);
    const vt::Rgb drawn = s.view().colors().palette.background;
    EXPECT_EQ(QColor(drawn.r, drawn.g, drawn.b), bg);
}

// With the settings a new user starts with, Alt is Meta: Alt+b and Alt+f
// reach the program as ESC b and ESC f (readline's word motions), and
// Ctrl+- as ^_ (undo). A real shell shows what arrived through cat -v.
TEST(SessionTerminalHost, DefaultSettingsSendAltAsMetaToTheProgram) {
    RealSession s("/bin/sh");
    ASSERT_TRUE(s.config->optionAsMeta());
    s.session->terminal().setEvents(nullptr); // the test starts its own child
    s.showInPane();
    s.host().startProcess("/bin/sh", {"-c", "stty raw -echo; printf 'go\\n'; exec cat -v"}, {"PATH=/usr/bin:/bin"},
                          std::nullopt);
    auto screen = [&] {
        std::string all;
        for (const auto& row : s.session->terminal().screenRowTexts())
            all += row.value_or("") + "\n";
        return all;
    };
    ASSERT_TRUE(spinUntil([&] { return screen().find("go") != std::string::npos; }, 10000));
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        quint32 scan;
        const char* text;
    } keys[] = {
        {Qt::Key_B, Qt::AltModifier, 56, "b"},
        {Qt::Key_F, Qt::AltModifier, 41, "f"},
        {Qt::Key_Minus, Qt::ControlModifier, 20, "-"},
        {Qt::Key_Period, Qt::AltModifier, 60, "."},
    };
    for (const auto& k : keys) {
        QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.scan, 0, 0, k.text);
        QApplication::sendEvent(&s.view(), &press);
    }
    EXPECT_TRUE(spinUntil([&] { return screen().find("^[b^[f^_^[.") != std::string::npos; }, 10000)) << screen();
}

} // namespace
