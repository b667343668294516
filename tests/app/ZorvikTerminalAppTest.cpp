#include "EventLoop.h"
#include "TempHome.h"
#include "QuietAppOptions.h"
#include "app/ZorvikTerminalApp.h"
#include "models/Session.h"
#include "models/StoreAssembly.h"
#include "control/ControlServer.h"
#include "models/SessionStore.h"
#include "models/QuickTerminals.h"
#include "models/SessionLifecycle.h"
#include "models/StateFile.h"
#include "catalog/AppConfig.h"
#include "ui/ContentView.h"
#include "ui/EmptyStateView.h"
#include "ui/LayoutView.h"
#include "ui/MainWindow.h"
#include "ui/TrayIcon.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"
#include "terminalview/TerminalView.h"
#include "vt/Terminal.h"
#include "ui/WindowPrefs.h"
#include "platform/ProcessTable.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include "TestFiles.h"

namespace zorvik {
namespace {

// What quitting does, without ending the test process's event loop.
void simulateQuit() { QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection); }

using zorvik::test::readFile;

struct AppTest : ::testing::Test {
    test::TempHome home;
};

bool imageFormatPluginLoaded() {
    return readFile("/proc/self/maps").find("/imageformats/") != std::string::npos;
}

// The first session's prompt waits for nothing its first frame does not
// show: the launch's services (here the control socket) start, and the
// settings and the session list are written, only once the window has been
// drawn; no image file is read before it (the first loads every
// image-format plugin).
TEST_F(AppTest, LaunchServicesAndSavesWaitForTheFirstFrame) {
    // A plugin, once loaded, stays in the process: when an earlier test in
    // this process read an image, this launch cannot be told apart by it.
    const bool imagePluginsAlreadyLoaded = imageFormatPluginLoaded();
    ZorvikTerminalApp app(test::quietOptions());
    const std::filesystem::path socket = ControlServer::defaultSocketPath();
    const std::filesystem::path folder = app.config().configPath().parent_path();
    app.activate();
    ASSERT_EQ(app.store().sessions().size(), 1u) << "the window's first showing opens a session at once";
    // The rest of the turn that showed the window; its first frame comes
    // with the window system's exposure, later.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the control socket opened before the first frame";
    for (const char* name : {"config.json", "state.json"})
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name << " was written before the first frame";
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(socket); }, 20000));
    EXPECT_TRUE(app.window().windowHandle()->isExposed());
    if (!imagePluginsAlreadyLoaded)
        EXPECT_FALSE(imageFormatPluginLoaded());
    ASSERT_TRUE(test::spinUntil(
        [&] { return std::filesystem::exists(folder / "config.json") && std::filesystem::exists(folder / "state.json"); },
        20000));
}

// A quit before the first frame still writes the settings that waited for it.
TEST_F(AppTest, QuitBeforeTheFirstFrameWritesTheWaitingSaves) {
    std::filesystem::path folder;
    {
        ZorvikTerminalApp app(test::quietOptions());
        folder = app.config().configPath().parent_path();
        app.activate();
        app.config().setCursorBlink(false);
        QCoreApplication::sendPostedEvents();
        ASSERT_FALSE(std::filesystem::exists(folder / "config.json"));
        simulateQuit();
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "config.json"));
    EXPECT_FALSE(nlohmann::json::parse(readFile(folder / "config.json")).value("cursorBlink", true));
    EXPECT_TRUE(std::filesystem::exists(folder / "state.json"));
}

// A session shell for the tests below: prints its prompt once `go` exists
// (never, without it), then waits.
std::filesystem::path shellPromptingOn(const std::filesystem::path& dir, const std::filesystem::path& go) {
    const std::filesystem::path shell = dir / "prompting-shell";
    std::ofstream(shell) << "#!/bin/sh\n"
                            "while [ ! -e '" << go.string() << "' ]; do sleep 0.02; done\n"
                            "printf 'ready$ '\n"
                            "exec sleep 60\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    return shell;
}

// Waits until each session's terminal has drawn its shell's first output
// (the prompt).
bool promptsDrawn(ZorvikTerminalApp& app, std::initializer_list<Session*> sessions) {
    return test::spinUntil([&] {
        for (Session* s : sessions) {
            auto* view = qobject_cast<SessionTerminalView*>(app.actions().terminalWidget(*s));
            if (!view || !view->outputDrawn())
                return false;
        }
        return true;
    });
}

