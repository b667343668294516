// Where typing goes once a menu of the menu bar is closed with Escape, or
// after Alt pressed alone, in the running application, clicked and typed
// with xdotool on the X server: with no window manager (as the suite runs)
// and under openbox. The menu bar never holds the keyboard unseen.
#include "PointerSupport.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "terminalview/TerminalView.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <sstream>
#include <string>

namespace zorvik {
namespace {

using test::PointerInApp;
using test::pointerTo;
using test::xdotool;

struct MenuBarKeyboard : PointerInApp {
    Session* session = nullptr;
    TerminalView* terminal = nullptr;
    // What the watch below saw: a message box shown (its title), and a
    // menu of the bar open again after the menus were closed.
    std::string boxShown;
    bool menuReopened = false;
    bool menuClosed = false;
    QTimer watch;

    QMenu* applicationMenu() { return app.window().menuBar()->findChild<QMenu*>("applicationMenu"); }
    bool click(QWidget* w, QPoint at) { return pointerTo(w->mapToGlobal(at)) && xdotool({"click", "1"}); }
    bool terminalHasKeyboard() {
        return test::spinUntil(
            [&] { return app.window().isActiveWindow() && QApplication::focusWidget() == terminal; });
    }
    // A line of the screen that is exactly `text` (a command's output, not
    // the command line that asked for it).
    bool hasLine(const std::string& text) {
        std::istringstream lines(session->lastLines(24));
        for (std::string line; std::getline(lines, line);)
            if (line == text)
                return true;
        return false;
    }

    // The session's shell at its prompt, its terminal clicked into; a
    // message box that opens (About, run by a stray Return) is noted and
    // closed, as its own loop would hold the test.
    void start() {
        ASSERT_TRUE(shown());
        session = app.store().sessions()[0].get();
        terminal = qobject_cast<TerminalView*>(app.actions().terminalWidget(*session));
        ASSERT_NE(terminal, nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return session->lastLines(24).find_first_of("$#") != std::string::npos; }));
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxShown = box->windowTitle().toStdString();
                box->done(0);
            }
            for (QMenu* menu : app.window().menuBar()->findChildren<QMenu*>())
                if (menuClosed && menu->isVisible())
                    menuReopened = true;
        });
        watch.start();
        ASSERT_TRUE(click(terminal, terminal->rect().center()));
        ASSERT_TRUE(terminalHasKeyboard());
    }

    // Types a command and Return: the terminal gets all of it, no menu
    // opens and no menu item runs.
    void typeCommand(const std::string& word) {
        ASSERT_TRUE(xdotool({"type", "echo " + QString::fromStdString(word)}));
        ASSERT_TRUE(xdotool({"key", "Return"}));
        EXPECT_TRUE(test::spinUntil([&] { return hasLine(word) || !boxShown.empty(); }));
        EXPECT_TRUE(hasLine(word)) << session->lastLines(24);
        EXPECT_EQ(boxShown, "") << "a menu item ran";
        EXPECT_FALSE(menuReopened) << "the typing opened the menu again";
    }

    // Each way the menu bar could be left holding the keyboard unseen:
    // "Zorvik Terminal" clicked open (its neighbour reached with the arrow
    // key, as menus are walked) and closed with Escape, and Alt pressed
    // alone. Afterwards the terminal has the keyboard and a command typed
    // reaches it whole; clicked into again, it keeps the first letter typed
    // too.
    void typeAfterTheMenuBarHadTheKeyboard() {
        QMenuBar* bar = app.window().menuBar();
        QMenu* menu = applicationMenu();
        QMenu* file = bar->findChild<QMenu*>("fileMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(file, nullptr);
        const struct {
            const char* way;
            std::function<void()> steps;
            const char* typed;
            const char* afterClick;
        } ways[] = {
            {"Escape on an open menu",
             [&] {
                 ASSERT_TRUE(click(bar, bar->actionGeometry(menu->menuAction()).center()));
                 ASSERT_TRUE(test::spinUntil([&] { return menu->isVisible(); })) << "the menu did not open";
                 ASSERT_TRUE(xdotool({"key", "Right"}));
                 ASSERT_TRUE(test::spinUntil([&] { return file->isVisible() && !menu->isVisible(); }))
                     << "the arrow key did not walk to the next menu";
                 ASSERT_TRUE(xdotool({"key", "Escape"}));
                 ASSERT_TRUE(test::spinUntil([&] { return !file->isVisible(); })) << "Escape left the menu open";
             },
             "p1", "p2"},
            {"Alt pressed alone", [&] { ASSERT_TRUE(xdotool({"key", "alt"})); }, "p3", "p4"},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.way);
            menuClosed = false;
            way.steps();
            menuClosed = true;
            EXPECT_TRUE(terminalHasKeyboard()) << "the menu bar kept the keyboard";
            typeCommand(way.typed);

            ASSERT_TRUE(click(terminal, terminal->rect().center()));
            ASSERT_TRUE(terminalHasKeyboard());
            typeCommand(way.afterClick);
            boxShown.clear();
        }
    }
};

TEST_F(MenuBarKeyboard, TheTerminalKeepsTheKeyboardWithNoWindowManager) {
    start();
    typeAfterTheMenuBarHadTheKeyboard();
}

TEST_F(MenuBarKeyboard, TheTerminalKeepsTheKeyboardUnderAWindowManager) {
    test::WindowManager openbox;
    ASSERT_TRUE(openbox.manages(app.window())) << "openbox did not frame the window";
    start();
    typeAfterTheMenuBarHadTheKeyboard();
}

} // namespace
} // namespace zorvik
