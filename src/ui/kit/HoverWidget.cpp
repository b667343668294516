/*
 * Tracks the pointer in one flag and schedules a repaint with each change.
 */
#include "ui/kit/HoverWidget.h"

namespace zorvik {

void HoverWidget::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void HoverWidget::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

} // namespace zorvik
