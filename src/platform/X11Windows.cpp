#include "platform/X11Windows.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace zorvik::X11Windows {

namespace {

xcb_connection_t* connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != "xcb")
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const xcb_window_t root = g ? g->root : XCB_WINDOW_NONE;
    std::free(g);
    return root;
}

// An EWMH request to the window manager about `window`.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]) {
    const xcb_window_t root = rootOf(c, window);
    if (root == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// A window's 32-bit property of `type` holding one value; none when unset
// or when the window is gone (the error is taken here, not reported).
std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), &error);
    std::free(error);
    std::optional<std::uint32_t> value;
    if (reply && reply->format == 32 && reply->type == type && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

constexpr std::uint32_t allDesktops = 0xffffffff;
constexpr std::uint32_t netWmStateAdd = 1;
constexpr std::uint32_t sourceApplication = 1;

} // namespace

void setOnAllWorkspaces(QWindow* window) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->handle())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE"), sticky = atom(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    if (window->isVisible()) {
        sendToRoot(c, id, state, {netWmStateAdd, sticky, 0, sourceApplication, 0});
        sendToRoot(c, id, desktop, {allDesktops, sourceApplication, 0, 0, 0});
    } else {
        // Before mapping the window manager reads the properties; Qt adds
        // its own states to the list when it maps the window.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    }
    xcb_flush(c);
}

void activate(QWindow* window, std::uint32_t userTime) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->handle() || userTime == 0)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    sendToRoot(c, id, atom(c, "_NET_ACTIVE_WINDOW"), {sourceApplication, userTime, XCB_WINDOW_NONE, 0, 0});
    xcb_flush(c);
}

std::optional<pid_t> activeWindowPid() {
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW"), pidAtom = atom(c, "_NET_WM_PID");
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem; xcb_screen_next(&roots)) {
        const auto window = cardinalProperty(c, roots.data->root, active, XCB_ATOM_WINDOW);
        if (!window || *window == XCB_WINDOW_NONE)
            continue;
        const auto pid = cardinalProperty(c, *window, pidAtom, XCB_ATOM_CARDINAL);
        if (pid && *pid > 0)
            return static_cast<pid_t>(*pid);
        return std::nullopt;
    }
    return std::nullopt;
}

bool keyboardOnNoWindow() {
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply)
        return false;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    if (focus == XCB_INPUT_FOCUS_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return true;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem; xcb_screen_next(&roots))
        if (roots.data->root == focus)
            return true;
    return false;
}

bool composited() {
    xcb_connection_t* c = connection();
    if (!c)
        return true;
    int screen = 0;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem; xcb_screen_next(&roots), ++screen) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        const xcb_atom_t selection = atom(c, name.c_str());
        if (selection == XCB_ATOM_NONE)
            continue;
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        if (owned)
            return true;
    }
    return false;
}

} // namespace zorvik::X11Windows
