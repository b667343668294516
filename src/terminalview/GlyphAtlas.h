#pragma once

#include "terminalview/FontFileGlyphs.h"

#include <QImage>
#include <QRawFont>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik {

// One glyph's pixels as the atlas keeps them: the box it inks, in device
// pixels from its origin on the baseline, and those pixels, row after row.
struct AtlasGlyph {
    QRect ink;                        // empty when the glyph inks nothing
    const std::uint8_t* pixels = nullptr;  // coverage bytes, or premultiplied ARGB words when colour
    int stride = 0;                   // pixels from one row to the next: coverage rows end in
                                      // zeros up to a multiple of four, so they can be read in fours
    bool colour = false;              // an image of its own colours (emoji), not a coverage mask
};

// Glyphs rasterised once per font and glyph index at one device scale, kept
// as coverage masks (or, for colour fonts, premultiplied images) in pages
// the renderer blits from, so drawing a glyph again loads nothing from the
// font. At one device pixel per pixel a glyph's pixels are read straight
// from its font's file in one load where that draws as Qt does
// (FontFileGlyphs); at other scales, and for fonts Qt draws otherwise (a
// font it slants or emboldens itself, one not in a file), it is rasterised
// by Qt's own text drawing onto a transparent image. Either way its pixels
// are those Qt would draw for it on an image.
//
// Whether Qt draws a font's glyphs as such masks is told apart too: it
// blends the glyphs of fonts with PostScript outlines in linear light, and
// draws a widget's text in the font's own format, which is a coverage mask
// unless the desktop asks for subpixel or unsmoothed text.
//
// Bounded by the memory its pages take; everything goes when a frame starts
// beyond the bound or at another scale, so what a frame was handed stays
// valid until the next beginFrame(). What comparing fonts with Qt's drawing
// found is kept in the FontComparisons it is given, shared with other
// views. Main (painting) thread only; owned by the renderer, for one
// terminal font.
class GlyphAtlas {
public:
    static constexpr std::size_t defaultBudget = 48u << 20;

    // `comparisons` outlives the atlas.
    explicit GlyphAtlas(FontComparisons& comparisons, std::size_t budget = defaultBudget);

    // Starts a frame drawn at `scale` device pixels per pixel.
    void beginFrame(int scale);
    // The glyph `glyph` of `raw`, known to the renderer as font `font`.
    [[nodiscard]] const AtlasGlyph& glyph(int font, quint32 glyph, const QRawFont& raw, bool colourFont);
    // Rasterises at once, on several threads, the requested glyphs not kept
    // yet that can be read straight from their fonts' files: a frame full of
    // new glyphs waits for them together. The rest wait for glyph().
    void prepare(const std::vector<FontFileGlyphs::Request>& requests);
    // Whether Qt draws this font's glyphs, on a widget or an image, by
    // blending the coverage masks kept here (colour fonts: their images).
    [[nodiscard]] bool drawnAsMasks(int font, const QRawFont& raw, bool colourFont, bool onWidget);

    [[nodiscard]] std::int64_t rasterised() const { return rasterised_; }
    [[nodiscard]] std::size_t bytes() const { return bytes_; }
    [[nodiscard]] std::size_t glyphsKept() const { return glyphs_.size(); }

private:
    // Room for `size` bytes, aligned for words, in the current page or a new one.
    std::uint8_t* allocate(std::size_t size);
    // Keeps the pixels of `image`'s inked box, `image` lying at `origin`
    // (its top left, from the glyph's origin).
    AtlasGlyph keep(const QImage& image, QPoint origin, bool colour);
    AtlasGlyph drawn(const QRawFont& raw, quint32 glyph, bool colour);
    void clear();

    const std::size_t budget_;
    int scale_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
    std::size_t pageUsed_ = 0;
    std::size_t bytes_ = 0;
    std::unordered_map<std::uint64_t, AtlasGlyph> glyphs_;  // (font, glyph) -> pixels
    FontComparisons& comparisons_;
    std::vector<const FontMaskDrawing*> fonts_;  // by font; null until asked for
    FontFileGlyphs files_;
    std::unordered_set<std::uint64_t> preparing_;
    std::vector<FontFileGlyphs::Request> missing_;
    QImage canvas_;
    std::int64_t rasterised_ = 0;
};

} // namespace zorvik