// Runs the turns the window's first frame started: the one the exposure
// posted and what that one posted in turn.
void turnsAfterTheFirstFrame() {
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(test::spinUntil([&] { return turned; }));
    test::drainMainQueue();
}

// The settings file outlives a test: the next tests get the shell back.
struct ShellBack {
    AppConfig& config;
    std::string shell = config.defaultShell();
    ~ShellBack() {
        config.setDefaultShell(shell);
        test::drainMainQueue(); // the save waits for the next turn
    }
};

// Past the first frame, the launch's own work waits for the first
// session's prompt as well: until the shell has printed and its output is
// drawn, the control socket stays shut and nothing is saved; then both
// follow without the wait's ceiling.
TEST_F(AppTest, LaunchServicesAndSavesWaitForTheFirstPrompt) {
    const std::filesystem::path go = home.path() / "go";
    auto options = test::quietOptions();
    options.firstOutputWait = std::chrono::minutes(10);
    ZorvikTerminalApp app(options);
    ShellBack back{app.config()};
    app.config().setDefaultShell(shellPromptingOn(home.path(), go).string());
    const std::filesystem::path socket = app.controlServer().socketPath();
    const std::filesystem::path folder = app.config().configPath().parent_path();
    app.activate();
    ASSERT_EQ(app.store().sessions().size(), 1u);
    Session& s = *app.store().sessions()[0];
    auto* view = qobject_cast<SessionTerminalView*>(app.actions().terminalWidget(s));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return app.window().windowHandle()->isExposed(); }, 10000));
    turnsAfterTheFirstFrame();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the control socket opened before the first prompt";
    for (const char* name : {"config.json", "state.json"})
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name << " was written before the first prompt";

    std::ofstream(go) << "now\n";
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(socket); }, 20000));
    EXPECT_TRUE(view->outputDrawn());
    EXPECT_NE(s.lastLines(24).find("ready$"), std::string::npos) << s.lastLines(24);
    EXPECT_TRUE(test::spinUntil(
        [&] { return std::filesystem::exists(folder / "config.json") && std::filesystem::exists(folder / "state.json"); },
        20000));
    s.terminate();
}

// A shell that prints nothing holds the launch only until the wait's
// ceiling.
TEST_F(AppTest, SilentShellHoldsTheLaunchOnlyUntilTheCeiling) {
    auto options = test::quietOptions();
    options.firstOutputWait = std::chrono::milliseconds(200);
    ZorvikTerminalApp app(options);
    ShellBack back{app.config()};
    app.config().setDefaultShell(shellPromptingOn(home.path(), home.path() / "never").string());
    const std::filesystem::path socket = app.controlServer().socketPath();
    app.activate();
    Session& s = *app.store().sessions()[0];
    auto* view = qobject_cast<SessionTerminalView*>(app.actions().terminalWidget(s));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(socket); }, 20000));
    EXPECT_FALSE(view->outputDrawn());
    s.terminate();
}

// A quit after the first frame, with the prompt still to come, writes the
// saves that waited for it.
TEST_F(AppTest, QuitBeforeTheFirstPromptWritesTheWaitingSaves) {
    std::filesystem::path folder;
    {
        auto options = test::quietOptions();
        options.firstOutputWait = std::chrono::minutes(10);
        ZorvikTerminalApp app(options);
        ShellBack back{app.config()};
        folder = app.config().configPath().parent_path();
        app.config().setDefaultShell(shellPromptingOn(home.path(), home.path() / "never").string());
        app.activate();
        ASSERT_TRUE(test::spinUntil([&] { return app.window().windowHandle()->isExposed(); }, 10000));
        turnsAfterTheFirstFrame();
        app.config().setCursorBlink(false);
        test::drainMainQueue();
        ASSERT_FALSE(std::filesystem::exists(folder / "config.json"));
        simulateQuit();
        ASSERT_TRUE(std::filesystem::exists(folder / "config.json"));
        EXPECT_FALSE(nlohmann::json::parse(readFile(folder / "config.json")).value("cursorBlink", true));
        EXPECT_TRUE(std::filesystem::exists(folder / "state.json"));
    }
}

