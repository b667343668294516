#pragma once

#include <QImage>
#include <QPointF>
#include <QRawFont>

namespace zorvik {

// Draws glyph `glyph` of `raw` alone with Qt's own text drawing, its origin
// at `origin` (device pixels, a fraction of one for a glyph placed between
// pixels) of `canvas`, `scale` device pixels per pixel:
// a coverage mask in white, so each pixel's alpha is the glyph's coverage;
// a colour glyph in its own colours. What the glyph atlas keeps and the
// font files are compared with. Any thread (images only).
void drawGlyphAlone(QImage& canvas, QPointF origin, int scale, const QRawFont& raw, quint32 glyph, bool colour);

} // namespace zorvik
