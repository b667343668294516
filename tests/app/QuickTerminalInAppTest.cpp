// The quick terminal in the running application with real shells: the
// follow button, the agent banner, the clear and header buttons, and the
// scratch shell kept across closing and opening.
#include "InAppFixture.h"
#include "app/TerminalViewScrolling.h"
#include "status/ForegroundCommand.h"
#include "models/SessionStore.h"
#include "models/QuickTerminals.h"
#include "models/StoreAssembly.h"
#include "platform/ProcessTable.h"
#include "terminalview/TerminalView.h"
#include "ui/quick/QuickTerminalView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

constexpr int shellCeilingMs = 20000; // the shell probes run on the store's 2-second tick

// Runs the event loop for `ms`: for a dwell, never as a bound.
void dwell(int ms) {
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    test::spinUntil([&] { return done; });
}

struct QuickTerminalInApp : test::InAppFixture {
    QuickTerminalView& panel() { return *content().quickTerminalView(); }
    QToolButton& follow() { return *panel().followButton(); }

    // The focused session's quick terminal, open, with its shell started.
    Session& openQuick() {
        app.storeParts().quickTerminals().toggle();
        Session* quick = app.storeParts().quickTerminals().current();
        EXPECT_NE(quick, nullptr);
        EXPECT_TRUE(test::spinUntil([&] { return quick->terminal().shellPid() > 0; }, shellCeilingMs));
        return *quick;
    }
    static void type(Session& s, const std::string& line) { s.terminal().sendAsTyped(line); }
    void shot(const char* name) {
        save(app.window(), name);
    }
};

TEST_F(QuickTerminalInApp, TheFollowButtonShowsOnlyWhileTheScratchShellWaitsAtItsPrompt) {
    ASSERT_TRUE(shown());
    Session& a = *app.store().sessions()[0];
    const fs::path proj = home.path() / "proj";
    fs::create_directories(proj);
    ASSERT_TRUE(test::spinUntil([&] { return a.terminal().shellPid() > 0; }, shellCeilingMs));
    Session& quick = openQuick();
    ASSERT_EQ(quick.cwd(), a.cwd());

    // Same folder: nothing to offer.
    dwell(1200);
    EXPECT_FALSE(follow().isVisible());

    // The session moves on: the button offers its folder.
    type(a, "cd proj\n");
    ASSERT_TRUE(test::spinUntil([&] { return a.cwd() == proj.string(); }, shellCeilingMs)) << a.cwd();
    ASSERT_TRUE(test::spinUntil([&] { return follow().isVisible(); }, shellCeilingMs));
    EXPECT_EQ(follow().text(), "proj");
    EXPECT_EQ(follow().toolTip().toStdString(), "cd to " + a.displayTitle());
    shot("quick-terminal-follow.png");

    // A program runs in the scratch shell: a typed cd would reach it.
    type(quick, "sleep 30\n");
    ASSERT_TRUE(test::spinUntil([&] { return !follow().isVisible(); }, shellCeilingMs));
    // ^C reaches the program once it runs in the foreground; typed while the
    // shell's child has not yet become `sleep`, it would reach the shell.
    ASSERT_TRUE(test::spinUntil(
        [&] { return ForegroundCommand::of(quick.terminal().shellPid()) == std::optional<std::string>("sleep 30"); },
        shellCeilingMs));
    type(quick, "\x03");
    ASSERT_TRUE(test::spinUntil([&] { return follow().isVisible(); }, shellCeilingMs));

    // Without a focused session there is nothing to follow.
    app.store().setFocusedSessionID(std::nullopt);
    panel().setTerminal(&quick, nullptr);
    EXPECT_FALSE(follow().isVisible());
    app.store().setFocusedSessionID(a.id());
    ASSERT_TRUE(test::spinUntil([&] { return follow().isVisible(); }, shellCeilingMs));

    // A click moves the shell, and the button goes.
    follow().click();
    ASSERT_TRUE(test::spinUntil([&] { return quick.cwd() == proj.string(); }, shellCeilingMs)) << quick.cwd();
    EXPECT_FALSE(follow().isVisible());
    EXPECT_EQ(panel().shownDirectory(), "~/proj");
}

