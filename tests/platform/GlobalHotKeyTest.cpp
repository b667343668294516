// Which way the hot key is had, from the platform Qt runs on and the
// desktop session's variables.
#include "platform/GlobalHotKey.h"

#include <gtest/gtest.h>

using zorvik::GlobalHotKey;
using Route = GlobalHotKey::Route;

TEST(GlobalHotKey, RouteFollowsTheSessionNotOnlyThePlatform) {
    struct Case {
        const char* platform;
        const char* sessionType;
        const char* waylandDisplay;
        Route expected;
    };
    const Case cases[] = {
        {"xcb", "x11", "", Route::x11Grab},
        {"xcb", "", "", Route::x11Grab},
        {"xcb", "wayland", "", Route::portal},          // XWayland in a Wayland session
        {"xcb", "", "wayland-0", Route::portal},        // no session type, but a compositor
        {"wayland", "wayland", "wayland-0", Route::portal},
        {"wayland-egl", "", "", Route::portal},
        {"offscreen", "", "", Route::none},
        {"offscreen", "tty", "", Route::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobalHotKey::route(c.platform, c.sessionType, c.waylandDisplay), c.expected)
            << c.platform << " / " << c.sessionType << " / " << c.waylandDisplay;
}
