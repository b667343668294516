// The global summon hot key and its panel in the running application on
// the X server: the key pressed with xdotool while another window has the
// keyboard, the panel's window state read back from the server, the key
// given up and taken again with the setting, and a key another program
// holds first.
#include "PointerSupport.h"
#include "catalog/AppConfig.h"
#include "status/ForegroundCommand.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/LiveSettings.h"
#include "models/StoreAssembly.h"
#include "ui/MainWindow.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/summon/SummonController.h"
#include "ui/summon/SummonPanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using test::dwell;
using test::PointerInApp;
using test::xdotool;

// Milliseconds allowed for the two waits that depend on the spawned shell: its foreground command
// and its working directory.
constexpr int summonShellCeilingMs = 20000;

// A connection of its own to the X server: another program, as far as
// the server can tell.
struct OtherXClient {
    // With a null display name, xcb connects to the server named by DISPLAY.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // The server drops a client's key grabs when its connection closes, so the lifetime of this
    // object is also how long it holds the hot key.
    ~OtherXClient() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) {
        // The 0 is only_if_exists: an unknown name is created rather than refused. Replies are
        // allocated by xcb and freed by the caller.
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        std::free(r);
        return a;
    }
    std::vector<std::uint32_t> property(xcb_window_t w, const char* name) {
        // The length limit counts 32-bit units, so up to 64 values are read, starting at offset 0.
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(name), XCB_ATOM_ANY, 0, 64), nullptr);
        std::vector<std::uint32_t> values;
        // An absent property comes back with format 0, so the caller gets an empty list, as it
        // does when there is no reply.
        if (r && r->format == 32) {
            auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            // The value length is in bytes: two atoms arrive as 8 bytes, giving 2 values. They are
            // copied out because the reply is freed below.
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }
    // Takes Ctrl+Alt+Super+Return (Super and Alt where the server's default
    // map puts them) before anyone else; true when it was free.
    bool grabTheHotKey() {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, xcb_get_setup(c)->min_keycode,
                                        xcb_get_setup(c)->max_keycode - xcb_get_setup(c)->min_keycode + 1),
            nullptr);
        xcb_keycode_t code = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        // The map is one flat array with keysyms_per_keycode entries for each key, and only the
        // first entry, the unshifted one, is compared. With 7 entries per key and a lowest keycode
        // of 8, i = 28 reads entry 196 and yields keycode 36. The search stops at the first match.
        for (int i = 0; i * map->keysyms_per_keycode < xcb_get_keyboard_mapping_keysyms_length(map) && !code; ++i)
            if (syms[i * map->keysyms_per_keycode] == 0xff0d)
                code = static_cast<xcb_keycode_t>(xcb_get_setup(c)->min_keycode + i);
        std::free(map);
        const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        // The server refuses a key and modifier combination already grabbed by another client. The
        // checked request waits for that answer, so a true result means the grab is in force.
        xcb_generic_error_t* e = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = e == nullptr;
        std::free(e);
        return ok;
    }
};

struct SummonInApp : PointerInApp {
    std::unique_ptr<QWidget> other;

    SummonController& summon() { return app.summon(); }
    // Null whenever no panel is showing, so the tests ask again after each showing instead of
    // keeping the pointer.
    SummonPanel* panel() { return summon().panel(); }
    bool pressHotKey() { return xdotool({"key", "ctrl+alt+super+Return"}); }
    // A window of its own has the keyboard.
    void focusElsewhere() {
        // Built on first use and kept by the fixture. Later calls only show, raise and activate
        // the same window.
        if (!other) {
            other = std::make_unique<QWidget>();
            other->setWindowTitle("elsewhere");
            other->setGeometry(60, 60, 300, 200);
        }
        other->show();
        other->raise();
        other->activateWindow();
        ASSERT_TRUE(test::spinUntil([&] { return other->isActiveWindow(); }));
    }
    bool panelFocused() {
        // An active window is not enough: typed text reaches the entry only if the field itself
        // has the focus.
        return panel() && panel()->isActiveWindow() && QApplication::focusWidget() == panel()->field();
    }
};

