// The view's capture and replay entries: a screen moved from one view into a
// fresh one, with the emulator's answers kept away from both children.
// The engine comes in before Qt, whose `slots` keyword it uses as a name.
#include "../snapshot/SnapshotTestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

#include "PtyTestSupport.h"
#include "SessionTerminalViewTestSupport.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <csignal>
#include <thread>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik {
namespace {

using snapshot_test::differences;
using test::spinUntil;
using test::ViewInWindow;

vt::TerminalOptions deepScrollback() {
    vt::TerminalOptions options;
    options.scrollback = 20000;
    return options;
}

// The "winch=<rows>,<columns>" lines a child has printed so far.
std::vector<std::string> winchLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = text.find("winch="); at != std::string::npos; at = text.find("winch=", at + 1))
        lines.push_back(text.substr(at, text.find_first_of("\r\n", at) - at));
    return lines;
}

std::string sizeLine(const PtyWindowSize& s) {
    return "winch=" + std::to_string(s.rows) + "," + std::to_string(s.columns);
}

// A view running the child that reports its window size changes; the
// child's output is held so the test reads it exactly as it came.
struct WinchChild {
    ViewInWindow w;
    explicit WinchChild(QSize size = {640, 400}) : w(size) {
        w.show();
        w.host->holdOutput();
        w.host->startProcess(test::ptyTestChild(), {"winch"}, {}, std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return output().find("ready") != std::string::npos; })) << output();
    }
    ~WinchChild() {
        if (w.host->process().running())
            w.endChild();
    }
    std::string output() const { return w.host->heldOutput.value_or(""); }
    std::vector<std::string> sizes() const { return winchLines(output()); }
};

// The two ways a view takes a replayed screen: replayed into it here, or
// replayed on another thread into a blank engine the view then adopts.
enum class Replay { here, onWorker };
const Replay kBothWays[] = {Replay::here, Replay::onWorker};
const char* wayName(Replay way) { return way == Replay::here ? "replayed here" : "replayed on a worker"; }

void replayInto(SessionTerminalHost& to, const ScreenSnapshot& snapshot, Replay way) {
    if (way == Replay::here) {
        to.restoreSnapshot(snapshot);
        return;
    }
    std::unique_ptr<vt::Terminal> engine = to.blankScreenEngine();
    ASSERT_TRUE(engine);
    std::thread worker([&] { replayScreen(*engine, snapshot, [&](std::string_view b) { engine->feed(b); }); });
    worker.join();
    to.adoptRestoredEngine(std::move(engine));
}

ScreenSnapshot moved(SessionTerminalHost& from, SessionTerminalHost& to, int64_t scrollback, std::string title,
                     Replay way = Replay::here) {
    ScreenSnapshot s = from.takeSnapshot(scrollback, std::move(title));
    auto encoded = s.encoded();
    EXPECT_TRUE(encoded.ok()) << encoded.error;
    auto decoded = ScreenSnapshot::decode(encoded.bytes);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    if (decoded.ok()) replayInto(to, *decoded.snapshot, way);
    return s;
}

TEST(SessionTerminalViewMoving, FullScreenProgramMovesWithTheScreenBehindIt) {
    for (Replay way : kBothWays) {
        SCOPED_TRACE(wayName(way));
        test::ViewInWindow a, b;
        a.show();
        b.show();
        a.view->feed("\x1b]2;build\x07$ make\r\n\x1b[1;31merror\x1b[0m: failed\r\n$ top\x1b[?1049h\x1b[H\x1b[2J"
                     "\x1b[7m PID USER \x1b[0m\r\n  1 root\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[>1u");
        std::string stray;
        a.host->replyInterceptor = [&](std::string_view bytes) { stray.append(bytes); };
        int typed = 0;
        b.session.onTerminalInput = [&](std::string_view, const vt::KeyEvent*) { ++typed; };

        ScreenSnapshot s = moved(*a.host, *b.host, 1000, "build", way);
        EXPECT_FALSE(a.host->replyInterceptor) << "the capture leaves no interceptor behind";
        EXPECT_EQ(stray, "") << "the probe's answers went to the capture only";
        EXPECT_EQ(s.title, "build");
        EXPECT_TRUE(s.alternate.has_value());
        EXPECT_EQ(s.modes.cursorVisible, false);
        EXPECT_TRUE(a.view->terminal().alternateScreenActive());

        EXPECT_FALSE(b.host->replyInterceptor);
        EXPECT_EQ(typed, 0) << "the replay provoked input for the child";
        ASSERT_FALSE(b.session.titles.empty());
        EXPECT_EQ(b.session.titles.back(), "build") << "the restored title reaches the session";
        EXPECT_EQ(differences(a.view->terminal(), b.view->terminal()), "");
        a.view->feed("\x1b[?1049l$ ");
        b.view->feed("\x1b[?1049l$ ");
        EXPECT_EQ(differences(a.view->terminal(), b.view->terminal()), "");
    }
}

