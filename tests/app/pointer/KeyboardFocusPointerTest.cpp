// Where the keyboard goes after a window of the application closes, on the
// X server of the run with no window manager (as tiling and minimal setups
// run), keys pressed with xdotool: the terminal that had it gets it back,
// and a command's key never reaches the program in a terminal as bytes,
// even when the keyboard was left on the root window.
#include "PointerSupport.h"
#include "models/Session.h"
#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "models/LiveSettings.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "terminalview/TerminalView.h"
#include "ui/MainWindow.h"
#include "ui/summon/SummonController.h"
#include "ui/summon/SummonPanel.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using test::PointerInApp;
using test::pointerTo;
using test::xdotool;

constexpr int catShellCeilingMs = 20000;

struct KeyboardFocus : PointerInApp {
    Session* a = nullptr;
    Session* b = nullptr;

    TerminalView* view(Session& s) { return qobject_cast<TerminalView*>(app.actions().terminalWidget(s)); }
    bool key(const char* chord) { return xdotool({"key", chord}); }

    // Two sessions, the first focused and running `cat -v`, which prints
    // every byte it reads visibly (^T, ^[[6;5~ …) and so is a program a
    // close question asks about.
    void startCat() {
        ASSERT_TRUE(shown());
        a = app.store().sessions()[0].get();
        b = app.storeParts().lifecycle().spawn();
        ASSERT_NE(b, nullptr);
        app.store().focus(a->id());
        ASSERT_TRUE(test::spinUntil([&] { return a->terminal().shellPid() > 0; }, catShellCeilingMs));
        a->terminal().sendAsTyped("cat -v\n");
        ASSERT_TRUE(test::spinUntil([&] { return a->lastLines(24).find("cat -v") != std::string::npos; },
                                    catShellCeilingMs));
        app.window().activateWindow();
        ASSERT_TRUE(terminalHasKeyboard());
    }
    // The main window is the active one and the focused session's terminal
    // has its keyboard.
    bool terminalHasKeyboard() {
        return test::spinUntil([&] {
            return app.window().isActiveWindow() && QApplication::focusWidget() == view(*a);
        });
    }
    // Ctrl+PageDown walks to the next session and Ctrl+PageUp back.
    void walkTheSessionsByKey() {
        ASSERT_TRUE(key("ctrl+Next"));
        EXPECT_TRUE(test::spinUntil([&] { return app.store().focusedSessionID() == b->id(); }));
        ASSERT_TRUE(key("ctrl+Prior"));
        EXPECT_TRUE(test::spinUntil([&] { return app.store().focusedSessionID() == a->id(); }));
    }
    // What `cat -v` printed since it started.
    std::string typedIntoCat() {
        const std::string lines = a->lastLines(24);
        const auto at = lines.find("cat -v");
        return at == std::string::npos ? lines : lines.substr(at + 6);
    }
    QMessageBox* question() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }
};

