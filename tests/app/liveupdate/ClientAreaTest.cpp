// The live-update test's window query meets a window that went away (a
// handoff replaces the window between the search and the measure) and X
// tools that never finish: it gives no area, in time, and names the tool
// that hung instead of waiting for it.
#include "ClientArea.h"
#include "TempHome.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for an X tool: a shell script at `path`.
void writeTool(const fs::path& path, const std::string& script) {
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    ::chmod(path.c_str(), 0755);
}

// The id of a window that was made on the run's X display and is gone
// again, as a window replaced by a handoff is; none without a display.
std::optional<std::string> aWindowThatWentAway() {
    if (!std::getenv("DISPLAY"))
        return std::nullopt;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, window);
    xcb_destroy_window(c, window);
    // Done on the server before the tools look.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return std::to_string(window);
}

TEST(ClientAreaOf, AnXErrorAndAWindowThatWentAwayGiveNoArea) {
    const std::optional<std::string> gone = aWindowThatWentAway();
    if (!gone)
        GTEST_SKIP() << "needs an X display";
    TempHome home;
    // What xdotool prints when a window goes away while it searches: the X
    // error on standard error, the ids it had found on standard output.
    const fs::path xdotool = home.path() / "xdotool";
    writeTool(xdotool, "echo 'X Error of failed request:  BadWindow (invalid Window parameter)' >&2\n"
                       "echo '  Major opcode of failed request:  20 (X_GetProperty)' >&2\n"
                       "echo " + *gone);
    WindowTools tools;
    tools.xdotool = xdotool.string();
    EXPECT_EQ(shownWindowsOf(std::getenv("DISPLAY"), ::getpid(), tools), std::vector<std::string>{*gone});
    // The real xwininfo is asked about the window that went away.
    EXPECT_EQ(clientAreaOf(std::getenv("DISPLAY"), ::getpid(), tools), "");
}

TEST(ClientAreaOf, AToolThatNeverFinishesIsEndedAtTheLimitAndNamed) {
    TempHome home;
    // xwininfo given what it cannot read as an id waits for a click; a
    // search can stall as well.
    const fs::path waits = home.path() / "waits";
    writeTool(waits, "exec sleep 600");
    const fs::path answers = home.path() / "answers";
    writeTool(answers, "echo 4194305");
    struct Case {
        const char* hangs;
        fs::path xdotool, xwininfo;
        std::string named;
    };
    const Case cases[] = {
        {"the search", waits, "/usr/bin/xwininfo", "env DISPLAY=:4242 " + waits.string() + " search --onlyvisible"},
        {"the measure", answers, waits, waits.string() + " -display :4242 -id 4194305"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hangs);
        WindowTools tools;
        tools.xdotool = c.xdotool.string();
        tools.xwininfo = c.xwininfo.string();
        tools.limit = 2s;
        std::string area = "not asked";
        const auto started = std::chrono::steady_clock::now();
        EXPECT_NONFATAL_FAILURE(area = clientAreaOf(":4242", ::getpid(), tools), c.named);
        EXPECT_EQ(area, "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "it waited for the tool";
    }
}

} // namespace
} // namespace zorvik::test
