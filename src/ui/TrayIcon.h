#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QDBusConnection;
class QMenu;
class QSystemTrayIcon;

namespace zorvik {

class Session;
class SessionStore;
class StatusPolicy;
struct ShellActions;

// The tray icon and its menu: sessions that need the user, stalled ones,
// and the ways back into the application. Shown only where the desktop has
// a tray; the icon and the menu are recomputed from the store whenever it
// changes.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `status` counts the stuck sessions the badge adds.
    TrayIcon(SessionStore& store, const StatusPolicy& status, const ShellActions& actions, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Sessions needing the user (the focused one not counted) plus the
    // stalled ones (the focused one counted).
    static int badgeCount(const SessionStore& store, const StatusPolicy& status);
    // The tray icon at `side` pixels: the application icon with `count`
    // (when above 0) on a red badge in its top right corner.
    static QImage iconImage(int count, int side);
    // "<title> — <status title>[ · <detail>]".
    static std::string waitingTitle(const Session& session);

    // Fills `menu` from the store as it is now.
    void fillMenu(QMenu* menu) const;
    // The desktop's tray icon, made on first use.
    QSystemTrayIcon* tray();
    QMenu* menu() const { return menu_; }
    // Shows the icon when the desktop has a tray; the rest works without.
    void setInserted(bool inserted);
    // True while the icon is shown and something on the desktop draws it
    // now, so a hidden window can be brought back through it.
    bool reachable() const;
    // The main window's close button: true when the window may hide, as it
    // may while the icon is reachable (the first time ever with a notice
    // that the sessions keep running); else quits through the shell's
    // action, which asks about running programs first, and gives false.
    bool windowCloseRequested();
    // Whether a tray host draws icons now; by default the desktop is asked
    // (tests stand in for it).
    std::function<bool()> hostPresent = &TrayIcon::desktopHostPresent;
    static bool desktopHostPresent();
    // A status-notifier watcher on `bus` tells whether a host that draws
    // the items it collects is registered; none when no watcher answers.
    // Qt counts a watcher alone as a tray.
    static std::optional<bool> watcherHasHost(const QDBusConnection& bus);

private:
    void refreshIcon();
    // Brings the main window forward, through the shell's action when it
    // gave one.
    void bringWindowForward() const;

    SessionStore& store_;
    const StatusPolicy& status_;
    const ShellActions& actions_;
    QMenu* menu_;
    QSystemTrayIcon* tray_ = nullptr;
    int shownCount_ = -1;
};

} // namespace zorvik