TEST_F(AppTest, FirstShowingOpensTheMainWindowWithOneSession) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_EQ(app.window().objectName(), "main");
    ASSERT_EQ(app.store().sessions().size(), 1u);
    ASSERT_NE(app.window().content().layoutView(), nullptr);
    EXPECT_EQ(app.store().focusedSessionID(), app.store().sessions()[0]->id());

    ASSERT_TRUE(promptsDrawn(app, {app.store().sessions()[0].get()}));
    // The window's picture, for a look at the layout.
    const QString shot = QString(ZORVIK_BINARY_DIR) + "/main-window.png";
    EXPECT_TRUE(app.window().grab().save(shot));
}

// The first session's shell starts while the window is made, not after it
// is drawn, and still with the grid the window shows: its terminal never
// changes size at start.
TEST_F(AppTest, FirstSessionsShellStartsWithTheGridTheWindowShows) {
    const std::filesystem::path seen = home.path() / "first-size";
    const std::filesystem::path shell = home.path() / "size-shell";
    // What the terminal's size was when the shell began (probes that run
    // the shell without a terminal leave no answer).
    std::ofstream(shell) << "#!/bin/sh\n"
                            "[ -t 0 ] && [ ! -e '" << seen.string() << "' ] && stty size > '" << seen.string() << "'\n"
                            "echo started\n"
                            "exec sleep 60\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);

    ZorvikTerminalApp app(test::quietOptions());
    ShellBack back{app.config()};
    app.config().setDefaultShell(shell.string());
    app.activate();
    ASSERT_EQ(app.store().sessions().size(), 1u);
    Session& s = *app.store().sessions()[0];
    auto* view = qobject_cast<SessionTerminalView*>(app.actions().terminalWidget(s));
    ASSERT_NE(view, nullptr);
    auto& terminal = dynamic_cast<SessionTerminalHost&>(s.terminal());
    ASSERT_TRUE(test::spinUntil([&] { return s.lastLines(24).find("started") != std::string::npos; }, 20000))
        << s.lastLines(24);
    ASSERT_TRUE(test::spinUntil([&] { return app.window().windowHandle()->isExposed(); }, 10000));
    test::drainMainQueue();
    const PtyWindowSize shown = view->ptyWindowSize();
    EXPECT_EQ(readFile(seen), std::to_string(shown.rows) + " " + std::to_string(shown.columns) + "\n");
    EXPECT_EQ(terminal.sizeChangesSent(), 0) << "the shell saw the terminal change size at start";
    s.terminate();
}

TEST_F(AppTest, PanesAndMenusReachTheSessionsRealTerminal) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    Session& s = *app.store().sessions()[0];
    QWidget* view = app.actions().terminalWidget(s);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(app.window().isAncestorOf(view)); // sits in the pane
    ScrollableTerminal* focused = app.actions().focusedTerminalView();
    ASSERT_NE(focused, nullptr);
    EXPECT_FALSE(focused->canScroll()) << "nothing above the screen yet";
    focused->scrollScreens(-1); // harmless
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    TerminalViewScrolling::viewOf(s)->feed(lines);
    EXPECT_TRUE(app.actions().focusedTerminalView()->canScroll());
    focused->scrollScreens(-1);
    focused->scrollToFraction(1.0);

    // Closing the session hands the view back before the pane goes.
    app.storeParts().lifecycle().close(s.id(), false, true);
    EXPECT_NE(app.window().content().emptyState(), nullptr);
}

TEST_F(AppTest, TwoPanesSideBySideCarryHeaders) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    Session* first = app.store().sessions()[0].get();
    Session* second = app.storeParts().lifecycle().spawn();
    const std::string a = first->id();
    const std::string b = second->id();
    app.store().setLayout(Layout::branch(SplitOrientation::horizontal, Layout::leaf(a), Layout::leaf(b)));
    LayoutView* layout = app.window().content().layoutView();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->panes().size(), 2u);
    ASSERT_TRUE(promptsDrawn(app, {first, second}));
    EXPECT_TRUE(app.window().grab().save(QString(ZORVIK_BINARY_DIR) + "/main-window-two-panes.png"));
}

