#include "terminalview/GlyphBoxes.h"

#include <cmath>

namespace zorvik {

QRect GlyphBoxes::touched(int font, quint32 glyph, const QRawFont& raw) {
    const std::uint64_t key = (std::uint64_t(std::uint32_t(font)) << 32) | glyph;
    if (auto it = boxes_.find(key); it != boxes_.end())
        return it->second;
    // The glyph's box, widened to whole pixels.
    const QRectF box = raw.boundingRect(glyph);
    const QRect pixels = box.isEmpty() ? QRect()
                                       : QRect(QPoint(int(std::floor(box.left())), int(std::floor(box.top()))),
                                               QPoint(int(std::ceil(box.right())) - 1, int(std::ceil(box.bottom())) - 1));
    boxes_.emplace(key, pixels);
    return pixels;
}

} // namespace zorvik