// Escape on each window or question of ours hands the keyboard back to the
// terminal that had it, and the next shortcuts work at once.
TEST_F(KeyboardFocus, EscapeOnAQuestionSettingsOrThePanelGivesTheTerminalItsKeyboardBack) {
    startCat();
    const struct {
        const char* what;
        const char* opens;
        std::function<bool()> shown;
        std::function<bool()> gone;
    } rows[] = {
        {"the close question", "ctrl+shift+w", [&] { return question() && question()->isActiveWindow(); },
         [&] { return !question(); }},
        {"the quit question", "ctrl+shift+q", [&] { return question() && question()->isActiveWindow(); },
         [&] { return !question(); }},
        {"Settings", "ctrl+comma",
         [&] {
             QWidget* w = QApplication::activeWindow();
             return w && w->objectName() == "settings";
         },
         [&] {
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (w->objectName() == "settings" && w->isVisible())
                     return false;
             return true;
         }},
        {"the summon panel", "ctrl+alt+super+n",
         [&] { return app.summon().panel() && app.summon().panel()->isActiveWindow(); },
         [&] { return app.summon().panel() == nullptr; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A question runs its own loop until answered: Escape is pressed
        // from inside it, once the window has the keyboard.
        bool escaped = false;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (escaped || !row.shown())
                return;
            escaped = true;
            watch.stop();
            EXPECT_TRUE(key("Escape"));
        });
        watch.start();
        ASSERT_TRUE(key(row.opens));
        ASSERT_TRUE(test::spinUntil([&] { return escaped; })) << "did not open";
        ASSERT_TRUE(test::spinUntil(row.gone)) << "did not close";
        EXPECT_TRUE(terminalHasKeyboard());
        walkTheSessionsByKey();
        ASSERT_TRUE(terminalHasKeyboard());
    }
    EXPECT_EQ(app.store().sessions().size(), 2u);
    // The program read none of it.
    ASSERT_TRUE(xdotool({"type", "done"}));
    ASSERT_TRUE(test::spinUntil([&] { return typedIntoCat().find("done") != std::string::npos; }));
    EXPECT_EQ(typedIntoCat().find('^'), std::string::npos) << typedIntoCat();
}

// With the keyboard left on the root window (another client put it there,
// as the X server does when a focused window goes with nobody to hand it
// on), keys reach the window under the pointer, which is not active: a
// command's key still runs its command once the window takes the keyboard
// back, and no command's key is ever typed into the program.
TEST_F(KeyboardFocus, ACommandKeyWithTheKeyboardOnTheRootWindowRunsItsCommandAndIsNeverTyped) {
    startCat();
    TerminalView* terminal = view(*a);
    ASSERT_TRUE(pointerTo(terminal->mapToGlobal(terminal->rect().center())));
    {
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(other), 0);
        xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        xcb_disconnect(other);
    }
    ASSERT_TRUE(test::spinUntil([&] { return !app.window().isActiveWindow(); }));

    const std::size_t before = app.store().sessions().size();
    ASSERT_TRUE(key("ctrl+shift+t"));
    ASSERT_TRUE(test::spinUntil([&] { return app.store().sessions().size() == before + 1; }))
        << "the new-session key did nothing";
    EXPECT_TRUE(app.window().isActiveWindow());
    EXPECT_EQ(typedIntoCat().find('^'), std::string::npos) << typedIntoCat();
}

// Where the desktop lends no global key (a Wayland desktop whose portal
// has none), the hot key reaches the window like any key: there it toggles
// the summon panel as the global key would, and with the setting off it
// does nothing; either way the program never reads it.
TEST_F(KeyboardFocus, TheHotKeyPressedInTheWindowTogglesThePanelAndIsNeverTyped) {
    startCat();
    app.storeParts().liveSettings().dropGlobalHotKey(); // as if the desktop had none
    ASSERT_FALSE(app.storeParts().liveSettings().hasGlobalHotKey());
    ASSERT_TRUE(key("ctrl+alt+super+Return"));
    ASSERT_TRUE(test::spinUntil([&] { return app.summon().panel() && app.summon().panel()->isActiveWindow(); }));
    ASSERT_TRUE(key("ctrl+alt+super+Return"));
    ASSERT_TRUE(test::spinUntil([&] { return app.summon().panel() == nullptr; }));
    EXPECT_TRUE(terminalHasKeyboard());

    app.config().setGlobalSummonEnabled(false);
    ASSERT_TRUE(key("ctrl+alt+super+Return"));
    ASSERT_TRUE(xdotool({"type", "done"}));
    ASSERT_TRUE(test::spinUntil([&] { return typedIntoCat().find("done") != std::string::npos; }));
    EXPECT_EQ(app.summon().panel(), nullptr);
    EXPECT_EQ(typedIntoCat().find('^'), std::string::npos) << typedIntoCat();
}

} // namespace
} // namespace zorvik