TEST_F(AppTest, ClosingTheLastSessionLeavesTheEmptyState) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    ASSERT_EQ(app.store().sessions().size(), 1u);
    app.storeParts().lifecycle().close(app.store().sessions()[0]->id(), false, true);
    EXPECT_TRUE(app.store().sessions().empty());
    EmptyStateView* empty = app.window().content().emptyState();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->findChild<QLabel*>("emptyStateText")->text(), "No sessions");
}

// Runs the event loop until the application quits (true) or `ms` pass.
bool quitsWithin(int ms) {
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(ms);
    return QCoreApplication::exec() == 0 && !timedOut;
}

// With the tray icon shown, the close button hides the window and every
// session runs on; bringing the window back shows them all.
TEST_F(AppTest, CloseButtonHidesToTheTrayWithEverySessionRunning) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    app.storeParts().lifecycle().spawn();
    app.storeParts().lifecycle().spawn();
    app.tray().tray()->show(); // stands in for a desktop with a tray
    app.tray().hostPresent = [] { return true; };
    EXPECT_TRUE(app.window().close());
    EXPECT_FALSE(app.window().isVisible());
    ASSERT_EQ(app.store().sessions().size(), 3u);
    for (const auto& s : app.store().sessions())
        EXPECT_TRUE(s->isRunning());
    app.activate();
    EXPECT_TRUE(app.window().isVisible());
    EXPECT_EQ(app.store().sessions().size(), 3u);
}

// The application's window port with its questions answered by the test.
class AnsweringWindow final : public StoreWindowPort {
public:
    AnsweringWindow(std::shared_ptr<StoreWindowPort> app, std::function<int(const StoreAlert&)> answer)
        : app_(std::move(app)), answer_(std::move(answer)) {}
    int askUser(const StoreAlert& alert) const override { return answer_(alert); }
    void activate(const std::string& token) const override { app_->activate(token); }
    void reopen() const override { app_->reopen(); }
    bool isApplicationActive() const override { return app_->isApplicationActive(); }
    bool isPrimaryWindowVisible() const override { return app_->isPrimaryWindowVisible(); }
    std::optional<QRect> primaryWindowFrame() const override { return app_->primaryWindowFrame(); }
    void setLightAppearance(bool light) const override { app_->setLightAppearance(light); }
    void copyToClipboard(const std::string& text) const override { app_->copyToClipboard(text); }
    std::optional<UnsavedInput> unsavedWindowInput() const override { return app_->unsavedWindowInput(); }
    void toggleSummonPanel(const HotKeyPress& press) const override { app_->toggleSummonPanel(press); }

private:
    std::shared_ptr<StoreWindowPort> app_;
    std::function<int(const StoreAlert&)> answer_;
};

// Without a tray nothing could bring a hidden window back: the close button
// quits, asking first while a program runs, and a refusal keeps everything.
TEST_F(AppTest, CloseButtonWithoutATrayQuitsAfterTheQuestion) {
    std::vector<StoreAlert> asked;
    int answer = 1; // Cancel
    auto options = test::quietOptions();
    options.adjustStoreServices = [&](StoreServices& services) {
        services.window = std::make_shared<AnsweringWindow>(services.window, [&](const StoreAlert& alert) {
            asked.push_back(alert);
            return answer;
        });
        services.foregroundCommand = [](pid_t) -> std::optional<std::string> { return "vim notes.txt"; };
    };
    ZorvikTerminalApp app(options);
    app.activate();
    ASSERT_FALSE(app.tray().tray()->isVisible());
    app.storeParts().lifecycle().spawn();
    EXPECT_FALSE(app.window().close());
    EXPECT_TRUE(app.window().isVisible());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Quit Zorvik?");
    EXPECT_EQ(asked[0].informative, "2 sessions are running programs:\n"
                                    "\u201cvim notes.txt\u201d in \u201cNew Session 1\u201d\n"
                                    "\u201cvim notes.txt\u201d in \u201cNew Session 2\u201d");
    EXPECT_EQ(app.store().sessions().size(), 2u);

    // An icon whose tray host went away (or a watcher with no host) is
    // no way back either.
    app.tray().tray()->show();
    app.tray().hostPresent = [] { return false; };
    EXPECT_FALSE(app.window().close());
    EXPECT_TRUE(app.window().isVisible());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].message, "Quit Zorvik?");

    answer = 0; // Quit
    QTimer::singleShot(0, &app, [&] { app.window().close(); });
    EXPECT_TRUE(quitsWithin(5000));
    EXPECT_EQ(asked.size(), 3u);
}

