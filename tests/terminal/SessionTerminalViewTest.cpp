#include "terminal/SessionTerminalView.h"

#include "PtyTestSupport.h"
#include "SessionTerminalViewTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QClipboard>
#include <QTimer>
#include <QWindow>
#include <fcntl.h>
#include <thread>
#include <ctime>

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Counts the paint events of the widget it filters.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// ---- starting once the view is shown ----

// Waits until the window is on the screen, then lets what its showing
// posted run (a ready check, the size the display gave it) and what that
// posted in turn.
void settleShown(ViewInWindow& w) {
    ASSERT_TRUE(spinUntil([&] { return w.window->windowHandle() && w.window->windowHandle()->isExposed(); }));
    drainMainQueue();
    drainMainQueue();
}

TEST(SessionTerminalView, StartsOnceShownLargerThanOnePointWithTheSizeItEndsTheTurnAt) {
    ViewInWindow w({1, 1});
    int readies = 0;
    QSize sizeAtReady;
    w.session.onReady = [&] {
        ++readies;
        sizeAtReady = w.view->size();
    };
    w.show();
    settleShown(w);
    EXPECT_EQ(readies, 0) << "a 1x1 view must never start its shell; ready at " << sizeAtReady.width() << "x" << sizeAtReady.height();

    // Sizes set one after another in one turn, as a layout sets them: the
    // shell starts once, with the last.
    w.window->resize(500, 300);
    w.view->resize(500, 300);
    w.view->resize(520, 310);
    ASSERT_TRUE(spinUntil([&] { return readies > 0; }));
    EXPECT_EQ(sizeAtReady, QSize(520, 310));

    // Never again, whatever happens to the size.
    w.view->resize(300, 200);
    settleShown(w);
    w.view->hide();
    w.view->show();
    settleShown(w);
    EXPECT_EQ(readies, 1);
    EXPECT_TRUE(w.view->readyFired());
}

// The shell starts beside the window's making: before its first frame is
// drawn, with the grid that frame shows.
TEST(SessionTerminalView, StartsBeforeTheWindowsFirstFrameWithTheGridItShows) {
    PaintCount counter;
    ViewInWindow w({700, 420});
    w.view->installEventFilter(&counter);
    int paintsAtReady = -1;
    w.session.onReady = [&] {
        paintsAtReady = counter.paints;
        w.host->startProcess("/bin/sh", {"-c", "echo winsize=$(stty size | tr ' ' ,); sleep 30"}, {"PATH=/usr/bin:/bin"},
                             std::nullopt);
    };
    w.window->show();
    ASSERT_TRUE(spinUntil([&] { return counter.paints > 0 && w.screen().find("winsize=") != std::string::npos; }))
        << w.screen();
    EXPECT_EQ(paintsAtReady, 0) << "the shell waited for the first frame";
    const PtyWindowSize shown = w.view->ptyWindowSize();
    ASSERT_TRUE(w.host->startedWithSize());
    EXPECT_EQ(w.host->startedWithSize()->rows, shown.rows);
    EXPECT_EQ(w.host->startedWithSize()->columns, shown.columns);
    const std::string want = "winsize=" + std::to_string(shown.rows) + "," + std::to_string(shown.columns);
    EXPECT_NE(w.screen().find(want), std::string::npos) << w.screen();
    EXPECT_EQ(w.host->sizeChangesSent(), 0);
    w.host->process().terminate();
}

TEST(SessionTerminalView, ShellStartsWithTheViewsFinalSizeAndReportsItsExit) {
    ViewInWindow w({700, 420});
    w.session.onReady = [&] {
        // The pause lets the output be read before the terminal hangs up.
        w.host->startProcess("/bin/sh", {"-c", "echo winsize=$(stty size | tr ' ' ,); echo cwd=$(pwd); sleep 0.2"},
                             {"PATH=/usr/bin:/bin"}, std::string("/tmp"));
    };
    w.show();
    ASSERT_TRUE(spinUntil([&] { return w.session.exits == 1; })) << w.screen();
    const PtyWindowSize expected = w.view->ptyWindowSize();
    const std::string want = "winsize=" + std::to_string(expected.rows) + "," + std::to_string(expected.columns);
    EXPECT_NE(w.screen().find(want), std::string::npos) << w.screen();
    EXPECT_NE(w.screen().find("cwd=/tmp"), std::string::npos);
    EXPECT_GT(expected.columns, 40);
    EXPECT_FALSE(w.host->process().running());
    // A second start on a running process does nothing; after exit it would
    // start again, but the session never asks.
}

