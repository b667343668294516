/*
 * Shows a store alert as a blocking message box and maps the pressed button back to its index.
 */
#include "models/StoreAlertBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace zorvik {

int execStoreAlert(const StoreAlert& alert, QWidget* parent) {
    // The cast also gives null when no application object exists.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return -1;
    QMessageBox box(parent);
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informative));
    std::vector<QAbstractButton*> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        // With two buttons, the only reject one becomes Qt's escape button, so Escape returns 1.
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.push_back(box.addButton(QString::fromStdString(alert.buttons[i]), role));
    }
    if (!buttons.empty())
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    // Also reached without alert buttons: the OK that Qt adds is not in `buttons`.
    return -1;
}

} // namespace zorvik
