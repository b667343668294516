// Which process owns the active window, read as the window manager
// publishes it. The test stands in for the window manager: it sets the
// root window's _NET_ACTIVE_WINDOW itself, and removes it again.
#include "platform/X11Windows.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

TEST(X11Windows, ActiveWindowPidIsTheProcessTheActiveWindowNames) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW"), pidAtom = atom(c, "_NET_WM_PID");

    QWidget ours;
    ours.resize(200, 100);
    ours.show();
    ASSERT_NE(ours.windowHandle(), nullptr);
    const auto oursId = static_cast<xcb_window_t>(ours.winId());

    // Two plain windows of another kind of client: one naming a process,
    // one naming none.
    const xcb_window_t named = xcb_generate_id(c), unnamed = xcb_generate_id(c);
    for (xcb_window_t w : {named, unnamed})
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
    const std::uint32_t otherPid = 4242;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, named, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &otherPid);
    const xcb_window_t gone = xcb_generate_id(c); // never made

    struct Case {
        const char* what;
        std::optional<xcb_window_t> activeWindow; // none: the property is absent
        std::optional<pid_t> expected;
    };
    const Case cases[] = {
        {"our own window", oursId, ::getpid()},
        {"another process's window", named, pid_t(4242)},
        {"a window naming no process", unnamed, std::nullopt},
        {"a window that does not exist", gone, std::nullopt},
        {"no active window", xcb_window_t(XCB_WINDOW_NONE), std::nullopt},
        {"no window manager", std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        if (k.activeWindow)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1, &*k.activeWindow);
        else
            xcb_delete_property(c, screen->root, active);
        xcb_flush(c);
        EXPECT_EQ(zorvik::X11Windows::activeWindowPid(), k.expected) << k.what;
    }
    xcb_delete_property(c, screen->root, active);
    for (xcb_window_t w : {named, unnamed})
        xcb_destroy_window(c, w);
    xcb_flush(c);
}

} // namespace