TEST(SessionTerminalView, ChildThatCannotStartLeavesOneLineAndReportsNotRunning) {
    ViewInWindow w;
    w.show();
    w.host->startProcess("/nonexistent/zorvik-shell", {}, {}, std::nullopt);
    EXPECT_FALSE(w.host->process().running());
    ASSERT_EQ(w.session.failures.size(), 1u);
    EXPECT_EQ(w.session.exits, 0);
    const std::string first = w.view->terminal().lineText(w.view->terminal().screenTop());
    EXPECT_EQ(first, "Could not start the shell /nonexistent/zorvik-shell: No such file or directory");
}

TEST(SessionTerminalView, FailedForkSaysWhyOnScreen) {
    ViewInWindow w;
    w.show();
    // No descriptor left for a new pseudo-terminal.
    struct rlimit old {};
    getrlimit(RLIMIT_NOFILE, &old);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) >= 0)
            highest = fd;
    struct rlimit tight = old;
    tight.rlim_cur = rlim_t(highest + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers; // the holes below the limit
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    w.host->startProcess("/bin/sh", {}, {}, std::nullopt);
    for (int fd : fillers)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_FALSE(w.host->process().running());
    ASSERT_EQ(w.session.failures.size(), 1u);
    std::string first;
    for (char c : w.screen())
        if (c != '\n')
            first += c;
    EXPECT_EQ(first.rfind("Could not start the shell /bin/sh: Could not create a pseudo-terminal", 0), 0u) << first;
    EXPECT_NE(first.find("EMFILE"), std::string::npos) << first;
}

// ---- the byte path ----

// Keys typed while the view waits for its child (a quick terminal that has
// just opened) reach the child once it runs; after the child has gone,
// nothing is kept for a later one.
TEST(SessionTerminalView, KeysTypedBeforeTheChildStartsReachItOnceItRuns) {
    ViewInWindow w;
    w.show();
    typeText(w.view, "early keys");
    typeKey(w.view, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(w.host->process().running());
    w.host->startProcess("/bin/sh", {"-c", "read line; echo \"got:$line\"; sleep 5"}, {"PATH=/usr/bin:/bin"},
                         std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return w.screen().find("got:early keys") != std::string::npos; }, 10000))
        << w.screen();
}

