#include "terminalview/GlyphBoxes.h"

#include <cmath>

namespace zorvik {

const QRectF& GlyphBoxes::box(int font, quint32 glyph, const QRawFont& raw) {
    const std::uint64_t key = (std::uint64_t(std::uint32_t(font)) << 32) | glyph;
    auto it = boxes_.find(key);
    if (it == boxes_.end())
        it = boxes_.emplace(key, raw.boundingRect(glyph)).first;
    return it->second;
}

QRect GlyphBoxes::touched(int font, quint32 glyph, const QRawFont& raw) {
    const QRectF& b = box(font, glyph, raw);
    if (b.isEmpty())
        return QRect();
    return QRect(QPoint(int(std::floor(b.left())), int(std::floor(b.top()))),
                 QPoint(int(std::ceil(b.right())) - 1, int(std::ceil(b.bottom())) - 1));
}

QRect GlyphBoxes::placed(int font, quint32 glyph, const QRawFont& raw) {
    const QRectF& b = box(font, glyph, raw);
    if (b.isEmpty())
        return QRect();
    return QRect(int(std::floor(b.left())), int(std::floor(b.top())), int(std::ceil(b.width())), int(std::ceil(b.height())));
}

} // namespace zorvik
