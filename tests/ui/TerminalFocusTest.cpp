/*
 * Checks which widget ends up with the keyboard, and which cursor the terminal shows, after
 * applyTerminalFocus is told whether a pane is focused. The fixture puts a text field and a
 * terminal view in one window; each test calls the function, turns the event loop with
 * drainMainQueue and then reads focusWidget(). The turn matters because the keyboard moves in a
 * later pass, not during the call.
 */
#include "terminal/SessionTerminalView.h"
#include "ui/kit/TerminalFocus.h"

#include "EventLoop.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

struct TerminalFocusTest : ::testing::Test {
    QWidget window;
    // Parented to the window, as the view is, so the window deletes both.
    QLineEdit* field = new QLineEdit(&window);
    SessionTerminalView* view = new SessionTerminalView(std::nullopt, vt::TerminalOptions{}, &window);

    TerminalFocusTest() {
        auto* box = new QVBoxLayout(&window);
        box->addWidget(field);
        box->addWidget(view, 1);
        window.resize(600, 400);
        window.show();
        view->setConfiguredCursorStyle(vt::CursorShape::BlinkBar);
        window.activateWindow();
        drainMainQueue();
    }
};

TEST_F(TerminalFocusTest, TheFocusedPaneTakesTheKeyboardOnTheNextTurn) {
    window.setFocus();
    applyTerminalFocus(view, true);
    EXPECT_TRUE(view->wantsFocus());
    EXPECT_NE(window.focusWidget(), view); // not before the event loop turns
    drainMainQueue();
    EXPECT_EQ(window.focusWidget(), view);
}

TEST_F(TerminalFocusTest, ATextFieldBeingEditedKeepsTheKeyboard) {
    field->setFocus();
    drainMainQueue();
    applyTerminalFocus(view, true);
    drainMainQueue();
    EXPECT_EQ(window.focusWidget(), field);

    // A read-only field is not being edited.
    field->setReadOnly(true);
    applyTerminalFocus(view, true);
    drainMainQueue();
    EXPECT_EQ(window.focusWidget(), view);
}

TEST_F(TerminalFocusTest, AnUnfocusedPaneShowsTheSteadyCursorAndLeavesTheKeyboard) {
    applyTerminalFocus(view, false);
    drainMainQueue();
    EXPECT_FALSE(view->wantsFocus());
    EXPECT_NE(window.focusWidget(), view);
    EXPECT_EQ(view->cursorShape(), vt::CursorShape::SteadyBar);

    applyTerminalFocus(view, true);
    drainMainQueue();
    // The platform may refuse to activate the window, so blinking is expected only where it did.
    if (window.isActiveWindow())
        EXPECT_EQ(view->cursorShape(), vt::CursorShape::BlinkBar);
}

} // namespace
} // namespace zorvik::test
