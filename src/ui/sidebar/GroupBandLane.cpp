#include "ui/sidebar/GroupBandLane.h"

#include "catalog/StatusSnapshot.h"

#include <QPainter>

#include <algorithm>

namespace zorvik {
namespace {

// A rectangle with a radius of its own at each corner, clockwise from the
// top left; 0 leaves the corner square. The radii fit the rectangle.
QPainterPath roundedCorners(const QRectF& r, double topLeft, double topRight, double bottomRight, double bottomLeft) {
    QPainterPath path;
    path.moveTo(r.left() + topLeft, r.top());
    path.lineTo(r.right() - topRight, r.top());
    if (topRight > 0)
        path.arcTo(QRectF(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    if (bottomRight > 0)
        path.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight),
                   0, -90);
    path.lineTo(r.left() + bottomLeft, r.bottom());
    if (bottomLeft > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + topLeft);
    if (topLeft > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// A rectangle whose top two corners have one radius and bottom two another.
QPainterPath roundedEnds(const QRectF& r, double top, double bottom) {
    top = std::min({top, r.width() / 2, r.height() / 2});
    bottom = std::min({bottom, r.width() / 2, r.height() / 2});
    return roundedCorners(r, top, top, bottom, bottom);
}

// A strip whose trailing corners are rounded.
QPainterPath trailingRounded(const QRectF& r, double radius) {
    radius = std::min({radius, r.width(), r.height() / 2});
    return roundedCorners(r, 0, radius, radius, 0);
}

QRectF reaching(const QRectF& row, bool first, bool last) {
    return row.adjusted(0, first ? 0 : -GroupBand::reach, 0, last ? 0 : GroupBand::reach);
}

} // namespace

QPainterPath GroupBand::shape(const QRectF& row) const {
    return roundedEnds(reaching(row, first, last), first ? radius : 0, last ? radius : 0);
}

void GroupBand::paint(QPainter& p, const QRectF& row) const {
    QColor c = StatusSnapshot::hexColor(hex);
    c.setAlphaF(static_cast<float>(opacity));
    p.fillPath(shape(row), c);
}

QColor GroupLane::colour() const {
    if (sessionColour)
        return StatusSnapshot::hexColor(*sessionColour);
    QColor c = StatusSnapshot::hexColor(hex);
    c.setAlphaF(static_cast<float>(0.65 + 0.35 * std::clamp(focus, 0.0, 1.0)));
    return c;
}

double GroupLane::width() const { return idleWidth + (activeWidth - idleWidth) * focus; }

double GroupLane::trailingRadius() const { return (activeWidth - idleWidth) * std::clamp(focus, 0.0, 1.0); }

void GroupLane::paint(QPainter& p, const QRectF& row) const {
    const QRectF layer = reaching(row, first, last);
    p.save();
    p.setClipPath(GroupBand{hex, first, last}.shape(row), Qt::IntersectClip);
    p.fillPath(trailingRounded(QRectF(layer.left(), layer.top(), width(), layer.height()), trailingRadius()), colour());
    p.restore();
}

} // namespace zorvik