TEST(SessionTerminalViewMoving, ScrollPositionAndSelectionFollow) {
    for (Replay way : kBothWays) {
        SCOPED_TRACE(wayName(way));
        test::ViewInWindow a, b;
        a.show();
        b.show();
        std::string lines;
        for (int i = 0; i < 200; ++i) lines += "output line " + std::to_string(i) + "\r\n";
        a.view->feed(lines);
        const int top = a.view->terminal().screenTop().value;
        a.view->scrollToLine(vt::AbsoluteLine(top - 30));
        a.view->terminal().setSelection({2, top - 25}, {5, top - 20});

        ScreenSnapshot s = moved(*a.host, *b.host, 10000, "", way);
        ASSERT_TRUE(s.view.has_value());
        EXPECT_EQ(b.view->terminal().displayTop(), a.view->terminal().displayTop());
        ASSERT_TRUE(b.view->hasSelection());
        EXPECT_EQ(b.view->selectedText(), a.view->selectedText());
        EXPECT_EQ(differences(a.view->terminal(), b.view->terminal()), "");
    }
}

TEST(SessionTerminalViewMoving, TenThousandColouredLinesKeepTextCursorAndSelectionInAnotherSize) {
    for (Replay way : kBothWays) {
        SCOPED_TRACE(wayName(way));
        ViewInWindow a({900, 420}, deepScrollback()), b({1000, 560}, deepScrollback());
        a.show();
        b.show();
        std::string lines;
        for (int i = 0; i < 10000; ++i)
            lines += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[1;4" +
                     std::to_string((i / 8) % 8) + "m bold on colour\x1b[0m\r\n";
        lines += "$ typed so far";
        a.view->feed(lines);
        const int top = a.view->terminal().screenTop().value;
        a.view->scrollToLine(vt::AbsoluteLine(top - 4000));
        a.view->terminal().setSelection({3, top - 3990}, {7, top - 3980});
        const std::string selected = a.view->selectedText().toStdString();

        ScreenSnapshot s = moved(*a.host, *b.host, 20000, "", way);
        ASSERT_TRUE(s.view.has_value());
        EXPECT_NE(s.cols, b.view->terminal().cols()) << "the snapshot's grid differs from the receiving view's";

        // The receiving view fits its own size in the end.
        const PtyWindowSize own = b.view->ptyWindowSize();
        const QSize cell = b.view->cellSize();
        EXPECT_EQ(b.view->terminal().cols(), (b.view->width() - b.view->reservedScrollbarWidth()) / cell.width());
        EXPECT_EQ(b.view->terminal().rows(), b.view->height() / cell.height());
        EXPECT_EQ(own.rows, b.view->terminal().rows());
        EXPECT_EQ(b.view->selectedText().toStdString(), selected);
        EXPECT_FALSE(b.host->replyInterceptor);

        // The same screen as the original brought to that size: text, styles,
        // cursor, scroll position and selection.
        a.window->resize(b.window->size());
        a.view->setGeometry(b.view->geometry());
        EXPECT_EQ(differences(a.view->terminal(), b.view->terminal()), "");
        EXPECT_EQ(b.view->terminal().displayTop(), a.view->terminal().displayTop());
        EXPECT_EQ(b.view->terminal().cursor().row, a.view->terminal().cursor().row);
        EXPECT_EQ(b.view->terminal().cursor().col, a.view->terminal().cursor().col);
    }
}

TEST(SessionTerminalViewMoving, WhatTheCaptureRecordsOfTheView) {
    // This engine has no empty selection: a selection covers at least one
    // cell, and a cleared one is none.
    struct Case {
        const char* name;
        bool alternate;
        bool select;
        bool wantView;
        bool wantSelection;
    } cases[] = {
        {"normal screen scrolled back, no selection", false, false, true, false},
        {"normal screen with a selection", false, true, true, true},
        {"alternate screen over a scrolled normal buffer", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewInWindow a;
        a.show();
        std::string lines;
        for (int i = 0; i < 300; ++i) lines += "row " + std::to_string(i) + "\r\n";
        a.view->feed(lines);
        const int top = a.view->terminal().screenTop().value;
        a.view->scrollToLine(vt::AbsoluteLine(top - 100));
        if (c.select) a.view->terminal().setSelection({0, top - 95}, {3, top - 95});
        if (c.alternate) a.view->feed("\x1b[?1049hfull screen");
        ScreenSnapshot s = a.host->takeSnapshot(1000, std::nullopt);
        EXPECT_EQ(s.view.has_value(), c.wantView);
        EXPECT_EQ(s.view && s.view->selection.has_value(), c.wantSelection);
    }
}

TEST(SessionTerminalViewMoving, ReplayKeepsProvokedAnswersFromTheChildAndClearsTheInterceptor) {
    ViewInWindow a, b({500, 300});
    a.show();
    b.show();
    // A title and modes whose restoring sequences the emulator may answer.
    a.view->feed("\x1b]2;t\x07\x1b[?1h\x1b[?2004h\x1b[?1004hprompt$ ");
    int typed = 0;
    b.session.onTerminalInput = [&](std::string_view, const vt::KeyEvent*) { ++typed; };
    std::string leaked;
    b.host->replyInterceptor = [&](std::string_view bytes) { leaked.append(bytes); };
    b.host->restoreSnapshot(a.host->takeSnapshot(1000, "t"));
    EXPECT_FALSE(b.host->replyInterceptor) << "an interceptor set before is not put back";
    EXPECT_EQ(leaked, "");
    EXPECT_EQ(typed, 0);
    EXPECT_FALSE(a.host->replyInterceptor);
}

TEST(SessionTerminalViewMoving, HoldingAndReleasing) {
    ViewInWindow w;
    w.show();
    w.host->releaseHeldOutput(); // not holding: nothing happens
    EXPECT_FALSE(w.host->heldOutput);

    w.host->holdOutput();
    w.host->ptyDidRead("first ");
    w.host->holdOutput(); // a second hold keeps what is held
    w.host->ptyDidRead("second");
    EXPECT_EQ(w.host->heldOutput, "first second");
    EXPECT_EQ(w.screen().find("first"), std::string::npos) << "held, not shown";
    w.host->releaseHeldOutput();
    EXPECT_FALSE(w.host->heldOutput);
    EXPECT_NE(w.screen().find("first second"), std::string::npos);

    const std::string before = w.screen();
    w.host->holdOutput();
    w.host->releaseHeldOutput(); // an empty list: nothing fed, holding ends
    EXPECT_FALSE(w.host->heldOutput);
    EXPECT_EQ(w.screen(), before);
}

TEST(SessionTerminalViewMoving, OutputHeldFromARealChildShowsAfterTheRestoredScreen) {
    ViewInWindow a, b;
    a.show();
    b.show();
    a.view->feed("restored 1\r\nrestored 2\r\n");
    ScreenSnapshot s = a.host->takeSnapshot(1000, std::nullopt);

    b.host->holdOutput();
    b.host->startProcess("/bin/sh", {"-c", "echo live output; sleep 30"}, {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return b.host->heldOutput->find("live output") != std::string::npos; }));
    b.host->restoreSnapshot(s);
    EXPECT_EQ(b.screen().find("live output"), std::string::npos);
    b.host->releaseHeldOutput();
    const std::string screen = b.screen();
    const size_t restored = screen.find("restored 2"), live = screen.find("live output");
    ASSERT_NE(restored, std::string::npos) << screen;
    ASSERT_NE(live, std::string::npos) << screen;
    EXPECT_LT(restored, live) << screen;
    b.endChild();
}

// Output that comes while another thread replays the screen stays held
// and shows after the restored screen once the view adopts it; nothing of
// it reaches the engine being filled.
TEST(SessionTerminalViewMoving, OutputArrivingWhileAWorkerReplaysShowsAfterTheAdoptedScreen) {
    ViewInWindow a, b;
    a.show();
    b.show();
    a.view->feed("restored 1\r\nrestored 2\r\n");
    const ScreenSnapshot s = a.host->takeSnapshot(1000, std::nullopt);

    b.host->holdOutput();
    std::unique_ptr<vt::Terminal> engine = b.host->blankScreenEngine();
    std::atomic<bool> replayed = false;
    std::thread worker([&] {
        replayScreen(*engine, s, [&](std::string_view bytes) { engine->feed(bytes); });
        replayed = true;
    });
    b.host->startProcess("/bin/sh", {"-c", "echo live output; sleep 30"}, {"PATH=/usr/bin:/bin"}, std::nullopt);
    const bool arrived = spinUntil([&] { return b.host->heldOutput->find("live output") != std::string::npos; });
    worker.join();
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(replayed);
    b.host->adoptRestoredEngine(std::move(engine));
    EXPECT_EQ(b.screen().find("live output"), std::string::npos) << "still held until released";
    b.host->releaseHeldOutput();
    const std::string screen = b.screen();
    const size_t restored = screen.find("restored 2"), live = screen.find("live output");
    ASSERT_NE(restored, std::string::npos) << screen;
    ASSERT_NE(live, std::string::npos) << screen;
    EXPECT_LT(restored, live) << screen;
    b.endChild();
}

// A rebuild left for later: what a hidden view does with it, and what
// makes it run (once).
TEST(SessionTerminalViewMoving, ARebuildLeftForLaterRunsOnceWhenTheViewShowsOrIsCaptured) {
    ViewInWindow from;
    from.show();
    from.view->feed("restored line\r\n");
    const ScreenSnapshot snapshot = from.host->takeSnapshot(1000, std::nullopt);

    struct Case {
        const char* name;
        std::function<void(ViewInWindow&)> need; // what needs the screen
    };
    for (const Case& c : std::vector<Case>{
             {"shown", [](ViewInWindow& w) { w.show(); }},
             {"captured", [](ViewInWindow& w) { w.host->takeSnapshot(1000, std::nullopt); }},
         }) {
        SCOPED_TRACE(c.name);
        ViewInWindow to;
        to.host->holdOutput();
        to.host->ptyDidRead("held line");
        int runs = 0;
        to.host->restoreWhenNeeded([&] {
            ++runs;
            to.host->restoreSnapshot(snapshot);
            to.host->releaseHeldOutput();
        });
        test::drainMainQueue();
        EXPECT_EQ(runs, 0) << "hidden: it waits";
        EXPECT_TRUE(to.host->heldOutput);
        c.need(to);
        EXPECT_EQ(runs, 1);
        const std::string screen = to.screen();
        ASSERT_NE(screen.find("held line"), std::string::npos) << screen;
        EXPECT_LT(screen.find("restored line"), screen.find("held line")) << screen;
        to.host->restoreNow();
        c.need(to);
        EXPECT_EQ(runs, 1);
    }

    // A view already on screen does not wait.
    ViewInWindow shown;
    shown.show();
    int runs = 0;
    shown.host->restoreWhenNeeded([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

// A screen that comes after the terminal: whatever waits for it runs once
// the screen is whole, however that ends, and never before.
TEST(SessionTerminalViewMoving, AScreenStillToComeIsWaitedForUntilItIsRebuiltGivenUpOrTheTerminalGoes) {
    ViewInWindow from;
    from.view->feed("restored line\r\n");
    const ScreenSnapshot snapshot = from.host->takeSnapshot(1000, std::nullopt);

    struct Case {
        const char* name;
        std::function<void(ViewInWindow&)> end;
        bool restored; // the replayed line is on screen afterwards
    };
    for (const Case& c : std::vector<Case>{
             {"rebuilt when it comes (a reader waits: at once)",
              [&](ViewInWindow& w) {
                  w.host->restoreWhenNeeded([&w, &snapshot] {
                      w.host->restoreSnapshot(snapshot);
                      w.host->releaseHeldOutput();
                  });
              },
              true},
             {"given up", [](ViewInWindow& w) { w.host->releaseHeldOutput(); }, false},
             {"view gone", [](ViewInWindow& w) { w.window.reset(); }, false},
             {"terminal gone", [](ViewInWindow& w) { w.host.reset(); }, false},
         }) {
        SCOPED_TRACE(c.name);
        ViewInWindow w;
        w.host->holdOutput();
        w.host->screenComesLater();
        w.host->ptyDidRead("held line\r\n");
        std::vector<std::string> seen;
        w.host->whenScreenWhole([&seen, view = QPointer<SessionTerminalView>(w.view), &w] {
            seen.push_back(view ? w.screen() : "(gone)");
        });
        test::drainMainQueue();
        EXPECT_TRUE(seen.empty()) << "ran before the screen came";
        c.end(w);
        test::drainMainQueue();
        ASSERT_EQ(seen.size(), 1u);
        if (!w.window || !w.host) {
            EXPECT_EQ(seen[0], "(gone)");
            continue;
        }
        EXPECT_NE(seen[0].find("held line"), std::string::npos) << seen[0];
        EXPECT_EQ(seen[0].find("restored line") != std::string::npos, c.restored) << seen[0];
        // Once whole, the next one runs at once.
        bool again = false;
        w.host->whenScreenWhole([&] { again = true; });
        EXPECT_TRUE(again);
    }
}

// A view out of sight (a session not on screen) keeps the grid its screen
// was captured in, so its program keeps its size; the view's own size
// counts from when it shows.
TEST(SessionTerminalViewMoving, AViewOutOfSightKeepsTheCapturedGridUntilItShows) {
    for (Replay way : kBothWays) {
        SCOPED_TRACE(wayName(way));
        ViewInWindow a({900, 420});
        a.show();
        a.view->feed("$ typed so far");
        const ScreenSnapshot s = a.host->takeSnapshot(100, "");
        ViewInWindow b({1000, 560}); // never shown yet
        b.host->holdOutput();
        b.host->startProcess(test::ptyTestChild(), {"winch"}, {}, std::nullopt);
        auto held = [&] { return b.host->heldOutput.value_or(""); };
        ASSERT_TRUE(spinUntil([&] { return held().find("ready") != std::string::npos; })) << held();

        replayInto(*b.host, s, way);
        EXPECT_EQ(b.view->terminal().cols(), s.cols);
        EXPECT_EQ(b.view->terminal().rows(), s.rows);
        // Out of sight the child hears of no size but the captured grid;
        // this one, set from outside, marks where the view shows.
        const PtyWindowSize marker{7, 33, 0, 0};
        ASSERT_EQ(ioctl(b.host->process().childfd(), TIOCSWINSZ, &marker), 0);
        ASSERT_TRUE(spinUntil([&] { return held().find("winch=7,33") != std::string::npos; })) << held();
        b.show();
        ASSERT_TRUE(spinUntil([&] { return winchLines(held()).back() != "winch=7,33"; })) << held();
        const std::vector<std::string> sizes = winchLines(held());
        const auto shows = std::find(sizes.begin(), sizes.end(), "winch=7,33");
        const std::string captured = "winch=" + std::to_string(s.rows) + "," + std::to_string(s.cols);
        for (auto size = sizes.begin(); size != shows; ++size)
            EXPECT_EQ(*size, captured);
        // The child reads the size when it reports a signal: one still
        // pending from the replay when the marker is set reads as the marker.
        const auto afterMarker = std::find(sizes.rbegin(), sizes.rend(), "winch=7,33").base();
        for (auto size = shows; size != afterMarker; ++size)
            EXPECT_EQ(*size, "winch=7,33");
        EXPECT_EQ(std::vector<std::string>(afterMarker, sizes.end()),
                  std::vector<std::string>{sizeLine(b.view->ptyWindowSize())});
        EXPECT_EQ(b.view->terminal().rows(), b.view->height() / b.view->cellSize().height());
        b.endChild();
    }
}

// A terminal whose input a live update hands over sends what was promised
// after a typed text (the Return an agent's text waits for) before it does,
// never what was withdrawn, takes no typed input after it and says where
// its input went; one whose program ended says that instead.
TEST(SessionTerminalViewMoving, HandingTheInputOverSendsThePromisedInputFirstAndTakesNoMore) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("typed").toStdString();
    ViewInWindow w;
    w.show();
    w.host->startProcess("/bin/sh", {"-c", "stty raw -echo; head -c 5 > '" + file + "'; exec sleep 600"},
                         {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(file); }));
    EXPECT_EQ(w.host->inputState(), SessionTerminal::InputState::taken);
    w.host->sendAsTyped("exit");
    Scheduler::Ticket promised = w.host->promiseInput([&] { w.host->sendAsTyped("\r"); });
    int withdrawnRan = 0;
    w.host->promiseInput([&] { ++withdrawnRan; }); // the ticket goes at once
    const std::string rest = w.host->handOverInput();
    EXPECT_EQ(withdrawnRan, 0);
    EXPECT_EQ(w.host->inputState(), SessionTerminal::InputState::movedAway);
    w.host->sendAsTyped("lost");
    // What did not reach the program yet is written by whoever takes the
    // input over (here, as an answer, which still goes).
    w.host->process().sendReply(rest);
    ASSERT_TRUE(spinUntil([&] { return test::readFile(file).size() >= 5; }));
    EXPECT_EQ(test::readFile(file), "exit\r");
    w.endChild();

    ViewInWindow ended;
    ended.show();
    ended.host->startProcess("/bin/sh", {"-c", "exit 0"}, {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return ended.session.exits == 1; }));
    EXPECT_EQ(ended.host->inputState(), SessionTerminal::InputState::ended);
}

TEST(SessionTerminalViewMoving, NudgeReachesTheChildAsTwoSizeChanges) {
    WinchChild child;
    const PtyWindowSize size = child.w.view->ptyWindowSize();
    PtyWindowSize smaller = size;
    smaller.rows = std::uint16_t(size.rows - 1);
    child.w.host->nudgeRedraw();
    ASSERT_TRUE(spinUntil([&] { return child.sizes().size() >= 2; })) << child.output();
    EXPECT_EQ(child.sizes(), (std::vector<std::string>{sizeLine(smaller), sizeLine(size)}));
}

TEST(SessionTerminalViewMoving, NudgeChangesNothingForOneRowOrAProcessThatStopped) {
    {
        SCOPED_TRACE("one row");
        WinchChild child({640, 20});
        ASSERT_EQ(child.w.view->ptyWindowSize().rows, 1);
        child.w.host->nudgeRedraw();
        bool restoreDue = false;
        QTimer::singleShot(SessionTerminalHost::nudgeRestoreDelay, [&] { restoreDue = true; });
        // A real resize afterwards is the first change the child hears of.
        child.w.view->resize(640, 200);
        ASSERT_TRUE(spinUntil([&] { return restoreDue && !child.sizes().empty(); })) << child.output();
        const std::string resized = sizeLine(child.w.view->ptyWindowSize());
        // A second resize as the marker: whatever else the child heard of
        // before it comes first.
        child.w.view->resize(640, 300);
        ASSERT_TRUE(spinUntil([&] { return child.sizes().size() >= 2; })) << child.output();
        const std::string marker = sizeLine(child.w.view->ptyWindowSize());
        EXPECT_NE(marker, resized);
        EXPECT_EQ(child.sizes(), (std::vector<std::string>{resized, marker}));
    }
    {
        SCOPED_TRACE("process detached: it no longer runs here");
        WinchChild child;
        auto detached = child.w.host->process().detach(false);
        ASSERT_TRUE(detached.has_value());
        child.w.host->nudgeRedraw();
        const PtyWindowSize marker{7, 33, 0, 0};
        ASSERT_EQ(ioctl(detached->fd, TIOCSWINSZ, &marker), 0);
        std::string out;
        char buffer[256];
        while (out.find("winch=7,33") == std::string::npos) {
            ssize_t n = read(detached->fd, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            out.append(buffer, size_t(n));
        }
        EXPECT_EQ(winchLines(out), std::vector<std::string>{"winch=7,33"}) << out;
        kill(detached->pid, SIGKILL);
        waitpid(detached->pid, nullptr, 0);
        close(detached->fd);
    }
}

TEST(SessionTerminalViewMoving, NoRestoringSizeChangeWhenTheProcessStopsWithinTheDelay) {
    WinchChild child;
    const PtyWindowSize size = child.w.view->ptyWindowSize();
    child.w.host->nudgeRedraw();
    bool restoreDue = false;
    QTimer::singleShot(SessionTerminalHost::nudgeRestoreDelay, [&] { restoreDue = true; });
    auto detached = child.w.host->process().detach(false);
    ASSERT_TRUE(detached.has_value());
    // Past the delay: the restoring step, due before this timer, has run
    // (and done nothing).
    ASSERT_TRUE(spinUntil([&] { return restoreDue; }));
    const PtyWindowSize marker{9, 44, 0, 0};
    ASSERT_EQ(ioctl(detached->fd, TIOCSWINSZ, &marker), 0);
    std::string out = child.output();
    char buffer[256];
    while (out.find("winch=9,44") == std::string::npos) {
        ssize_t n = read(detached->fd, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        out.append(buffer, size_t(n));
    }
    PtyWindowSize smaller = size;
    smaller.rows = std::uint16_t(size.rows - 1);
    EXPECT_EQ(winchLines(out), (std::vector<std::string>{sizeLine(smaller), "winch=9,44"})) << out;
    kill(detached->pid, SIGKILL);
    waitpid(detached->pid, nullptr, 0);
    close(detached->fd);
}

// A shown view with a few thousand coloured lines and a selection, scrolled
// back a little.
void fillForLending(ViewInWindow& w) {
    w.show();
    std::string text;
    for (int i = 1; i <= 3000; ++i)
        text += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[0m plain\r\n";
    w.view->feed(text + "$ ");
}

// Its engine lent out and captured on a worker, the view shows its screen
// meanwhile; output read, a note, a release and a scrollback clear asked
// meanwhile wait for the engine and follow it, in order, once it is back.
TEST(SessionTerminalViewMoving, ALentEngineIsCapturedElsewhereAndWhatCameMeanwhileFollowsItInOrder) {
    ViewInWindow a({640, 400}, deepScrollback());
    fillForLending(a);
    const ScreenSnapshot expected = a.host->takeSnapshot(20000, "t");
    const std::string screenBefore = a.screen();

    std::unique_ptr<vt::Terminal> lent = a.host->lendEngine();
    ASSERT_TRUE(lent);
    EXPECT_FALSE(a.host->lendEngine()) << "one engine, lent once";
    EXPECT_EQ(a.screen(), screenBefore) << "the stand-in shows the same screen";
    bool whole = false;
    a.host->whenScreenWhole([&] { whole = true; });
    EXPECT_FALSE(whole) << "a read that can wait waits for the engine";
    a.host->ptyDidRead("after 1\r\n");
    a.host->showNote("a note");
    a.host->ptyDidRead("after 2\r\n");
    a.host->releaseHeldOutput();
    EXPECT_EQ(a.screen(), screenBefore) << "nothing shows on the stand-in";

    ScreenSnapshot captured;
    std::thread worker([&] { captured = captureEngine(*lent, 20000, "t"); });
    worker.join();
    EXPECT_EQ(captured, expected) << "the capture elsewhere is the one made here";

    EXPECT_FALSE(a.host->returnEngine(std::move(lent))) << "taken back";
    EXPECT_TRUE(whole);
    EXPECT_FALSE(a.host->heldOutput.has_value()) << "the release asked meanwhile went ahead";
    const std::string text = a.host->bufferText();
    const std::size_t first = text.find("line 1 "), last = text.find("line 3000 "), after1 = text.find("after 1"),
                      note = text.find("a note"), after2 = text.find("after 2");
    ASSERT_NE(first, std::string::npos) << "the scrollback is back";
    EXPECT_LT(first, last);
    EXPECT_LT(last, after1);
    EXPECT_LT(after1, note);
    EXPECT_LT(note, after2);
    EXPECT_NE(after2, std::string::npos);

    // A clear asked while lent lands after what was held before it.
    lent = a.host->lendEngine();
    ASSERT_TRUE(lent);
    a.host->ptyDidRead("before the clear\r\n");
    a.host->clearScrollback();
    EXPECT_FALSE(a.host->returnEngine(std::move(lent)));
    const std::string cleared = a.host->bufferText();
    EXPECT_EQ(cleared.find("line 1 "), std::string::npos) << "the scrollback was cleared";
    EXPECT_NE(cleared.find("before the clear"), std::string::npos);
}

// A screen restored while the engine is lent wins: the engine given back
// is not taken. A view gone meanwhile takes nothing either.
TEST(SessionTerminalViewMoving, AnEngineComingBackAfterItsScreenWasReplacedOrItsViewWentIsNotTaken) {
    ViewInWindow a({640, 400}, deepScrollback()), b({640, 400}, deepScrollback());
    fillForLending(a);
    b.show();
    b.view->feed("taken back\r\n");
    std::unique_ptr<vt::Terminal> lent = a.host->lendEngine();
    ASSERT_TRUE(lent);
    a.host->restoreSnapshot(b.host->takeSnapshot(1000, std::nullopt));
    a.host->releaseHeldOutput();
    EXPECT_TRUE(a.host->returnEngine(std::move(lent))) << "given back to the caller";
    EXPECT_NE(a.host->bufferText().find("taken back"), std::string::npos);
    EXPECT_EQ(a.host->bufferText().find("line 1 "), std::string::npos);

    lent = b.host->lendEngine();
    ASSERT_TRUE(lent);
    delete b.view; // the session closed
    EXPECT_TRUE(b.host->returnEngine(std::move(lent)));
}

// A long held backlog is shown a slice a turn: output read and a note
// shown meanwhile follow it, a clear asked meanwhile lands after it, and a
// read that waits for the screen waits for the last of it.
TEST(SessionTerminalViewMoving, ALongHeldBacklogShowsOverSeveralTurnsWithWhatCameMeanwhileAfterIt) {
    ViewInWindow a({640, 400}, deepScrollback());
    a.show();
    a.host->holdOutput();
    std::string backlog;
    for (int i = 1; i <= 120000; ++i)
        backlog += "held " + std::to_string(i) + "\r\n";
    ASSERT_GT(backlog.size(), 2 * SessionTerminalHost::heldSliceBytes);
    a.host->ptyDidRead(backlog);
    a.host->releaseHeldOutput();
    ASSERT_TRUE(a.host->heldOutput.has_value()) << "not all of it in one turn";
    bool whole = false;
    a.host->whenScreenWhole([&] { whole = true; });
    EXPECT_FALSE(whole);
    a.host->ptyDidRead("after the backlog\r\n");
    a.host->showNote("a note");
    a.host->clearScrollback();
    a.host->ptyDidRead("after the clear\r\n");
    // Lent out for a capture while the backlog shows: the rest of it shows
    // once the engine is back.
    std::unique_ptr<vt::Terminal> lent = a.host->lendEngine();
    ASSERT_TRUE(lent);
    EXPECT_FALSE(a.host->returnEngine(std::move(lent)));
    ASSERT_TRUE(spinUntil([&] { return whole; }));
    EXPECT_FALSE(a.host->heldOutput.has_value());
    const std::string text = a.host->bufferText();
    EXPECT_EQ(text.find("held 100000\n"), std::string::npos) << "the clear came after the backlog";
    const std::size_t last = text.find("held 120000"), after = text.find("after the backlog"),
                      note = text.find("a note"), cleared = text.find("after the clear");
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(last, after);
    EXPECT_LT(after, note);
    EXPECT_LT(note, cleared);
    EXPECT_NE(cleared, std::string::npos);
}

}  // namespace
}  // namespace zorvik
