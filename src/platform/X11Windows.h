#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

class QWindow;

namespace zorvik::X11Windows {

// Window-manager requests that Qt has no call for. Each does nothing
// outside the xcb platform or for a window without its native window.

// Puts the window on every workspace: the sticky state and the "all
// desktops" number, set on the window before it maps (and asked of the
// window manager when it is already mapped).
void setOnAllWorkspaces(QWindow* window);

// Asks the window manager to activate the window on behalf of the user
// action at `userTime` (an X server time, e.g. of a key press), so
// focus-stealing prevention lets it through. Nothing when `userTime` is 0.
void activate(QWindow* window, std::uint32_t userTime);

// The process the window manager's active window says it belongs to: the
// root window's _NET_ACTIVE_WINDOW, then that window's _NET_WM_PID. None
// outside the xcb platform, with no active window, or when the window
// names no process. Main thread.
std::optional<pid_t> activeWindowPid();

// Whether the X server's keyboard is on no client's window: on none, on
// the pointer's root or on a root window, as the server leaves it when the
// window that had it goes and no window manager hands it on. False
// outside the xcb platform. One round trip; main thread.
bool keyboardOnNoWindow();

// Whether what a window leaves transparent shows what lies behind it: on
// X11 only while a compositing manager runs (it owns a screen's
// _NET_WM_CM_S<n> selection); without one those pixels show black. True
// outside the xcb platform, where the display server composites. One
// round trip a screen; main thread.
bool composited();

} // namespace zorvik::X11Windows
