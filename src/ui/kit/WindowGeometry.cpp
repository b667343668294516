/*
 * Pure arithmetic for window, panel and popover geometry: values come in, the placed result goes
 * out, and no widget is touched.
 */
#include "ui/kit/WindowGeometry.h"

#include <algorithm>

namespace zorvik::WindowGeometry {

double draggedSidebarWidth(double start, double dx) {
    return std::min(std::max(start + dx, minSidebarWidth), maxSidebarWidth);
}

// Dragging up (negative dy) enlarges the fraction: from 0.4, -100 of 1000 gives 0.5 before the
// limits apply.
double draggedQuickTerminalFraction(double start, double dy, double total) {
    if (total <= 0)
        return start;
    return std::min(std::max(start - dy / total, minQuickTerminalFraction), maxQuickTerminalFraction);
}

QRect clampedFrame(QRect saved, QRect available, QSize minimum) {
    if (available.isEmpty())
        return saved;
    // The available size wins over the minimum: a minimum of 800 in an area 700 wide gives 700.
    // That also keeps the clamp bounds below in order.
    const int w = std::min(std::max(saved.width(), minimum.width()), available.width());
    const int h = std::min(std::max(saved.height(), minimum.height()), available.height());
    const int x = std::clamp(saved.x(), available.left(), available.left() + available.width() - w);
    const int y = std::clamp(saved.y(), available.top(), available.top() + available.height() - h);
    return QRect(x, y, w, h);
}

QRect firstFrame(QSize size, QPoint centre, QRect available, QSize minimum) {
    QRect frame(QPoint(), size);
    frame.moveCenter(centre);
    return clampedFrame(frame, available, minimum);
}

QPoint popoverPosition(QPoint anchor, QSize size, QRect area, int gap) {
    QPoint at(anchor.x() - size.width() / 2, anchor.y() - size.height() - gap);
    if (area.isEmpty())
        return at;
    // The popover goes above the anchor, or below it when the top would stick out.
    if (at.y() < area.top())
        at.setY(anchor.y() + gap);
    const int right = area.left() + area.width() - size.width();
    const int bottom = area.top() + area.height() - size.height();
    // An area smaller than the popover pins it to the left or top edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), right)));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), bottom)));
    return at;
}

double quickTerminalHeight(double total, double fraction) {
    if (total <= 0)
        return 0;
    // At fraction 0.3, a total of 1000 gives 300; a total of 100 gives 44, where the cap overrides
    // the floor of 88.
    return std::min(std::max(44.0, 0.42 * total), std::max(88.0, fraction * total));
}

QPointF summonPanelTopLeft(QRectF available, QSizeF size) {
    // The panel's bottom edge lies 0.18 of the height above the centre: at 320 in an area from 0
    // to 1000.
    const QPointF centre = available.center();
    return {centre.x() - size.width() / 2, centre.y() - 0.18 * available.height() - size.height()};
}

} // namespace zorvik::WindowGeometry
