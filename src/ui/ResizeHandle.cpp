/*
 * Turns a mouse drag on a thin strip into callbacks and leaves applying the value to the owner. A
 * press stores the start value and pointer position, each move reports that start with the travel
 * so far, and release clears it. A set `startValue_` is what marks a drag in progress.
 */
#include "ui/ResizeHandle.h"

#include <QMouseEvent>
#include <QPainter>

namespace zorvik {

ResizeHandle::ResizeHandle(Qt::Orientation movement, QWidget* parent) : HoverWidget(parent), movement_(movement) {
    if (movement_ == Qt::Horizontal) {
        setFixedWidth(7);
        setCursor(Qt::SizeHorCursor);
    } else {
        setFixedHeight(7);
        setCursor(Qt::SizeVerCursor);
    }
    setAttribute(Qt::WA_Hover);
}

void ResizeHandle::setInk(const QColor& ink) {
    ink_ = ink;
    update();
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor line = ink_;
    // Tests whether a start value exists, not its number, so a drag starting from 0.0 also gets
    // the stronger line.
    line.setAlphaF(hovering() || startValue_ ? 0.16f : 0.1f);
    if (movement_ == Qt::Horizontal)
        p.fillRect(QRect(width() / 2, 0, 1, height()), line);
    else
        p.fillRect(QRect(0, height() / 2, width(), 1), line);
}

// Global coordinates stay steady when the strip itself moves during the drag; local ones would
// shift with it.
double ResizeHandle::along(const QPointF& global) const {
    return movement_ == Qt::Horizontal ? global.x() : global.y();
}

void ResizeHandle::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    startValue_ = current ? current() : 0.0;
    pressAt_ = along(e->globalPosition());
    update();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* e) {
    if (!startValue_)
        return;
    // Travel counts from the press, not from the last move: pressed at 300, the pointer at 340
    // reports 40 and then at 350 reports 50.
    if (onChange)
        onChange(*startValue_, along(e->globalPosition()) - pressAt_);
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent*) {
    startValue_.reset();
    update();
}

} // namespace zorvik
