/*
 * Appends the update entries to a menu from the updater's state at the moment of the call. Nothing
 * here listens for later changes, so a menu has to be filled again to show a new state. The
 * handlers have the menu as their context and end with it, but they hold the updater by reference,
 * so it has to outlive them.
 */
#include "ui/update/UpdateMenuSection.h"

#include "ui/update/UpdateStatusText.h"
#include "update/Updater.h"

#include <QMenu>

namespace zorvik::UpdateMenuSection {

void fill(QMenu* menu, Updater& updater, const std::function<void()>& checked, const std::function<void()>& activate) {
    if (updater.disabled())
        return;
    menu->addSeparator();
    menu->addSection("Update");
    if (const auto line = UpdateStatusText::trayLine(updater))
        menu->addAction(QString::fromStdString(*line))->setEnabled(false);
    if (updater.stagedVersion()) {
        // A live update is preferred to a restart, and no restart is offered once a hand-over has
        // begun.
        if (updater.canUpdateWithoutQuitting()) {
            QObject::connect(menu->addAction("Update Now"), &QAction::triggered, menu,
                             [&updater] { updater.updateWithoutQuitting(); });
        } else if (!updater.handingOver()) {
            QObject::connect(menu->addAction("Restart Now"), &QAction::triggered, menu,
                             [&updater] { updater.installAndRelaunch(); });
        }
    }
    if (const auto release = updater.offeredRelease(); release && release->notesURL) {
        // Held by value, so the entry opens the notes of the release it names even if the offer
        // changes meanwhile.
        const QUrl notes = *release->notesURL;
        QObject::connect(menu->addAction(QString::fromStdString("What's New in " + release->version + "…")),
                         &QAction::triggered, menu, [&updater, notes] { updater.openWebAddress(notes); });
    }
    QAction* check = menu->addAction("Check for Updates");
    const auto kind = updater.phase().kind;
    check->setEnabled(kind != UpdatePhase::Kind::checking && kind != UpdatePhase::Kind::downloading);
    QObject::connect(check, &QAction::triggered, menu, [&updater, checked, activate] {
        if (checked)
            checked();
        updater.userCheck();
        if (activate)
            activate();
    });
}

} // namespace zorvik::UpdateMenuSection