// Whether one of `shell`'s running children runs `commandLine`.
bool runsChild(pid_t shell, const std::string& commandLine) {
    for (const ProcessInfo& c : ProcessTable::children(shell))
        if (c.state != 'Z' && ProcessTable::commandLine(c.pid) == commandLine)
            return true;
    return false;
}

// The close question names what runs in the foreground of the session's
// terminal, a pipeline by its first program. A login shell still busy in
// a subshell of its own (a copy of the shell, as a startup file's command
// substitution runs) with a command typed ahead, or one at its prompt with
// a job in the background, runs nothing there: its session closes without
// a question.
TEST_F(AppTest, TheCloseQuestionNamesWhatRunsInTheSessionsForeground) {
    std::vector<StoreAlert> asked;
    auto options = test::quietOptions();
    options.adjustStoreServices = [&](StoreServices& services) {
        services.window = std::make_shared<AnsweringWindow>(services.window, [&](const StoreAlert& alert) {
            asked.push_back(alert);
            return 1; // Cancel
        });
    };
    ZorvikTerminalApp app(options);
    app.activate();
    // The first session is past its startup files before they change.
    ASSERT_TRUE(promptsDrawn(app, {app.store().sessions()[0].get()}));
    ShellBack back{app.config()};
    app.config().setDefaultShell("/bin/bash");
    const std::filesystem::path hold = home.path() / "hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    // While `hold` is there, a session's starting shell (not the login
    // shell the application asks for the user's programs) says so in
    // `holding` and then waits in a subshell for a line from it.
    const std::filesystem::path holding = home.path() / "holding";
    std::ofstream(home.path() / ".bash_profile")
        << "if [ -n \"$ZORVIK_SESSION\" ] && [ -p \"$HOME/hold\" ]; then echo $$ > \"$HOME/holding\"; "
           "held=$(read -r line < \"$HOME/hold\"; echo \"$line\"); fi\n";

    Session& held = *app.storeParts().lifecycle().spawn();
    const std::string heldID = held.id();
    ASSERT_TRUE(test::spinUntil([&] { return readFile(holding).ends_with('\n'); }));
    const pid_t heldShell = held.terminal().shellPid();
    ASSERT_EQ(std::to_string(heldShell) + "\n", readFile(holding));
    ASSERT_TRUE(test::spinUntil([&] { return runsChild(heldShell, "/bin/bash -l"); }))
        << "the startup file's subshell never ran";
    std::filesystem::remove(hold); // the next shells start at once
    held.terminal().sendAsTyped("sleep 120\n");
    ASSERT_TRUE(test::spinUntil([&] { return held.terminal().unreadInputBytes() >= 10; }))
        << "the typed line never reached the terminal";
    app.storeParts().lifecycle().close(heldID);
    EXPECT_TRUE(asked.empty()) << asked.front().informative;
    EXPECT_EQ(app.store().session(heldID), nullptr);
    asked.clear();

    Session& s = *app.storeParts().lifecycle().spawn();
    ASSERT_TRUE(promptsDrawn(app, {&s}));
    const pid_t shell = s.terminal().shellPid();
    s.terminal().sendAsTyped("sleep 120 | cat\n");
    ASSERT_TRUE(test::spinUntil([&] { return runsChild(shell, "sleep 120") && runsChild(shell, "cat"); }));
    app.storeParts().lifecycle().close(s.id());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].informative, "\u201Csleep 120\u201D is still running here.");
    ASSERT_EQ(app.store().session(s.id()), &s) << "the question was answered Cancel";

    s.terminal().sendAsTyped("\x03");
    ASSERT_TRUE(test::spinUntil([&] { return !runsChild(shell, "sleep 120") && !runsChild(shell, "cat"); }));
    const std::filesystem::path started = home.path() / "started";
    s.terminal().sendAsTyped("sleep 300 & echo > \"$HOME/started\"\n");
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(started) && runsChild(shell, "sleep 300"); }));
    const std::string id = s.id();
    app.storeParts().lifecycle().close(id);
    EXPECT_EQ(asked.size(), 1u) << asked.back().informative;
    EXPECT_EQ(app.store().session(id), nullptr);
}

