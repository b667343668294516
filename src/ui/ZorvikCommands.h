#pragma once

#include "models/WindowState.h"
#include "catalog/AgentKind.h"
#include "ui/SessionCommands.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QAction;
class QWidget;
class QMenu;
class QMenuBar;

namespace zorvik {

class AppConfig;
class SessionStore;
class TerminalView;
struct ShellActions;

// The menu bar's commands: "Zorvik Terminal", File, Edit, View, Session, Go
// and Help. Titles and shortcuts never depend on the store's state, but for
// the close item's words, which name what it closes, and the Go menu's
// numbered sessions, which are listed only while there is such a session;
// every action reads the store when it runs. Shortcuts come from the one
// mapping table of platform/Shortcuts.h.
class ZorvikCommands : public QObject {
    Q_OBJECT
public:
    ZorvikCommands(SessionStore& store, AppConfig& config, const ShellActions& actions, QMenuBar& bar);

    // Font size steps.
    static constexpr double minFontSize = SessionCommands::minFontSize;
    static constexpr double maxFontSize = SessionCommands::maxFontSize;
    static constexpr double resetFontSize = 13;

    // Replaces the per-agent items of the File menu for the agents found.
    void setInstalledAgents(const std::set<AgentKind>& found);
    QMenu* fileMenu() const { return file_; }
    // The terminal's right-click menu for `terminal`, clicked at `at` (a
    // point of the view; none when opened from the keyboard): "Open Link"
    // and "Copy Link" for the link there, when there is one; "Copy" of the
    // terminal's selection, greyed without one; then the menu bar's own
    // Paste, Select All, Find in Session… and Clear Scrollback, so each does
    // there what it does in the menu bar. The main window shows it for a
    // right click in a terminal that the program there does not track.
    void fillTerminalMenu(QMenu& menu, TerminalView& terminal, std::optional<QPoint> at) const;

    // What the File menu's close item (Ctrl+Shift+W) closes now: another
    // window of the application when one is active; in the main window the
    // focused session, asking first as "Close Session" does when it runs
    // something; with no session, the main window itself (which hides to
    // the tray or quits, as its close button does). The item reads "Close
    // Session" for the first, "Close Window" otherwise.
    enum class CloseTarget { otherWindow, session, mainWindow };
    CloseTarget closeTarget() const;

    // Focuses the n-th session of the sidebar (from 1), as its key
    // (Ctrl+Shift+n) does; with fewer sessions nothing moves and the
    // desktop's error bell says so.
    void goToSession(int n);

private:
    void buildApplicationMenu(QMenuBar& bar);
    void buildFileMenu(QMenuBar& bar);
    void buildEditMenu(QMenuBar& bar);
    void buildViewMenu(QMenuBar& bar);
    void buildSessionMenu(QMenuBar& bar);
    void buildGoMenu(QMenuBar& bar);
    void buildHelpMenu(QMenuBar& bar);
    void fillProfileMenu(QMenu* menu);
    void sendToFocus(const char* slot);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // "Enter Full Screen" or "Exit Full Screen", as the window is now.
    void retitleFullScreen();
    // An action that sets the overlay open (each time: opening records usage).
    std::function<void()> opens(Overlay overlay);
    // Lists "Session n" in the Go menu for the sessions there are.
    void listNumberedSessions();

    SessionStore& store_;
    AppConfig& config_;
    const ShellActions& actions_;
    QMenu* file_ = nullptr;
    QAction* closeItem_ = nullptr;
    QAction* closeSession_ = nullptr; // the Session menu's: offered only with a focused session
    QAction* fullScreen_ = nullptr;
    QWidget* window_; // the window the bar belongs to; none for a bar alone
    QAction* copy_ = nullptr; // the Edit menu's, whose title and shortcut the terminal's menu shows
    std::vector<QAction*> terminalItems_; // after Copy; nullptr: a separator
    QAction* agentsAnchor_ = nullptr;
    std::vector<QAction*> agentItems_;
    QAction* numberedSeparator_ = nullptr;
    std::vector<QAction*> numberedSessions_; // the Go menu's items Session 1 to 9
};

} // namespace zorvik
