#pragma once

#include "models/WindowState.h"
#include "catalog/AgentKind.h"
#include "ui/SessionCommands.h"

#include <QObject>

#include <functional>
#include <set>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace zorvik {

class AppConfig;
class SessionStore;
struct ShellActions;

// The menu bar's commands: "Zorvik Terminal", File, Edit, View, Session, Go
// and Help. Titles and shortcuts never depend on the store's state, but for
// the close item's words, which name what it closes; every action reads the
// store when it runs. Shortcuts come from the one mapping
// table of platform/Shortcuts.h.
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

    // What the File menu's close item (Ctrl+Shift+W) closes now: another
    // window of the application when one is active; in the main window the
    // focused session, asking first as "Close Session" does when it runs
    // something; with no session, the main window itself (which hides to
    // the tray or quits, as its close button does). The item reads "Close
    // Session" for the first, "Close Window" otherwise.
    enum class CloseTarget { otherWindow, session, mainWindow };
    CloseTarget closeTarget() const;

    // "Claude", "Codex", "Antigravity".
    static const char* shortName(AgentKind kind);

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
    // An action that sets the overlay open (each time: opening records usage).
    std::function<void()> opens(Overlay overlay);

    SessionStore& store_;
    AppConfig& config_;
    const ShellActions& actions_;
    QMenu* file_ = nullptr;
    QAction* closeItem_ = nullptr;
    QAction* agentsAnchor_ = nullptr;
    std::vector<QAction*> agentItems_;
};

} // namespace zorvik
