#include "ui/AlertBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

namespace zorvik::AlertBox {
namespace {

// Room beside the text for the icon, the margins and the title bar's
// buttons, which the window manager draws outside the box's own layout.
constexpr int chromeWidth = 140;
constexpr int minimumWidth = 380;
constexpr int maximumWidth = 560;

int widthFor(const QMessageBox& box, const StoreAlert& alert) {
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics title(bold);
    const QFontMetrics text(box.font());
    int widest = title.horizontalAdvance(box.windowTitle());
    widest = std::max(widest, title.horizontalAdvance(QString::fromStdString(alert.message)));
    widest = std::max(widest, text.horizontalAdvance(QString::fromStdString(alert.informative)));
    return std::clamp(widest + chromeWidth, minimumWidth, maximumWidth);
}

} // namespace

QMessageBox* build(QWidget* window, const StoreAlert& alert) {
    const bool sheet = window && window->isVisible();
    auto* box = new QMessageBox(sheet ? window : nullptr);
    box->setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
    box->setWindowTitle("Zorvik");
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromStdString(alert.message));
    box->setInformativeText(QString::fromStdString(alert.informative));
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* b = box->addButton(QString::fromStdString(alert.buttons[i]), role);
        b->setProperty("alertIndex", static_cast<int>(i));
        if (i == (alert.destructive ? alert.buttons.size() - 1 : 0))
            box->setDefaultButton(b);
    }
    // The box sizes itself to its text on show; a spacer across the grid
    // gives it the width the title and the text need.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(widthFor(*box, alert), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

int ask(QWidget* window, const StoreAlert& alert) {
    QMessageBox* box = build(window, alert);
    box->exec();
    int answer = -1;
    if (QAbstractButton* clicked = box->clickedButton(); clicked && clicked->property("alertIndex").isValid())
        answer = clicked->property("alertIndex").toInt();
    delete box;
    return answer;
}

} // namespace zorvik::AlertBox