// The window's title names the focused session, as a program sets it.
TEST_F(AppTest, WindowTitleFollowsTheFocusedSessionsTitle) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    Session& s = *app.store().sessions()[0];
    s.terminal().sendAsTyped("printf '\\e]0;build\\a'\n");
    EXPECT_TRUE(test::spinUntil([&] { return app.window().windowTitle() == QString::fromUtf8("build \u2014 Zorvik"); },
                                10000))
        << app.window().windowTitle().toStdString() << "\n" << s.lastLines(24);
    Session* other = app.storeParts().lifecycle().spawn();
    other->setCustomName("Release");
    EXPECT_EQ(app.window().windowTitle(), QString::fromUtf8("Release \u2014 Zorvik"));
    app.store().focus(s.id());
    EXPECT_EQ(app.window().windowTitle(), QString::fromUtf8("build \u2014 Zorvik"));
}

// The window's size and place come back at the next launch.
TEST_F(AppTest, WindowFrameComesBackAtTheNextLaunch) {
    QRect placed;
    {
        ZorvikTerminalApp app(test::quietOptions());
        app.activate();
        const QRect area = app.window().screen()->availableGeometry();
        const QSize size(std::max(700, area.width() * 9 / 10), std::max(400, area.height() * 9 / 10));
        ASSERT_NE(size, app.window().size()) << "not the first size";
        app.window().setGeometry(QRect(area.topLeft() + QPoint(20, 30), size));
        test::spinUntil([&] { return app.window().size() == size; }, 3000);
        placed = app.window().geometry();
        simulateQuit();
    }
    ZorvikTerminalApp again(test::quietOptions());
    again.activate();
    EXPECT_EQ(again.window().geometry(), placed);
}

// Edit ▸ Select All selects the focused terminal's whole buffer,
// scrollback included.
TEST_F(AppTest, SelectAllSelectsScrollbackAndScreen) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    Session& s = *app.store().sessions()[0];
    s.terminal().sendAsTyped("for i in $(seq 1 200); do echo line$i; done\n");
    auto* view = qobject_cast<TerminalView*>(app.actions().terminalWidget(s));
    ASSERT_NE(view, nullptr);
    // The whole loop has printed (the screen alone says nothing of its end).
    ASSERT_TRUE(test::spinUntil([&] { return s.lastLines(24).find("line200") != std::string::npos; }, 10000));
    ASSERT_GT(view->terminal().screenTop().value, 100);
    view->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return QApplication::focusWidget() == view; }, 3000));
    QMenu* edit = app.window().menuBar()->findChild<QMenu*>("editMenu");
    ASSERT_NE(edit, nullptr);
    for (QAction* a : edit->actions())
        if (a->text() == "Select All")
            a->trigger();
    ASSERT_TRUE(view->hasSelection());
    const QString text = view->selectedText();
    EXPECT_TRUE(text.contains("line1\n")) << "scrollback";
    EXPECT_TRUE(text.contains("line200")) << "screen";
}

// With the quick terminal open and holding the keyboard, only it shows the
// focused cursor; the session above shows the unfocused form.
TEST_F(AppTest, QuickTerminalWithTheKeyboardIsTheOnlyFocusedCursor) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    QApplication::setActiveWindow(&app.window());
    ASSERT_TRUE(test::spinUntil([&] { return app.window().isActiveWindow(); }, 3000));
    Session& s = *app.store().sessions()[0];
    app.storeParts().quickTerminals().toggle();
    Session* quick = app.storeParts().quickTerminals().current();
    ASSERT_NE(quick, nullptr);
    auto* above = qobject_cast<TerminalView*>(app.actions().terminalWidget(s));
    auto* below = qobject_cast<TerminalView*>(app.actions().terminalWidget(*quick));
    ASSERT_NE(above, nullptr);
    ASSERT_NE(below, nullptr);
    ASSERT_TRUE(
        test::spinUntil([&] { return app.store().window().quickTerminalFocused() && below->showsFocus(); }, 5000));
    EXPECT_FALSE(above->showsFocus());
    ASSERT_TRUE(promptsDrawn(app, {&s, quick}));
    EXPECT_TRUE(app.window().grab().save(QString(ZORVIK_BINARY_DIR) + "/main-window-quick-terminal.png"));
}

