#pragma once

// An X server of the test's own (Xvfb) with openbox managing it, so that
// windows get a window manager's frame without touching the display the
// other tests share; optionally with a desktop panel along its top edge.
#include "Eventually.h"
#include "ProgramRuns.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zorvik::test {

// A program started beside the test with `display` as its X display, its
// output dropped; its pid, 0 when it could not start. A descriptor the
// program is to inherit must not be close-on-exec.
inline pid_t startOnDisplay(const std::vector<std::string>& args, const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            env.emplace_back(*e);
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, null, 1);
    posix_spawn_file_actions_adddup2(&actions, null, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
    return rc == 0 ? pid : 0;
}

class ManagedDisplay {
public:
    // `size` as Xvfb takes it ("1600x1000"); a desktop panel `topPanel`
    // pixels high along the top edge when above 0: a dock window with a
    // strut, which the window manager leaves out of the screen's free area
    // (its work area) and which lives as long as the object. `display()`
    // is empty when the server, the panel or the manager did not come up.
    explicit ManagedDisplay(const std::string& size = "1600x1000", int topPanel = 0) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        server_ = startOnDisplay(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size + "x24", "-nolisten", "tcp"}, "");
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return;
        display_ = ":" + number;
        // Mapped before the manager starts, which takes it up with the
        // windows already there.
        if (topPanel > 0 && !mapTopPanel(topPanel)) {
            display_.clear();
            return;
        }
        manager_ = startOnDisplay({"openbox", "--sm-disable"}, display_);
        // Managing once it has said so on the root window, and has left
        // the panel out of the work area ("_NET_WORKAREA(CARDINAL) = 0, <top>, …").
        const std::string top = "= 0, " + std::to_string(topPanel) + ",";
        if (!eventually([&] {
                return rootProperty("_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos &&
                       rootProperty("_NET_WORKAREA").find(top) != std::string::npos;
            }))
            display_.clear();
    }
    ~ManagedDisplay() {
        if (panel_)
            xcb_disconnect(panel_);
        end(manager_, "openbox");
        end(server_, "Xvfb");
    }
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    const std::string& display() const { return display_; }

    // A root window property as xprop prints it; empty when unreadable.
    std::string rootProperty(const std::string& name) const {
        const Ran r = runToEnd("/usr/bin/xprop", {"xprop", "-display", display_, "-root", name});
        return r.status == 0 ? r.output : std::string();
    }

private:
    bool mapTopPanel(int height) {
        panel_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(panel_))
            return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(panel_)).data;
        const xcb_window_t window = xcb_generate_id(panel_);
        const uint32_t black = screen->black_pixel;
        xcb_create_window(panel_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, &black);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(panel_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
        const uint32_t strut[4] = {0, 0, static_cast<uint32_t>(height), 0};
        xcb_change_property(panel_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            strut);
        const uint32_t partial[12] = {0, 0, static_cast<uint32_t>(height), 0, 0, 0, 0, 0, 0,
                                      static_cast<uint32_t>(screen->width_in_pixels - 1), 0, 0};
        xcb_change_property(panel_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                            32, 12, partial);
        xcb_map_window(panel_, window);
        std::free(xcb_get_input_focus_reply(panel_, xcb_get_input_focus(panel_), nullptr)); // the server has it all
        return !xcb_connection_has_error(panel_);
    }
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(panel_, xcb_intern_atom(panel_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                  nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return a;
    }
    // Asks it to end, and ends it when it has not within a minute.
    static void end(pid_t pid, const char* name) {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        if (!eventually([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; })) {
            ADD_FAILURE() << name << " did not end within 60 s of SIGTERM and was killed";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t server_ = 0;
    pid_t manager_ = 0;
    std::string display_;
    xcb_connection_t* panel_ = nullptr;
};

} // namespace zorvik::test
