/*
 * Draws a status as a spinner in the secondary colour or as a still symbol in the colour
 * symbolColor picks; spins() decides which. No timer or state lives here: the spinner turns only
 * as the caller passes a new phase.
 */
#include "ui/kit/StatusIndicator.h"

#include "ui/kit/SymbolPixmaps.h"

#include <QPainter>
#include <QPen>

#include <cmath>
#include <numbers>

namespace zorvik::StatusIndicator {
namespace {

// A small spoked spinner, about the size of a small progress indicator
// scaled by 0.62 (10 pt across).
void paintSpinner(QPainter& p, const QRectF& frame, const QColor& color, int phase) {
    const QPointF c = frame.center();
    const double outer = 5.0, inner = 2.4;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < spinnerSteps; ++i) {
        // The spoke at the current phase is darkest; the others fade behind it.
        const int age = ((phase - i) % spinnerSteps + spinnerSteps) % spinnerSteps;
        QColor spoke = color;
        // With 8 steps the spoke of age 0 keeps the full alpha and the one of age 7 a quarter of
        // it. At phase 2, spoke 5 has age 5: the added spinnerSteps brings the remainder -3 back
        // into range.
        spoke.setAlphaF(static_cast<float>(color.alphaF() * (1.0 - 0.75 * age / (spinnerSteps - 1))));
        QPen pen(spoke, 1.4, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // The quarter turn taken off puts spoke 0 at the top; y grows downwards, so higher spokes
        // follow clockwise.
        const double a = 2 * std::numbers::pi * i / spinnerSteps - std::numbers::pi / 2;
        p.drawLine(QPointF(c.x() + inner * std::cos(a), c.y() + inner * std::sin(a)),
                   QPointF(c.x() + outer * std::cos(a), c.y() + outer * std::sin(a)));
    }
    p.restore();
}

} // namespace

QColor symbolColor(const StatusSnapshot& status, const QColor& secondary) {
    return status.state ? status.color() : secondary;
}

void paint(QPainter& painter, const QRectF& frame, const StatusSnapshot& status, const QColor& secondary,
           int phase) {
    if (spins(status)) {
        paintSpinner(painter, frame, secondary, phase);
        return;
    }
    const double glyph = 12;
    const QPixmap pm = SymbolPixmaps::symbol(symbol(status), glyph, symbolColor(status, secondary),
                                             painter.device()->devicePixelRatioF());
    // A symbol without an image leaves the frame untouched.
    if (pm.isNull())
        return;
    const QPointF origin(frame.center().x() - glyph / 2, frame.center().y() - glyph / 2);
    painter.drawPixmap(origin, pm);
}

} // namespace zorvik::StatusIndicator