TEST_F(SummonInApp, TheHotKeyShowsTheFocusedPanelOverAnotherWindowAndHidesIt) {
    ASSERT_TRUE(shown());
    ASSERT_TRUE(app.storeParts().liveSettings().hasGlobalHotKey());
    focusElsewhere();
    ASSERT_TRUE(pressHotKey());
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
    EXPECT_TRUE(panel()->field()->text().isEmpty());

    // On every workspace, above other windows, near the top of the screen.
    OtherXClient x;
    const auto id = static_cast<xcb_window_t>(panel()->windowHandle()->winId());
    const auto states = x.property(id, "_NET_WM_STATE");
    EXPECT_NE(std::find(states.begin(), states.end(), x.atom("_NET_WM_STATE_STICKY")), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), x.atom("_NET_WM_STATE_ABOVE")), states.end());
    EXPECT_EQ(x.property(id, "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xffffffff});
    // The application's own placement rule gives the expected corner, so this checks that the
    // panel really landed there. The tolerance of 1 allows for rounding to whole pixels.
    const QPointF expected =
        WindowGeometry::summonPanelTopLeft(panel()->screen()->availableGeometry(), panel()->size());
    EXPECT_NEAR(panel()->x(), expected.x(), 1.0);
    EXPECT_NEAR(panel()->y(), expected.y(), 1.0);
    save(*panel(), "summon-panel-hot-key.png");

    ASSERT_TRUE(pressHotKey());
    ASSERT_TRUE(test::spinUntil([&] { return panel() == nullptr; }));
}

TEST_F(SummonInApp, ACommandSpawnsASessionAndBringsTheClosedWindowBack) {
    ASSERT_TRUE(shown());
    const std::size_t before = app.store().sessions().size();
    app.window().hide(); // closed to the tray
    focusElsewhere();
    ASSERT_TRUE(pressHotKey());
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
    // The spaces around the word are typed on purpose: the session's command must come out as
    // "top" without them.
    ASSERT_TRUE(xdotool({"type", "--delay", "15", "  top  "}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(test::spinUntil([&] { return app.store().sessions().size() == before + 1; }));
    // Checked without waiting: the panel must already be gone when the new session is seen in the
    // store.
    EXPECT_EQ(panel(), nullptr);
    Session& s = *app.store().sessions().back();
    EXPECT_EQ(s.command(), std::optional<std::string>("top"));
    EXPECT_EQ(app.store().focusedSessionID(), s.id());
    ASSERT_TRUE(test::spinUntil([&] { return app.window().isVisible() && app.window().isActiveWindow(); }));
    // The command keeps running until told to quit, so it stays in the foreground long enough to
    // be seen there.
    EXPECT_TRUE(test::spinUntil(
        [&] { return ForegroundCommand::of(s.terminal().shellPid()) == std::optional<std::string>("top"); },
        summonShellCeilingMs));
    EXPECT_TRUE(test::spinUntil([&] { return s.cwd() == app.config().defaultDirectory(); }, summonShellCeilingMs))
        << s.cwd();

    // A blank entry only closes; Escape closes and the next showing is empty.
    focusElsewhere();
    ASSERT_TRUE(pressHotKey());
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
    ASSERT_TRUE(xdotool({"type", "   "}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(test::spinUntil([&] { return panel() == nullptr; }));
    EXPECT_EQ(app.store().sessions().size(), before + 1);
    ASSERT_TRUE(pressHotKey());
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
    ASSERT_TRUE(xdotool({"type", "half"}));
    // The text must have arrived before Escape, or the empty field at the next showing would prove
    // nothing.
    ASSERT_TRUE(test::spinUntil([&] { return panel()->field()->text() == "half"; }));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(test::spinUntil([&] { return panel() == nullptr; }));
    ASSERT_TRUE(pressHotKey());
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
    EXPECT_TRUE(panel()->field()->text().isEmpty());
    EXPECT_EQ(app.store().sessions().size(), before + 1);
}

TEST_F(SummonInApp, SwitchingTheSettingOffFreesTheKeyAndOnTakesItAgain) {
    ASSERT_TRUE(shown());
    app.config().setGlobalSummonEnabled(false);
    // The grab below can succeed only after the application has let go of the key, so this wait
    // must come first.
    ASSERT_TRUE(test::spinUntil([&] { return !app.storeParts().liveSettings().hasGlobalHotKey(); }));
    {
        // Free: another program may take it now.
        OtherXClient x;
        EXPECT_TRUE(x.grabTheHotKey());
    }
    ASSERT_TRUE(pressHotKey());
    // Nothing signals that a panel did not open, so the test allows time for one to appear before
    // checking.
    dwell(400);
    EXPECT_EQ(panel(), nullptr);

    app.config().setGlobalSummonEnabled(true);
    ASSERT_TRUE(test::spinUntil([&] { return app.storeParts().liveSettings().hasGlobalHotKey(); }));
    focusElsewhere();
    ASSERT_TRUE(pressHotKey());
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
}

// The menu's key, Ctrl+Alt+Super+N, toggles the panel as the hot key does:
// it opens it from the window and closes it while the panel has the
// keyboard.
TEST_F(SummonInApp, TheMenuKeyClosesThePanelThatHasTheKeyboard) {
    ASSERT_TRUE(shown());
    app.window().activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return app.window().isActiveWindow(); }));
    ASSERT_TRUE(test::pointerTo(app.window().mapToGlobal(app.window().rect().center())));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+n"}));
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+n"}));
    EXPECT_TRUE(test::spinUntil([&] { return panel() == nullptr; }));
}

TEST_F(SummonInApp, AKeyAnotherProgramHoldsFailsQuietlyAndTheMenuItemStillWorks) {
    ASSERT_TRUE(shown());
    app.config().setGlobalSummonEnabled(false);
    ASSERT_TRUE(test::spinUntil([&] { return !app.storeParts().liveSettings().hasGlobalHotKey(); }));
    // Lives to the end of the test, so the key stays taken during both the press and the menu
    // commands.
    OtherXClient holder;
    ASSERT_TRUE(holder.grabTheHotKey());
    xcb_flush(holder.c);
    app.config().setGlobalSummonEnabled(true);
    // This becomes true although the other client has the key, so it shows that the setting was
    // applied, not that the grab was won.
    ASSERT_TRUE(test::spinUntil([&] { return app.storeParts().liveSettings().hasGlobalHotKey(); }));
    ASSERT_TRUE(pressHotKey());
    dwell(400);
    EXPECT_EQ(panel(), nullptr) << "the press went to the program holding the key";

    trigger("goMenu", QString::fromUtf8("Spawn Command\u2026"));
    ASSERT_TRUE(test::spinUntil([&] { return panelFocused(); }));
    // The same menu item closes an open panel, and does so before `trigger` returns: the check
    // that follows has no wait.
    trigger("goMenu", QString::fromUtf8("Spawn Command\u2026"));
    EXPECT_EQ(panel(), nullptr);
}

} // namespace
} // namespace zorvik
