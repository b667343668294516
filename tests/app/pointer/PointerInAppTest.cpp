// The hover card and the session overview in the running application on
// the X server, driven with xdotool where a person would use the pointer
// and the keyboard.
#include "PointerSupport.h"
#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SheetPresenter.h"
#include "ui/kit/HoverPreview.h"
#include "ui/sidebar/HoverPreviewOverlay.h"
#include "ui/overlays/MissionControl.h"
#include "ui/overlays/MissionTile.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SidebarView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

using test::dwell;
using test::pointerTo;
using test::PointerInApp;
using test::xdotool;

// Takes one hover card through its life: withheld on the focused row, opened on another, hidden
// when the pointer leaves, then opened by id so that a click can be aimed through it. Three
// sessions keep the phases apart: a holds the focus, b is hovered, and c gets the card for the
// click.
TEST_F(PointerInApp, ThePointerRestingOnARowOpensTheCardAndClicksPassThroughIt) {
    app.window().resize(1100, 640);
    Session& a = *app.store().sessions()[0];
    Session& b = *app.storeParts().lifecycle().spawn();
    Session& c = *app.storeParts().lifecycle().spawn();
    app.store().focus(a.id());
    ASSERT_TRUE(shown());
    // Records the session id at each change signal, so a card that opened and closed again within
    // the dwell would still be caught, which a look at the end alone would miss.
    std::vector<std::optional<std::string>> opened;
    QObject::connect(&preview(), &HoverPreview::changed, [&] { opened.push_back(preview().sessionID()); });

    // The focused row never opens a card.
    ASSERT_TRUE(pointerTo(rowCentre(a.id())));
    // The row must have registered the pointer first; otherwise the missing card could just mean
    // that the hover had not arrived yet.
    ASSERT_TRUE(test::spinUntil([&] { return sidebar().row(a.id())->isHovering(); }));
    // An absence can't be waited for, so a fixed time is spent here; it has to outlast the card's
    // opening delay for the two checks below to mean anything.
    dwell(700);
    EXPECT_FALSE(overlay().cardFrame());
    EXPECT_TRUE(opened.empty());

    // Resting on an unfocused row: its card, beside it.
    ASSERT_TRUE(pointerTo(rowCentre(b.id())));
    ASSERT_TRUE(test::spinUntil([&] { return overlay().cardFrame().has_value(); }));
    EXPECT_EQ(preview().sessionID(), b.id());
    // The gap is 8 pixels from the row's right edge: a row ending at 240 puts the card's left edge
    // at 248.
    EXPECT_EQ(overlay().cardFrame()->left(), overlay().rowFrame(b.id())->right() + 8);
    save(app.window(), "hover-card-pointer.png");

    // Moving away hides it.
    const QPoint away = app.window().mapToGlobal(QPoint(app.window().width() - 20, app.window().height() - 60));
    // With the window at 1100 by 640 this is the point (1080, 580), still inside the window, so it
    // is leaving the row that hides the card, not leaving the application.
    ASSERT_TRUE(pointerTo(away));
    ASSERT_TRUE(test::spinUntil([&] { return !preview().sessionID(); }));
    EXPECT_FALSE(overlay().isVisible());

    // A click inside the card reaches the terminal below it.
    preview().setSessionID(c.id());
    // The card was asked for by id with the pointer elsewhere, and it is expected at once, without
    // spinning the event loop.
    ASSERT_TRUE(overlay().cardFrame());
    const QPoint inCard = overlay().mapToGlobal(overlay().cardFrame()->center().toPoint());
    // Qt's own hit test names the receiver in advance; the real click below must then arrive at
    // this same widget.
    QWidget* below = QApplication::widgetAt(inCard);
    ASSERT_NE(below, nullptr);
    EXPECT_NE(below, &overlay());
    EXPECT_TRUE(content().paneColumn()->isAncestorOf(below));
    QWidget* pressed = nullptr;
    // Installed on the application, the filter sees events before their receivers do. Qt also
    // hands a press to the window object, hence the widget test, and may offer an ignored press to
    // parent widgets, so only the first widget is kept.
    struct Recorder : QObject {
        QWidget*& into;
        explicit Recorder(QWidget*& w) : into(w) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress && o->isWidgetType() && !into)
                into = static_cast<QWidget*>(o);
            // False lets the event travel on, so recording the press does not change where it
            // goes.
            return false;
        }
    } recorder(pressed);
    qApp->installEventFilter(&recorder);
    ASSERT_TRUE(pointerTo(inCard));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(test::spinUntil([&] { return pressed != nullptr; }));
    qApp->removeEventFilter(&recorder);
    EXPECT_EQ(pressed, below);
}