TEST(SessionTerminalView, ReplyInterceptorSwallowsTypedKeysUntilCleared) {
    ViewInWindow w;
    w.show();
    w.host->startProcess("/bin/cat", {}, {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_TRUE(w.host->process().running());
    std::string seen, intercepted;
    w.session.onTerminalInput = [&](std::string_view b, const vt::KeyEvent*) { seen.append(b); };
    w.host->replyInterceptor = [&](std::string_view b) { intercepted.append(b); };

    typeText(w.view, "secret");
    EXPECT_EQ(intercepted, "secret");
    EXPECT_EQ(seen, "");

    // The child echoes what reaches it in order: once the keys typed next
    // are on the screen, intercepted ones would be there before them.
    w.host->replyInterceptor = nullptr;
    typeText(w.view, "open");
    EXPECT_EQ(seen, "open");
    EXPECT_TRUE(spinUntil([&] { return w.screen().find("open") != std::string::npos; })) << w.screen();
    EXPECT_EQ(w.screen().find("secret"), std::string::npos) << "intercepted keys reached the child";
    w.endChild();
}

TEST(SessionTerminalView, HeldOutputAccumulatesInOrderWithoutTouchingTheScreen) {
    ViewInWindow w;
    w.show();
    w.host->heldOutput = std::string();
    const auto before = w.host->lastOutputAt();
    w.host->ptyDidRead("first ");
    w.host->ptyDidRead("second");
    EXPECT_EQ(*w.host->heldOutput, "first second");
    EXPECT_EQ(w.screen().find("first"), std::string::npos);
    EXPECT_GE(w.host->lastOutputAt(), before);
    w.host->heldOutput.reset();
    w.host->ptyDidRead("shown");
    EXPECT_NE(w.screen().find("shown"), std::string::npos);
}

// The paint that first shows the child's output is reported, once (the
// launch waits for a shell's first prompt with it); output held for a live
// update is not on the screen and does not count.
TEST(SessionTerminalView, ReportsOnceThePaintThatFirstShowsTheChildsOutput) {
    PaintCount counter;
    ViewInWindow w;
    w.view->installEventFilter(&counter);
    int reports = 0;
    int paintsAtReport = 0;
    std::string screenAtReport;
    QObject::connect(w.view, &SessionTerminalView::firstOutputDrawn, [&] {
        ++reports;
        paintsAtReport = counter.paints;
        screenAtReport = w.screen();
    });
    auto repainted = [&] {
        const int before = counter.paints;
        w.view->update();
        return spinUntil([&] { return counter.paints > before; });
    };
    w.show();
    ASSERT_TRUE(spinUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(reports, 0) << "an empty screen was reported as output";

    w.host->heldOutput = std::string();
    w.host->ptyDidRead("held back");
    ASSERT_TRUE(repainted());
    EXPECT_EQ(reports, 0) << "output held back was reported as drawn";
    EXPECT_FALSE(w.view->outputDrawn());

    w.host->heldOutput.reset();
    const int paintsBeforeOutput = counter.paints;
    w.host->ptyDidRead("prompt$ ");
    ASSERT_TRUE(spinUntil([&] { return reports > 0; }));
    EXPECT_GT(paintsAtReport, paintsBeforeOutput) << "reported before a paint showed the output";
    EXPECT_NE(screenAtReport.find("prompt$"), std::string::npos) << screenAtReport;
    EXPECT_TRUE(w.view->outputDrawn());

    w.host->ptyDidRead("\r\nmore");
    ASSERT_TRUE(repainted());
    ASSERT_TRUE(repainted());
    EXPECT_EQ(reports, 1);
}

TEST(SessionTerminalView, TitleAndDirectoryReachTheSession) {
    ViewInWindow w;
    w.show();
    w.host->ptyDidRead("\x1b]2;build: make\x07\x1b]7;file:///tmp\x07");
    ASSERT_EQ(w.session.titles.size(), 1u);
    EXPECT_EQ(w.session.titles[0], "build: make");
    ASSERT_EQ(w.session.directories.size(), 1u);
    EXPECT_EQ(w.session.directories[0], "file:///tmp");
    // Without a session the reports are dropped.
    w.host->setEvents(nullptr);
    w.host->ptyDidRead("\x1b]2;later\x07");
    EXPECT_EQ(w.session.titles.size(), 1u);
}

TEST(SessionTerminalView, ResizingGivesTheRunningChildTheNewSize) {
    ViewInWindow w({640, 400});
    w.show();
    w.host->startProcess("/bin/sh", {"-c", "trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"},
                         {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return w.screen().find("ready") != std::string::npos; }));
    w.view->resize(400, 240);
    const auto s = w.view->ptyWindowSize();
    const std::string want = std::to_string(s.rows) + " " + std::to_string(s.columns);
    EXPECT_TRUE(spinUntil([&] { return w.screen().find(want) != std::string::npos; })) << want << "\n"
                                                                                              << w.screen();
    w.endChild();
}

TEST(SessionTerminalView, FloodOfTenMebibytesArrivesWholeWhileTheLoopStaysResponsive) {
    ViewInWindow w;
    w.show();
    constexpr unsigned long total = 10ul << 20;
    w.host->startProcess(ptyTestChild(), {"flood", std::to_string(total)}, {}, std::nullopt);
    ASSERT_TRUE(w.host->process().running());
    // The loop keeps turning while the flood comes in: other work (here a
    // timer) runs between the reads, not only once the flood is over. How
    // long each stretch may be is a speed goal (bench_view_throughput).
    int turnsMidFlood = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (w.session.exits == 0 && w.host->process().totalBytesRead() > 0)
            ++turnsMidFlood;
    });
    tick.start();
    // The exit may be reported while the last output still waits in the
    // terminal: the bytes are read until end of file all the same.
    ASSERT_TRUE(spinUntil([&] { return w.session.exits == 1 && w.host->process().totalBytesRead() >= total; }, 300000))
        << w.host->process().totalBytesRead() << " of " << total << " bytes";
    tick.stop();
    EXPECT_EQ(w.host->process().totalBytesRead(), total);
    EXPECT_GE(turnsMidFlood, 3) << "the loop was held while the flood was read";
}

