/*
 * Builds the window's menu bar and, partly from the same actions, the right-click menu of a
 * terminal. The constructor runs the builders once, and Edit has to come before Session because
 * both append to `terminalItems_`, whose order the terminal's menu repeats. A triggered action
 * calls a ShellActions callback if one is set, or goes to the store, the config or
 * SessionCommands. Signals from the store, the application's focus and menus about to open re-run
 * small slots that retitle, enable or hide items, so those words and states follow the moment
 * rather than the build.
 */
#include "ui/ZorvikCommands.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "platform/QtText.h"
#include "platform/Shortcuts.h"
#include "ui/kit/ProfileTitle.h"
#include "ui/SessionCommands.h"
#include "ui/ShellActions.h"
#include "telemetry/TelemetryEvent.h"
#include "update/Updater.h"
#include "models/SessionWalk.h"

#include "terminal/SessionTerminalView.h"
#include "terminal/TerminalLinks.h"
#include "terminalview/TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <string>

namespace zorvik {
namespace {

using namespace Shortcuts;

using SessionCommands::Scroll;

// `menu` is the context of the connection, so `act` cannot run once the menu is gone; whatever
// `act` captures has to live as long as that.
QAction* item(QMenu* menu, const char* title, QKeySequence shortcut, std::function<void()> act) {
    QAction* a = menu->addAction(QString::fromUtf8(title));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    // The menu writes the shortcut after a tab in the title when one is
    // there: the logo key in this desktop's word.
    if (const QString shown = displayText(shortcut); shown != shortcut.toString(QKeySequence::NativeText))
        a->setText(a->text() + QLatin1Char('\t') + shown);
    QObject::connect(a, &QAction::triggered, menu, [act = std::move(act)] { act(); });
    return a;
}

} // namespace

// The bar is the QObject parent, so it deletes the commands with itself. `window_` may be null,
// hence the checks around its uses. `actions_` is a reference: it must outlive this object, and a
// callback set in it later is still picked up, as the handlers test it when they run.
ZorvikCommands::ZorvikCommands(SessionStore& store, AppConfig& config, const ShellActions& actions, QMenuBar& bar)
    : QObject(&bar), store_(store), config_(config), actions_(actions), window_(bar.parentWidget()) {
    buildApplicationMenu(bar);
    buildFileMenu(bar);
    buildEditMenu(bar);
    buildViewMenu(bar);
    buildSessionMenu(bar);
    buildGoMenu(bar);
    buildHelpMenu(bar);
    // The right-click menu of the terminals reaches the window once the
    // terminal under the pointer has left it alone.
    if (window_)
        window_->installEventFilter(this);
}

void ZorvikCommands::fillTerminalMenu(QMenu& menu, TerminalView& terminal, std::optional<QPoint> at) const {
    auto* session = qobject_cast<SessionTerminalView*>(&terminal);
    // A link needs both a SessionTerminalView and a point. Opened from the keyboard, `at` is
    // empty, and the menu starts with Copy.
    if (const std::optional<QUrl> link = session && at ? session->linkUnder(*at) : std::nullopt) {
        // The view can be destroyed while the menu is open; the QPointer then reads null and the
        // handler does nothing.
        QPointer<SessionTerminalView> view(session);
        QAction* open = menu.addAction("Open Link");
        open->setObjectName("openLink");
        connect(open, &QAction::triggered, &menu, [view, url = *link] {
            if (view)
                view->openLink(url);
        });
        QAction* copyLink = menu.addAction("Copy Link");
        copyLink->setObjectName("copyLink");
        // Holds its own copy of the URL, so it works without the view.
        connect(copyLink, &QAction::triggered, &menu,
                [url = *link] { QGuiApplication::clipboard()->setText(TerminalLinks::copyText(url)); });
        menu.addSeparator();
    }
    // Copy acts on the terminal clicked, which has the selection; it is the
    // menu's own item, so greying it leaves the menu bar's shortcut alone.
    QPointer<TerminalView> view(&terminal);
    QAction* copy = menu.addAction(copy_->text());
    copy->setObjectName("copySelection");
    copy->setShortcut(copy_->shortcut());
    // With the window-wide default, this shortcut would clash with the Edit menu's Copy on the
    // same key. The narrow context leaves it as little more than a label here.
    copy->setShortcutContext(Qt::WidgetShortcut);
    copy->setEnabled(terminal.hasSelection());
    connect(copy, &QAction::triggered, &menu, [view] {
        if (view)
            view->copySelection();
    });
    // These are the menu bar's actions themselves, not copies. QMenu::addAction takes no ownership
    // of an existing action, so deleting this menu leaves them in the bar.
    for (QAction* a : terminalItems_) {
        if (a)
            menu.addAction(a);
        else
            menu.addSeparator();
    }
}

// Watches `window_` alone. It returns true only after showing a terminal's menu; a state change
// merely updates the full-screen title and goes on to the window.
bool ZorvikCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange)
        retitleFullScreen();
    if (event->type() != QEvent::ContextMenu)
        return false;
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    // For the pointer, the widget under it decides. A keyboard request need not carry a position
    // over the terminal in use, so there the focused widget decides instead.
    QWidget* under = QApplication::widgetAt(menuEvent->globalPos());
    if (menuEvent->reason() == QContextMenuEvent::Keyboard)
        under = QApplication::focusWidget();
    TerminalView* terminal = nullptr;
    // The widget found may be a child inside the terminal, so this climbs the parents to the
    // nearest TerminalView, if there is one.
    for (QWidget* w = under; w && !terminal; w = w->parentWidget())
        terminal = qobject_cast<TerminalView*>(w);
    // The find bar sits inside a terminal but keeps its own context menu, and a terminal belonging
    // to a window other than the watched one is left alone.
    if (!terminal || TerminalView::inFindBar(under) || terminal->window() != watched)
        return false;
    auto* menu = new QMenu(terminal);
    menu->setObjectName("terminalMenu");
    // popup() returns at once, so the menu has to outlive this function: it is on the heap,
    // deletes itself when closed and otherwise goes with its parent, the terminal.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool byPointer = menuEvent->reason() != QContextMenuEvent::Keyboard;
    fillTerminalMenu(*menu, *terminal,
                     byPointer ? std::optional<QPoint>(terminal->mapFromGlobal(menuEvent->globalPos())) : std::nullopt);
    menu->popup(menuEvent->globalPos());
    return true;
}