// With no window manager, a sheet closed from the keyboard gives the
// keyboard back to the terminal that had it, so the next shortcut works at
// once, whether it closed with Escape or with a choice. The pointer rests
// outside every window, where it could not steer the keyboard itself.
TEST_F(PointerInApp, ClosingASheetGivesTheKeyboardBackToTheTerminal) {
    // A fixed place and size leave the screen's bottom right corner free for the pointer. The
    // window ends at (939, 639); on a 1280 by 1024 screen the pointer goes to (1275, 1019). A
    // screen too small for this stops the test at the frame check below.
    app.window().setGeometry(40, 40, 900, 600);
    Session& first = *app.store().sessions()[0];
    Session& second = *app.storeParts().lifecycle().spawn();
    app.store().focus(first.id());
    ASSERT_TRUE(shown());
    app.window().activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return app.window().isActiveWindow(); }));
    const QRect screen = app.window().screen()->geometry();
    const QPoint outside(screen.right() - 4, screen.bottom() - 4);
    ASSERT_FALSE(app.window().frameGeometry().contains(outside));
    ASSERT_TRUE(pointerTo(outside));
    // Both halves are needed: the main window is active, and the focus inside it is on this
    // session's terminal. The session is a parameter because the second step ends on another
    // terminal.
    auto terminalHasKeyboard = [&](Session& s) {
        return app.window().isActiveWindow() && QApplication::focusWidget() == app.actions().terminalWidget(s);
    };
    ASSERT_TRUE(test::spinUntil([&] { return terminalHasKeyboard(first); }));

    // Pairs the closing key with the session that must have the keyboard afterwards. The order
    // matters: Escape leaves the first session focused, which is where the Return step starts
    // from.
    struct Step {
        const char* closeWith;
        Session& then;
    } steps[] = {{"Escape", first}, {"Return", second}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.closeWith);
        ASSERT_TRUE(xdotool({"key", "ctrl+shift+k"})) << "the quick switcher's key";
        ASSERT_TRUE(test::spinUntil([&] { return app.window().sheets().shownOverlay() == Overlay::switcher; }));
        QDialog* sheet = app.window().sheets().shown();
        // Being shown is not enough: keys pressed before the sheet is the active window would go
        // elsewhere.
        ASSERT_TRUE(test::spinUntil([&] { return sheet->isActiveWindow(); }));
        // Compared by address, so Down is pressed only in the step that is to choose the other
        // session.
        if (&step.then == &second)
            ASSERT_TRUE(xdotool({"key", "Down"})) << "the second session, in sidebar order";
        ASSERT_TRUE(xdotool({"key", step.closeWith}));
        ASSERT_TRUE(test::spinUntil([&] { return app.window().sheets().shown() == nullptr; }));
        EXPECT_TRUE(test::spinUntil([&] { return terminalHasKeyboard(step.then); }))
            << "active window: " << (QApplication::activeWindow() ? "ours" : "none");
    }
    // Pressed once more after the Return step, this shows that the shortcut also works from the
    // terminal that was just jumped to.
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+k"}));
    EXPECT_TRUE(test::spinUntil([&] { return app.window().sheets().shownOverlay() == Overlay::switcher; }));
}

// Opens the overview three times and closes it in a different way each time. The store's open flag
// and the sheet on screen are waited for separately, as one may change before the other.
TEST_F(PointerInApp, TheOverviewAnswersTheShortcutAClickAndEscape) {
    app.window().resize(1200, 760);
    Session& first = *app.store().sessions()[0];
    Session& second = *app.storeParts().lifecycle().spawn();
    app.storeParts().lifecycle().spawn();
    app.store().focus(first.id());
    ASSERT_TRUE(shown());
    ASSERT_TRUE(pointerTo(app.window().mapToGlobal(app.window().rect().center())));
    app.window().activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return app.window().isActiveWindow(); }));

    // The menu's shortcut opens it.
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+Return"}));
    ASSERT_TRUE(test::spinUntil([&] { return app.window().sheets().shownOverlay() == Overlay::grid; }));
    auto* grid = qobject_cast<MissionControl*>(app.window().sheets().shown());
    // The second press has to reach the sheet itself, so the sheet must be the active window by
    // then.
    ASSERT_TRUE(test::spinUntil([&] { return grid->isActiveWindow(); }));
    // And, the sheet having the keyboard, closes it again.
    ASSERT_TRUE(pointerTo(grid->mapToGlobal(grid->rect().center())));
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+Return"}));
    ASSERT_TRUE(test::spinUntil([&] { return !app.store().window().isOpen(Overlay::grid); }));
    // The old sheet must be gone before the next opening, or the lookup after it could return the
    // sheet that is closing.
    ASSERT_TRUE(test::spinUntil([&] { return app.window().sheets().shown() == nullptr; }));

    // A click on a tile jumps there and closes.
    app.store().window().setOpen(Overlay::grid, true);
    // Opened through the store this time, the sheet is expected as soon as the flag is set; the
    // pointer is fetched anew because each opening may have its own sheet.
    grid = qobject_cast<MissionControl*>(app.window().sheets().shown());
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return grid->isActiveWindow(); }));
    MissionTile* target = grid->tile(second.id());
    ASSERT_TRUE(pointerTo(target->mapToGlobal(target->rect().center())));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(test::spinUntil([&] { return !app.store().window().isOpen(Overlay::grid); }));
    // Read as soon as the flag clears, so the jump has to be made no later than the closing.
    EXPECT_EQ(app.store().focusedSessionID(), second.id());
    ASSERT_TRUE(test::spinUntil([&] { return app.window().sheets().shown() == nullptr; }));

    // Escape closes it without a jump.
    app.store().window().setOpen(Overlay::grid, true);
    grid = qobject_cast<MissionControl*>(app.window().sheets().shown());
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return grid->isActiveWindow(); }));
    ASSERT_TRUE(pointerTo(grid->mapToGlobal(grid->rect().center())));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(test::spinUntil([&] { return !app.store().window().isOpen(Overlay::grid); }));
    // The click above left the second session focused, so staying there, not returning to the
    // first, is what shows that Escape made no jump.
    EXPECT_EQ(app.store().focusedSessionID(), second.id());
}

} // namespace
} // namespace zorvik
