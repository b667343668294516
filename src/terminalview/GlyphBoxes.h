#pragma once

#include <QRawFont>
#include <QRect>

#include <cstdint>
#include <unordered_map>

namespace zorvik {

// The box of pixels each glyph touches, from its origin on the baseline at
// one device pixel per pixel, as the font library's metrics give it: read
// once per font and glyph. Main (painting) thread only; owned by the
// fallback glyphs of one terminal font, whose font indexes it is keyed by.
class GlyphBoxes {
public:
    // The whole pixels the glyph touches; empty when it inks nothing.
    [[nodiscard]] QRect touched(int font, quint32 glyph, const QRawFont& raw);
    // Forgets every box: each is read again when next asked for.
    void clear() { decltype(boxes_)().swap(boxes_); }

private:
    std::unordered_map<std::uint64_t, QRect> boxes_;  // (font, glyph) -> box
};

} // namespace zorvik