void ZorvikCommands::buildApplicationMenu(QMenuBar& bar) {
    QMenu* m = bar.addMenu("Zorvik Terminal");
    m->setObjectName("applicationMenu");
    item(m, "About Zorvik Terminal", {}, [this] {
        if (actions_.showAbout)
            actions_.showAbout();
    });
    // Greyed for a build that cannot update (decided once per launch).
    QAction* updates = item(m, "Check for Updates…", {}, [this] {
        store_.recordEvent(TelemetryEvent::FeatureUsed{Feature::checkedForUpdates});
        Updater::current().userCheck();
    });
    updates->setObjectName("checkForUpdates");
    updates->setEnabled(!Updater::current().disabled());
    // With `updates` as the context, the connection ends when the item is destroyed.
    connect(&Updater::current(), &Updater::changed, updates,
            [updates] { updates->setEnabled(!Updater::current().disabled()); });
    m->addSeparator();
    item(m, "Settings…", keySequence("settings"), [this] {
        if (actions_.showSettings)
            actions_.showSettings();
    });
    m->addSeparator();
    QAction* quit = item(m, "Quit Zorvik Terminal", keySequence("quit"), [this] {
        if (actions_.quit)
            actions_.quit();
    });
    quit->setMenuRole(QAction::QuitRole);
}

void ZorvikCommands::buildFileMenu(QMenuBar& bar) {
    file_ = bar.addMenu("File");
    file_->setObjectName("fileMenu");
    item(file_, "New Session", keySequence("newSession"), [this] {
        if (actions_.spawn)
            actions_.spawn(std::nullopt, std::nullopt);
    });
    // A hidden separator that only marks a place: agent items are inserted before it, which keeps
    // them between New Session and the profile submenu however often they are replaced.
    agentsAnchor_ = file_->addSeparator();
    agentsAnchor_->setVisible(false);
    setInstalledAgents({});
    QMenu* profiles = file_->addMenu("Launch Session with Profile");
    profiles->setObjectName("profileMenu");
    // Refilled before each showing, so it follows the config's profiles; the direct call below
    // gives it items before the first one.
    connect(profiles, &QMenu::aboutToShow, this, [this, profiles] { fillProfileMenu(profiles); });
    fillProfileMenu(profiles);
    file_->addSeparator();
    closeItem_ = item(file_, "Close Window", keySequence("closeWindow"), [this] {
        QWidget* w = QApplication::activeWindow();
        // The target is worked out again at the trigger, not taken from the item's words.
        // `otherWindow` implies an active window and `session` a focused ID, so neither needs a
        // check; `mainWindow` is also the answer when no window is active, so `w` is tested there.
        switch (closeTarget()) {
        case CloseTarget::otherWindow: w->close(); return;
        case CloseTarget::session:
            if (actions_.close)
                actions_.close(*store_.focusedSessionID(), false, false);
            return;
        case CloseTarget::mainWindow:
            if (w)
                w->close();
            return;
        }
    });
    closeItem_->setObjectName("closeItem");
    // The item's words follow what it would close now.
    const auto retitle = [this] { closeItem_->setText(closeTarget() == CloseTarget::session ? "Close Session" : "Close Window"); };
    // The title depends on the active window and on the store's focused session, which change
    // separately, so each has its own signal; opening the menu refreshes it once more.
    connect(qApp, &QApplication::focusChanged, closeItem_, retitle);
    connect(&store_, &SessionStore::changed, closeItem_, retitle);
    connect(file_, &QMenu::aboutToShow, closeItem_, retitle);
    retitle();
}