// Opened right after a `cd`, before the session's next prompt has told of
// the new folder (a program runs on and no prompt comes), the scratch
// shell starts where the session's shell is now.
TEST_F(QuickTerminalInApp, TheScratchShellStartsInTheFolderTheSessionJustMovedTo) {
    ASSERT_TRUE(shown());
    Session& a = *app.store().sessions()[0];
    const fs::path proj = home.path() / "moved here";
    fs::create_directories(proj);
    ASSERT_TRUE(test::spinUntil([&] { return a.terminal().shellPid() > 0; }, shellCeilingMs));
    const std::string before = a.cwd();
    ASSERT_NE(before, proj.string());
    type(a, "cd 'moved here'; sleep 30\n");
    ASSERT_TRUE(test::spinUntil(
        [&] { return ProcessTable::workingDirectory(a.terminal().shellPid()) == proj.string(); }, shellCeilingMs));
    // The session's own record of its folder lags here (no prompt has told
    // of the move; its probe of the shell runs every two seconds).

    Session& quick = openQuick();
    EXPECT_EQ(quick.cwd(), proj.string());
    EXPECT_EQ(a.cwd(), proj.string());
    EXPECT_TRUE(test::spinUntil(
        [&] { return ProcessTable::workingDirectory(quick.terminal().shellPid()) == proj.string(); }, shellCeilingMs));
    type(a, "\x03");
}

TEST_F(QuickTerminalInApp, AnAgentInTheScratchShellBringsTheBannerUntilItEndsOrBecomesASession) {
    ASSERT_TRUE(shown());
    // A stand-in agent: the program name is what counts; it waits for a line.
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "claude");
        script << "#!/usr/bin/env python3\nimport sys\nprint('fake agent ready', flush=True)\nsys.stdin.readline()\n";
    }
    fs::permissions(bin / "claude", fs::perms::owner_all);
    Session& quick = openQuick();
    QWidget& banner = *panel().banner();
    const std::string run = (bin / "claude").string() + "\n";

    type(quick, run);
    ASSERT_TRUE(printed(quick, "fake agent ready"));
    ASSERT_TRUE(test::spinUntil([&] { return banner.isVisible(); }, shellCeilingMs));
    EXPECT_FALSE(follow().isVisible());
    shot("quick-terminal-banner.png");
    type(quick, "\n"); // the agent ends
    ASSERT_TRUE(test::spinUntil([&] { return !banner.isVisible(); }, shellCeilingMs));

    type(quick, run);
    ASSERT_TRUE(test::spinUntil([&] { return banner.isVisible(); }, shellCeilingMs));
    const std::string id = quick.id();
    panel().promoteButton()->click();
    ASSERT_EQ(app.store().sessions().size(), 2u);
    EXPECT_EQ(app.store().sessions()[1]->id(), id);
    EXPECT_EQ(app.store().window().toast(), "Now a session \u2014 start the agent in a new session for status");
    EXPECT_FALSE(app.storeParts().quickTerminals().isOpen());
    EXPECT_TRUE(test::spinUntil([&] { return sidebar().row(id) != nullptr; }));
}

TEST_F(QuickTerminalInApp, ClearEmptiesOnlyTheQuickTerminalAndAHeaderClickGivesItTheKeyboard) {
    ASSERT_TRUE(shown());
    Session& a = *app.store().sessions()[0];
    Session& quick = openQuick();
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    TerminalViewScrolling::viewOf(a)->feed(lines);
    TerminalViewScrolling::viewOf(quick)->feed(lines);
    ASSERT_TRUE(app.actions().sessionTerminalView(a)->canScroll());
    ASSERT_TRUE(app.actions().sessionTerminalView(quick)->canScroll());
    panel().clearButton()->click();
    EXPECT_FALSE(app.actions().sessionTerminalView(quick)->canScroll());
    EXPECT_TRUE(app.actions().sessionTerminalView(a)->canScroll());

    // The session's pane takes the keyboard; a click on the header takes it back.
    QWidget* own = app.actions().terminalWidget(a);
    QWidget* scratch = app.actions().terminalWidget(quick);
    app.store().window().setQuickTerminalFocused(false);
    own->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return own->hasFocus(); }));
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(60, 8), panel().header()->mapToGlobal(QPointF(60, 8)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel().header(), &click);
    EXPECT_TRUE(app.store().window().quickTerminalFocused());
    EXPECT_TRUE(test::spinUntil([&] { return scratch->hasFocus(); }));
}

} // namespace
} // namespace zorvik
