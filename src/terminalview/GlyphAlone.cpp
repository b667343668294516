/*
 * Paints a single glyph index through QPainter, bypassing text layout.
 */
#include "terminalview/GlyphAlone.h"

#include <QGlyphRun>
#include <QPainter>

namespace zorvik {

void drawGlyphAlone(QImage& canvas, QPointF origin, int scale, const QRawFont& raw, quint32 glyph, bool colour) {
    QPainter p(&canvas);
    p.scale(scale, scale);
    // A colour glyph's image ignores the pen.
    p.setPen(colour ? Qt::black : Qt::white);
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, 0)});
    // The painter's transform multiplies this position by `scale` again, so the glyph lands at
    // `origin` in device pixels.
    p.drawGlyphRun(origin / scale, run);
}

} // namespace zorvik
