// The quick terminal as a new user meets it: opened with its key, a command
// run, closed with the header's ×, opened again.
#include "PointerSupport.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/QuickTerminals.h"
#include "models/StoreAssembly.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/quick/QuickTerminalPull.h"
#include "ui/quick/QuickTerminalView.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using test::pointerTo;
using test::PointerInApp;
using test::xdotool;

// An upper bound in milliseconds on the wait for the shell process, not a delay: the wait ends as
// soon as there is a pid.
constexpr int shellCeilingMs = 20000;

// Notes the session, its shell's pid and the terminal widget at the first opening, then compares
// all three after closing and reopening; a restarted shell or a rebuilt view would differ in one
// of them.
TEST_F(PointerInApp, TheQuickTerminalKeepsItsShellAcrossClosingAndOpening) {
    app.window().resize(1100, 700);
    ASSERT_TRUE(shown());
    QuickTerminalPull& pull = *content().quickTerminalPull();
    QuickTerminalView& panel = *content().quickTerminalView();
    // The pull shows while the panel is closed, so it marks the starting state here and the closed
    // state again after the click on ×.
    ASSERT_TRUE(test::spinUntil([&] { return pull.isVisible(); }));
    save(app.window(), "quick-terminal-closed.png");
    ASSERT_TRUE(pointerTo(app.window().mapToGlobal(QPoint(app.window().width() / 2, 200))));
    app.window().activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return app.window().isActiveWindow(); }));

    ASSERT_TRUE(xdotool({"key", "ctrl+grave"}));
    ASSERT_TRUE(test::spinUntil([&] { return panel.isVisible(); }));
    Session* quick = app.storeParts().quickTerminals().current();
    ASSERT_NE(quick, nullptr);
    QWidget* scratch = panel.terminal();
    // Typing may start only once the scratch terminal has the focus, or the command would go to
    // another widget.
    ASSERT_TRUE(test::spinUntil([&] { return scratch->hasFocus(); }));
    ASSERT_TRUE(test::spinUntil([&] { return quick->terminal().shellPid() > 0; }, shellCeilingMs));
    const pid_t shell = quick->terminal().shellPid();
    // The shell does the sum: the typed line holds $((6*7)), so scratch-42 can only come from the
    // command's output, not from the echoed command line.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "echo scratch-$((6*7))"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(printed(*quick, "scratch-42"));

    // The header's × closes it; the shell keeps running.
    QToolButton& close = *panel.closeButton();
    ASSERT_TRUE(pointerTo(close.mapToGlobal(close.rect().center())));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(test::spinUntil([&] { return !panel.isVisible() && pull.isVisible(); }));
    EXPECT_EQ(quick->terminal().shellPid(), shell);

    // Opened again: the same shell, its output still there.
    ASSERT_TRUE(pointerTo(app.window().mapToGlobal(QPoint(app.window().width() / 2, 200))));
    ASSERT_TRUE(xdotool({"key", "ctrl+grave"}));
    ASSERT_TRUE(test::spinUntil([&] { return panel.isVisible(); }));
    EXPECT_EQ(app.storeParts().quickTerminals().current(), quick);
    EXPECT_EQ(quick->terminal().shellPid(), shell);
    // Nothing was typed since the reopening, so this text is left from the first time.
    EXPECT_TRUE(printed(*quick, "scratch-42"));
    EXPECT_EQ(panel.terminal(), scratch);
}

} // namespace
} // namespace zorvik