// config.json edited by hand while the application runs: the running
// session follows at once, and the next save keeps the edit.
TEST_F(AppTest, ConfigEditedOnDiskAppliesToTheRunningSession) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    const std::filesystem::path file = app.config().configPath();
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(file); }, 20000))
        << "a first launch writes its settings once the window is drawn";
    auto* view = qobject_cast<TerminalView*>(app.actions().terminalWidget(*app.store().sessions()[0]));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->altAsMeta());

    nlohmann::json j = nlohmann::json::parse(readFile(file));
    j["fontSize"] = 19;
    j["optionAsMeta"] = false;
    const std::filesystem::path temp = file.string() + ".edit";
    std::ofstream(temp) << j.dump(2);
    std::filesystem::rename(temp, file);
    EXPECT_TRUE(test::spinUntil(
        [&] { return !view->altAsMeta() && view->terminalFont().pointSizeF() == 19; }, 10000));

    app.config().setCopyOnSelect(true);
    test::drainMainQueue();
    const nlohmann::json saved = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(saved["fontSize"], 19);
    EXPECT_EQ(saved["optionAsMeta"], false);
}

TEST_F(AppTest, QuitSavesTheSessionListAndARelaunchRestoresIt) {
    std::filesystem::path state;
    {
        ZorvikTerminalApp app(test::quietOptions());
        app.activate();
        app.store().sessions()[0]->setCustomName("first");
        app.storeParts().lifecycle().spawn()->setCustomName("second");
        state = app.storeParts().stateFile().path();
        std::filesystem::remove(state);
        simulateQuit();
        ASSERT_TRUE(std::filesystem::exists(state));
        const auto savedAt = std::filesystem::last_write_time(state);
        const std::string saved = readFile(state);
        EXPECT_NE(saved.find("first"), std::string::npos);
        EXPECT_NE(saved.find("second"), std::string::npos);
        // Quitting once more (the destructor's turn) writes nothing new.
        simulateQuit();
        test::drainMainQueue();
        EXPECT_EQ(std::filesystem::last_write_time(state), savedAt);
        EXPECT_EQ(readFile(state), saved);
    }
    ZorvikTerminalApp again(test::quietOptions());
    again.activate();
    std::vector<std::string> restored;
    for (Session* s : again.store().displaySessions())
        restored.push_back(s->displayTitle());
    // Restored in order, and no extra session spawned.
    EXPECT_EQ(restored, (std::vector<std::string>{"first", "second"}));
}

TEST_F(AppTest, QuitWithSeveralSessionsLeavesTheEventLoop) {
    ZorvikTerminalApp app(test::quietOptions());
    app.activate();
    app.storeParts().lifecycle().spawn();
    app.storeParts().lifecycle().spawn();
    ASSERT_EQ(app.store().sessions().size(), 3u);
    // The window's close rule (close the focused session instead) must not
    // stand in the way of quitting.
    QTimer::singleShot(0, &app, [&] { app.quit(); });
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(app.store().sessions().size(), 3u); // quitting closes none of them
}

// Quit with everything open at once: sessions, a quick terminal, the
// Settings window and a sheet over the main window. The application and
// its windows go in order; the sanitizer build reports any use after free.
TEST_F(AppTest, QuitWithAQuickTerminalAndOpenWindowsLeavesTheEventLoop) {
    auto app = std::make_unique<ZorvikTerminalApp>(test::quietOptions());
    app->activate();
    app->storeParts().lifecycle().spawn();
    app->actions().toggleQuickTerminal();
    ASSERT_TRUE(app->storeParts().quickTerminals().isOpen());
    app->actions().showSettings();
    app->store().window().setOpen(Overlay::claudeHooksPrompt, true);
    test::drainMainQueue();
    QTimer::singleShot(0, app.get(), [&] { app->quit(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "quit did not leave the event loop";
    guard.stop();
    app.reset();
    test::drainMainQueue();
}

} // namespace
} // namespace zorvik
