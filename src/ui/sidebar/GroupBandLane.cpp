#include "ui/sidebar/GroupBandLane.h"

#include "catalog/StatusSnapshot.h"

#include <QPainter>

#include <algorithm>

namespace zorvik {
namespace {

// A rectangle whose top two corners have one radius and bottom two another.
QPainterPath roundedEnds(const QRectF& r, double top, double bottom) {
    top = std::min({top, r.width() / 2, r.height() / 2});
    bottom = std::min({bottom, r.width() / 2, r.height() / 2});
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    if (top > 0)
        path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    if (bottom > 0)
        path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(r.left() + bottom, r.bottom());
    if (bottom > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(r.left(), r.top() + top);
    if (top > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

// A strip whose trailing corners are rounded.
QPainterPath trailingRounded(const QRectF& r, double radius) {
    radius = std::min({radius, r.width(), r.height() / 2});
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - radius, r.top());
    if (radius > 0)
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius);
    if (radius > 0)
        path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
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
