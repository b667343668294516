#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace zorvik {

// What a press of the global hot key carries for bringing a window
// forward: the X server's time of the key press (0 when unknown), or a
// Wayland activation token (empty when none came).
struct HotKeyPress {
    std::uint32_t x11Time = 0;
    QString activationToken;
};

// One system-wide hot key, Ctrl+Alt+Super+Return, held while the object
// lives: dropping it gives the key up. Under X11 the key is grabbed on the
// root window; under Wayland the desktop's global-shortcuts portal is
// asked, where it has one. A key another program holds is not an error:
// the object then simply never fires. Main thread only.
class GlobalHotKey {
public:
    using OnFire = std::function<void(const HotKeyPress&)>;
    virtual ~GlobalHotKey() = default;

    // Whether the key is ours right now (the portal answers later).
    virtual bool active() const = 0;
    // Whether the desktop has answered that it lends no global shortcut
    // (its portal has no global-shortcuts interface); the key then never
    // fires.
    virtual bool unavailable() const { return false; }
    // Called on the main thread when active() or unavailable() changes
    // after the making; set by the owner.
    std::function<void()> onChange;

    // How this desktop session can lend the key. A Wayland session (its
    // XDG_SESSION_TYPE, a WAYLAND_DISPLAY, or Qt running on Wayland) asks
    // the portal even when this program runs on XWayland, where a root
    // grab would see the key only while an X window has the keyboard;
    // otherwise the X server is grabbed on the xcb platform; else none.
    enum class Route { none, x11Grab, portal };
    static Route route(const QString& platformName, const QString& sessionType, const QString& waylandDisplay);

    // The hot key of this desktop session calling `onFire` on the main
    // thread at each press; none where there is no way to have one.
    static std::unique_ptr<GlobalHotKey> make(OnFire onFire);
};

} // namespace zorvik