// The main window is known by its object name, "main", so renaming it would make it count as
// another window. No active window is treated like the main one: with a focused session the answer
// is still `session`.
ZorvikCommands::CloseTarget ZorvikCommands::closeTarget() const {
    QWidget* w = QApplication::activeWindow();
    if (w && w->objectName() != "main")
        return CloseTarget::otherWindow;
    return store_.focusedSessionID() ? CloseTarget::session : CloseTarget::mainWindow;
}

void ZorvikCommands::setInstalledAgents(const std::set<AgentKind>& found) {
    // Old items leave the menu at once, so the agent shortcut is never on two items of it.
    // Deletion waits for the event loop, which allows replacing an item while its own signal is
    // being handled.
    for (QAction* a : agentItems_) {
        file_->removeAction(a);
        a->deleteLater();
    }
    agentItems_.clear();
    const auto agents = AgentKinds::launchable(found);
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const AgentKind kind = agents[i];
        auto* a = new QAction(QString("New %1 Session").arg(qs(shortName(kind))), file_);
        a->setObjectName(QString("newAgentSession.%1").arg(QString::fromUtf8(toString(kind).data())));
        // Only the first launchable agent gets the shortcut, so the order of that list decides
        // what the key starts.
        if (i == 0)
            a->setShortcut(keySequence("newAgentSession"));
        // The preset is made when the item is triggered, from the config as it is then.
        connect(a, &QAction::triggered, this, [this, kind] {
            if (actions_.spawn)
                actions_.spawn(SessionCommands::agentPreset(kind, config_), std::nullopt);
        });
        file_->insertAction(agentsAnchor_, a);
        agentItems_.push_back(a);
    }
}

// With two profiles the menu reads: both profiles, a separator, Create, Manage. With none, only
// Create is left.
void ZorvikCommands::fillProfileMenu(QMenu* menu) {
    menu->clear();
    const auto& profiles = config_.profiles();
    for (const Profile& p : profiles) {
        // Captured by value, because the config's list may change before the item is triggered.
        const Profile copy = p;
        QAction* a = item(menu, "", {}, [this, copy] {
            if (actions_.spawn)
                actions_.spawn(copy, std::nullopt);
        });
        a->setText(profileMenuText(p, UnnamedProfile::blank));
    }
    if (!profiles.empty())
        menu->addSeparator();
    item(menu, "Create Profile…", {}, [this] {
        if (actions_.openProfiles)
            actions_.openProfiles(true);
    });
    if (!profiles.empty())
        item(menu, "Manage Profiles…", {}, [this] {
            if (actions_.openProfiles)
                actions_.openProfiles(false);
        });
}

// The slot is found by name through Qt's meta-object, so the focused widget needs no common base
// class; one without such a slot is left as it is. `editFocused`, when set, replaces this route
// entirely.
void ZorvikCommands::sendToFocus(const char* slot) {
    if (actions_.editFocused)
        actions_.editFocused(slot);
    else if (QWidget* w = QApplication::focusWidget())
        QMetaObject::invokeMethod(w, slot);
}

void ZorvikCommands::buildEditMenu(QMenuBar& bar) {
    QMenu* m = bar.addMenu("Edit");
    m->setObjectName("editMenu");
    item(m, "Cut", keySequence("cut"), [this] { sendToFocus("cut"); });
    // Kept out of `terminalItems_`, since the terminal's menu makes a Copy of its own and borrows
    // only the text and shortcut from this one.
    copy_ = item(m, "Copy", keySequence("copy"), [this] { sendToFocus("copy"); });
    terminalItems_.push_back(item(m, "Paste", keySequence("paste"), [this] { sendToFocus("paste"); }));
    terminalItems_.push_back(item(m, "Select All", keySequence("selectAll"), [this] { sendToFocus("selectAll"); }));
    // The null entry becomes the separator between Select All and Find in Session in the
    // terminal's menu.
    terminalItems_.push_back(nullptr);
}