// ---- the bell ----

TEST(SessionTerminalView, BellFollowsModeAndSound) {
    struct Case {
        BellMode mode;
        NotificationSound sound;
        bool plays;
        bool flashes;
    };
    const Case cases[] = {
        {BellMode::audible, NotificationSound::silent, false, false},
        {BellMode::audible, NotificationSound::glass, true, false},
        {BellMode::audible, NotificationSound::systemDefault, true, false},
        {BellMode::visual, NotificationSound::glass, false, true},
        {BellMode::off, NotificationSound::glass, false, false},
    };
    for (const Case& c : cases) {
        ViewInWindow w;
        w.show();
        const std::vector<NotificationSound>& played = w.desktop.played;
        w.view->bellMode = c.mode;
        w.view->bellSound = c.sound;
        w.host->ptyDidRead("\a");
        EXPECT_EQ(!played.empty(), c.plays) << toString(c.sound);
        if (c.plays)
            EXPECT_EQ(played.front(), c.sound);
        EXPECT_EQ(w.view->isFlashing(), c.flashes);
        if (c.flashes)
            EXPECT_TRUE(spinUntil([&] { return !w.view->isFlashing(); })) << "the flash never faded";
    }
}

// ---- the cursor by focus ----

// A block cursor outside the focused pane is drawn hollow, not as the solid
// block of the terminal with the keyboard.
TEST(SessionTerminalView, BlockCursorIsHollowOutsideTheFocusedPane) {
    ViewInWindow w;
    w.show();
    w.view->setConfiguredCursorStyle(vt::CursorShape::SteadyBlock);
    w.window->activateWindow();
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(spinUntil([&] { return w.window->isActiveWindow(); }, 2000));
    w.host->ptyDidRead("$ ");
    auto cursorCentre = [&] {
        const QImage img = w.view->renderToImage();
        return img.pixelColor(w.view->cellRect(2, 0).center());
    };
    const QColor background = w.view->renderToImage().pixelColor(w.view->cellRect(20, 0).center());
    w.view->setWantsFocus(false);
    EXPECT_EQ(cursorCentre(), background) << "hollow: the cell's middle keeps the background";
    w.view->setWantsFocus(true);
    EXPECT_NE(cursorCentre(), background) << "solid block";
}

TEST(SessionTerminalView, BlinkingCursorOnlyWhileTheFocusedPaneIsInTheActiveWindow) {
    ViewInWindow w;
    w.show();
    w.view->setConfiguredCursorStyle(vt::CursorShape::BlinkBar);
    EXPECT_EQ(w.view->cursorShape(), vt::CursorShape::SteadyBar);
    w.window->activateWindow();
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(spinUntil([&] { return w.window->isActiveWindow(); }));
    EXPECT_EQ(w.view->cursorShape(), vt::CursorShape::SteadyBar) << "pane not focused yet";
    EXPECT_FALSE(w.view->showsFocus()) << "the unfocused form";
    w.view->setWantsFocus(true);
    EXPECT_EQ(w.view->cursorShape(), vt::CursorShape::BlinkBar);
    EXPECT_TRUE(w.view->showsFocus());

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(spinUntil([&] { return !w.window->isActiveWindow(); }));
    EXPECT_EQ(w.view->cursorShape(), vt::CursorShape::SteadyBar);
    EXPECT_FALSE(w.view->showsFocus());
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(spinUntil([&] { return w.window->isActiveWindow(); }));
    EXPECT_EQ(w.view->cursorShape(), vt::CursorShape::BlinkBar);
}

// ---- clipboard ----

TEST(SessionTerminalView, ProgramsMayWriteButNotReadTheClipboard) {
    ViewInWindow w;
    w.show();
    QApplication::clipboard()->setText("before");
    w.host->ptyDidRead("\x1b]52;c;aGVsbG8=\x07"); // "hello"
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    w.host->ptyDidRead("\x1b]52;c;/w==\x07"); // 0xFF: not UTF-8
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    std::string sent;
    w.host->replyInterceptor = [&](std::string_view b) { sent.append(b); };
    w.host->ptyDidRead("\x1b]52;c;?\x07");
    EXPECT_EQ(sent.find("aGVsbG8"), std::string::npos) << "the clipboard leaked to the program";
}

} // namespace
