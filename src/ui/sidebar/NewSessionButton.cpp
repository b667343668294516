/*
 * A tool button with two ways to start a session: a click spawns one straight away, and the arrow
 * opens a menu with agent, folder and profile choices and a new group. The menu is filled afresh
 * at each opening, and the icon and text take their colour from the current theme.
 */
#include "ui/sidebar/NewSessionButton.h"

#include "catalog/Contrast.h"

#include "ui/row/SidebarItems.h"
#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "ui/kit/ContextMenus.h"
#include "ui/kit/TextWidgets.h"
#include "ui/sidebar/SessionMenus.h"
#include "ui/row/SidebarCommands.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>

namespace zorvik {

NewSessionButton::NewSessionButton(SessionStore& store, AppConfig& config, SidebarCommands& commands,
                                   QWidget* parent)
    : QToolButton(parent), store_(store), config_(config), commands_(commands) {
    setText("New Session");
    setToolTip("New session (click) · more options (▾)");
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::MenuButtonPopup);
    setAutoRaise(true);
    setFont(interfaceFont(12, QFont::Medium));
    setIconSize(QSize(10, 10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Emptied first, or each opening would add the items once more.
        menu->clear();
        buildMenu(*menu);
    });
    // The menu holds the pointer while open, so the button hears no leave:
    // once it closes the button is drawn as it now stands, neither pressed
    // nor hovered unless the pointer is still over it.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // Put off to the next turn of the event loop, so the menu's closing has run its course
        // before the state is set.
        QTimer::singleShot(0, this, [this] {
            setDown(false);
            setAttribute(Qt::WA_UnderMouse, rect().contains(mapFromGlobal(QCursor::pos())));
            update();
        });
    });
    setMenu(menu);
    connect(this, &QToolButton::clicked, this, [this] { commands_.spawn(std::nullopt, std::nullopt); });
    followTheme(this, config_);
}

// The plus is a pixmap painted in a fixed colour and doesn't follow the palette, so it is made
// anew together with the text colour. Both use the foreground as adjusted against the theme's
// surface.
void NewSessionButton::applyTheme() {
    const Theme& theme = config_.theme();
    const QColor fg = Contrast::readable(Theme::color(theme.foreground), theme.surface());
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, fg);
    setPalette(pal);
    QIcon icon;
    icon.addPixmap(SymbolPixmaps::symbol("plus", 10, fg, devicePixelRatioF()));
    setIcon(icon);
}

// Expects an empty menu. Items made here get the menu as their parent, so they don't outlive it.
void NewSessionButton::buildMenu(QMenu& menu) {
    SessionMenus::addAgentSessionItems(menu, commands_, config_);
    menu.addSeparator();
    SessionMenus::addFolderItems(menu, commands_, window());
    menu.addSeparator();
    ContextMenus::addSubmenu(menu, "Launch Session with Profile",
                             SessionMenus::profileMenuItems(commands_, config_, std::nullopt, &menu));
    menu.addSeparator();
    // The action captures the store itself rather than the button, so the store has to outlive the
    // menu.
    SessionStore& store = store_;
    menu.addAction(ContextMenus::actionItem("New Group", [&store] { SidebarItems::newGroup(store, std::nullopt); },
                                            &menu));
}

} // namespace zorvik