void ZorvikCommands::buildViewMenu(QMenuBar& bar) {
    QMenu* m = bar.addMenu("View");
    m->setObjectName("viewMenu");
    item(m, "Increase Font Size", keySequence("increaseFontSize"), [this] { SessionCommands::stepFontSize(config_, 1); });
    item(m, "Decrease Font Size", keySequence("decreaseFontSize"), [this] { SessionCommands::stepFontSize(config_, -1); });
    item(m, "Reset Font Size", keySequence("resetFontSize"), [this] { config_.setFontSize(resetFontSize); });
    m->addSeparator();
    fullScreen_ = item(m, "Enter Full Screen", keySequence("fullScreen"), [this] {
        // The XOR flips only the full-screen bit, so a maximized window (2) becomes 6 and returns
        // to 2, still maximized.
        if (window_)
            window_->setWindowState(window_->windowState() ^ Qt::WindowFullScreen);
    });
    fullScreen_->setObjectName("fullScreen");
    connect(m, &QMenu::aboutToShow, fullScreen_, [this] { retitleFullScreen(); });
}

// Asks the window instead of remembering the last toggle, so a change made by the desktop shows
// too.
void ZorvikCommands::retitleFullScreen() {
    const bool full = window_ && window_->isFullScreen();
    fullScreen_->setText(full ? "Exit Full Screen" : "Enter Full Screen");
}

void ZorvikCommands::buildSessionMenu(QMenuBar& bar) {
    QMenu* m = bar.addMenu("Session");
    m->setObjectName("sessionMenu");
    terminalItems_.push_back(item(m, "Find in Session…", keySequence("findInSession"),
                                  [this] { SessionCommands::findInSession(store_, actions_); }));
    item(m, "Search All Sessions…", keySequence("searchAllSessions"), opens(Overlay::search));
    terminalItems_.push_back(item(m, "Clear Scrollback", keySequence("clearScrollback"), [this] {
        if (actions_.clearFocusedScrollback)
            actions_.clearFocusedScrollback();
    }));
    m->addSeparator();
    item(m, "Quick Terminal", keySequence("quickTerminal"), [this] {
        if (actions_.toggleQuickTerminal)
            actions_.toggleQuickTerminal();
    });
    m->addSeparator();
    item(m, "Scroll Back", keySequence("scrollBack"), [this] { SessionCommands::scroll(actions_, Scroll::back); });
    item(m, "Scroll Forward", keySequence("scrollForward"), [this] { SessionCommands::scroll(actions_, Scroll::forward); });
    item(m, "Scroll to Top", keySequence("scrollToTop"), [this] { SessionCommands::scroll(actions_, Scroll::top); });
    item(m, "Scroll to Bottom", keySequence("scrollToBottom"), [this] { SessionCommands::scroll(actions_, Scroll::bottom); });
    m->addSeparator();
    closeSession_ = item(m, "Close Session", {}, [this] { SessionCommands::closeFocused(store_, actions_); });
    closeSession_->setObjectName("closeSession");
    // A focused ID alone is not enough: the store must also find a session under it.
    const auto offer = [this] {
        const auto& focused = store_.focusedSessionID();
        closeSession_->setEnabled(focused && store_.session(*focused));
    };
    connect(&store_, &SessionStore::changed, closeSession_, offer);
    offer();
}

