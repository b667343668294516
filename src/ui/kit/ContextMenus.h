#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QObject;

namespace zorvik::ContextMenus {

// A menu item that runs `run` when chosen; no shortcut, enabled.
QAction* actionItem(const QString& title, std::function<void()> run, QObject* parent);

// Appends a submenu holding `items` in order; with no items nothing is
// added, so no menu shows an empty submenu. Returns the new submenu.
QMenu* addSubmenu(QMenu& menu, const QString& title, const QList<QAction*>& items);

// The items of a "Colour" submenu: one per palette colour ("🔴 Red", …)
// and, when a colour is set, a separator and "None".
QList<QAction*> colourItems(const std::function<void(std::optional<std::string>)>& set, bool hasColour,
                            QObject* parent);

} // namespace zorvik::ContextMenus
