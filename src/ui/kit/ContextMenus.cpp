/*
 * Builds menu actions that run callbacks and gathers them into submenus, with Qt's parent links
 * deciding when each one is freed.
 */
#include "ui/kit/ContextMenus.h"

#include "catalog/ColorPalette.h"

#include <QAction>
#include <QMenu>

namespace zorvik::ContextMenus {

QAction* actionItem(const QString& title, std::function<void()> run, QObject* parent) {
    auto* action = new QAction(title, parent);
    QObject::connect(action, &QAction::triggered, action, [run = std::move(run)] {
        // Calling an empty std::function would throw, so an item without a callback does nothing.
        if (run)
            run();
    });
    return action;
}

QMenu* addSubmenu(QMenu& menu, const QString& title, const QList<QAction*>& items) {
    if (items.isEmpty())
        return nullptr;
    auto* sub = new QMenu(title, &menu);
    for (QAction* item : items) {
        // addAction() does not take ownership, so each item is reparented to live exactly as long
        // as the submenu.
        item->setParent(sub);
        sub->addAction(item);
    }
    menu.addMenu(sub);
    return sub;
}

QList<QAction*> colourItems(const std::function<void(std::optional<std::string>)>& set, bool hasColour,
                            QObject* parent) {
    QList<QAction*> items;
    // Each lambda holds its own copy of `set` and the hex text, since it runs long after this call
    // has returned.
    for (const PaletteEntry& entry : colorPalette)
        items << actionItem(QString::fromUtf8(entry.swatch.data(), static_cast<qsizetype>(entry.swatch.size())) +
                                " " + QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size())),
                            [set, hex = std::string(entry.hex)] { set(hex); }, parent);
    if (hasColour) {
        auto* separator = new QAction(parent);
        separator->setSeparator(true);
        items << separator << actionItem("None", [set] { set(std::nullopt); }, parent);
    }
    return items;
}

} // namespace zorvik::ContextMenus