void ZorvikCommands::buildGoMenu(QMenuBar& bar) {
    QMenu* m = bar.addMenu("Go");
    m->setObjectName("goMenu");
    item(m, "Command Palette…", keySequence("commandPalette"), opens(Overlay::palette));
    item(m, "Quick Switcher…", keySequence("quickSwitcher"), opens(Overlay::switcher));
    // Unlike the palette and the switcher, this one toggles, so a second press closes the
    // overview.
    item(m, "Session Overview", keySequence("sessionOverview"),
         [this] { store_.window().setOpen(Overlay::grid, !store_.window().isOpen(Overlay::grid)); });
    item(m, "Next Session Needing You", keySequence("nextSessionNeedingYou"), [this] { store_.walk().focusNextWaiting(); });
    QAction* spawn = item(m, "Spawn Command…", keySequence("spawnCommand"), [this] {
        if (actions_.toggleSummon)
            actions_.toggleSummon();
    });
    // The panel is a window of its own: the key closes it from there too,
    // as the hot key does.
    spawn->setShortcutContext(Qt::ApplicationShortcut);
    // The global hot key pressed in a window of ours, where the desktop
    // lends no global key (a Wayland desktop without the shortcuts
    // portal): it does what the hot key does, while the setting is on.
    auto* summon = new QAction(QStringLiteral("Summon"), &bar);
    summon->setObjectName("summonHotKey");
    summon->setShortcut(keySequence("summon"));
    summon->setShortcutContext(Qt::ApplicationShortcut);
    connect(summon, &QAction::triggered, this, [this] {
        if (config_.globalSummonEnabled() && actions_.toggleSummon)
            actions_.toggleSummon();
    });
    // The action is in no menu, and Qt matches a shortcut only for an action added to some widget;
    // without this line the key would do nothing.
    if (window_)
        window_->addAction(summon);
    m->addSeparator();
    item(m, "Next Session", keySequence("nextSession"), [this] { store_.walk().walkSessions(1); });
    item(m, "Previous Session", keySequence("previousSession"), [this] { store_.walk().walkSessions(-1); });
    item(m, "Next Group", keySequence("nextGroup"), [this] { store_.walk().walkGroups(1); });
    item(m, "Previous Group", keySequence("previousGroup"), [this] { store_.walk().walkGroups(-1); });
    numberedSeparator_ = m->addSeparator();
    // The keys work whether or not the menu lists their session: they are
    // the window's, and the items show them after a tab.
    for (int n = 1; n <= 9; ++n) {
        const QKeySequence key = keySequence("session" + std::to_string(n));
        const QString title = QString("Session %1").arg(n);
        // Each number gets two actions. Qt does not fire the shortcut of a hidden action, so the
        // listed item, which may be hidden, only shows the key as text, while `keyed` holds it on
        // the window. Giving both the shortcut would make it ambiguous.
        QAction* listed = item(m, title.toUtf8().constData(), {}, [this, n] { goToSession(n); });
        listed->setObjectName(QString("goToSession%1").arg(n));
        listed->setText(title + QLatin1Char('\t') + displayText(key));
        numberedSessions_.push_back(listed);
        auto* keyed = new QAction(title, &bar);
        keyed->setObjectName(QString("sessionKey%1").arg(n));
        keyed->setShortcut(key);
        connect(keyed, &QAction::triggered, this, [this, n] { goToSession(n); });
        if (window_)
            window_->addAction(keyed);
    }
    connect(m, &QMenu::aboutToShow, this, &ZorvikCommands::listNumberedSessions);
    connect(&store_, &SessionStore::changed, this, &ZorvikCommands::listNumberedSessions);
    listNumberedSessions();
}

// With three sessions, indexes 0 to 2 pass `i < count` and the other six items are hidden; with
// twelve, all nine show. With none, the separator goes too.
void ZorvikCommands::listNumberedSessions() {
    const std::size_t count = store_.displaySessions().size();
    numberedSeparator_->setVisible(count > 0);
    for (std::size_t i = 0; i < numberedSessions_.size(); ++i)
        numberedSessions_[i]->setVisible(i < count);
}

// The list is read afresh, so n counts in the order displayed now. With four sessions, 4 focuses
// index 3, while 5, or anything below 1, moves nothing and sounds the bell, or Qt's beep where no
// bell is set.
void ZorvikCommands::goToSession(int n) {
    const auto shown = store_.displaySessions();
    if (n >= 1 && static_cast<int>(shown.size()) >= n) {
        store_.focus(shown[static_cast<std::size_t>(n - 1)]->id());
        return;
    }
    if (actions_.errorBell)
        actions_.errorBell();
    else
        QApplication::beep();
}

std::function<void()> ZorvikCommands::opens(Overlay overlay) {
    return [this, overlay] { store_.window().setOpen(overlay, true); };
}

void ZorvikCommands::buildHelpMenu(QMenuBar& bar) {
    QMenu* m = bar.addMenu("Help");
    m->setObjectName("helpMenu");
    // `firstRunSheets` is read once, here, unlike the callbacks, so it must be set before the
    // commands are constructed.
    item(m, "Welcome to Zorvik", {}, opens(Overlay::onboarding))->setEnabled(actions_.firstRunSheets);
    m->addSeparator();
    item(m, "Acknowledgements", {}, opens(Overlay::acknowledgements));
}

} // namespace zorvik
