#pragma once

#include <QRawFont>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <unordered_map>

namespace zorvik {

// The box of each glyph's image, from its origin on the baseline at one
// device pixel per pixel, as the font library gives it: read once per font
// and glyph, for the fallback text's shaping (does it stay in its cells?)
// and the atlas's rasterising (where its pixels go) alike, so a new glyph's
// box costs one metrics load. Main (painting) thread only; owned by the
// fallback glyphs of one terminal font, whose font indexes it is keyed by.
class GlyphBoxes {
public:
    // The whole pixels the glyph touches; empty when it inks nothing.
    [[nodiscard]] QRect touched(int font, quint32 glyph, const QRawFont& raw);
    // Where Qt's text drawing puts the glyph's image: its top left rounded
    // down to whole pixels, its size up. Empty when the glyph inks nothing.
    [[nodiscard]] QRect placed(int font, quint32 glyph, const QRawFont& raw);

private:
    const QRectF& box(int font, quint32 glyph, const QRawFont& raw);

    std::unordered_map<std::uint64_t, QRectF> boxes_;  // (font, glyph) -> box
};

} // namespace zorvik
