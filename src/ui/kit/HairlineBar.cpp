/*
 * Draws one-point lines in a given colour, either by painting a widget's top row or by filling a
 * thin frame.
 */
#include "ui/kit/HairlineBar.h"

#include <QFrame>
#include <QPainter>

namespace zorvik {

void HairlineBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(QRect(0, 0, width(), 1), hairline); }

QFrame* dividerLine(QWidget* parent, const char* objectName, const QColor& colour) {
    auto* divider = new QFrame(parent);
    divider->setObjectName(objectName);
    divider->setFixedHeight(1);
    // Without this, Qt would not fill the frame with the palette's Window colour.
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, colour);
    divider->setPalette(pal);
    return divider;
}

} // namespace zorvik
