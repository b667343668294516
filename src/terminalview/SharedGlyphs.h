#pragma once

#include "terminalview/FontComparisons.h"

#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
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

// The box of the pixels of `image` (premultiplied ARGB or Alpha8) with
// some alpha; empty when none has.
[[nodiscard]] QRect inkedBox(const QImage& image);

// The images of one font's glyphs at one device scale, by glyph index (or
// a key the atlas makes of it and a fraction of a pixel), in pages of pixels. Shared by every view drawing that font at that scale
// (SharedGlyphs hands it out), so a glyph one view rasterised is not
// rasterised again by another; it lives while a view holds it. Pixels
// handed out stay where they are until clear(). Main (painting) thread only.
class GlyphFace {
public:
    GlyphFace() = default;
    GlyphFace(const GlyphFace&) = delete;
    GlyphFace& operator=(const GlyphFace&) = delete;

    // The glyph kept for `glyph`, or none.
    [[nodiscard]] const AtlasGlyph* find(quint32 glyph) const {
        const auto it = glyphs_.find(glyph);
        return it == glyphs_.end() ? nullptr : &it->second;
    }
    // Keeps the pixels of `image`'s inked box for `glyph`, `image` lying at
    // `origin` (its top left, from the glyph's origin); `image` is Alpha8
    // coverage or premultiplied ARGB.
    const AtlasGlyph& keep(quint32 glyph, const QImage& image, QPoint origin, bool colour);
    // Keeps that `glyph` inks nothing.
    const AtlasGlyph& keepBlank(quint32 glyph, bool colour);
    // Everything goes: pixels handed out before are no longer valid.
    void clear();

    [[nodiscard]] std::size_t bytes() const { return bytes_; }
    [[nodiscard]] std::size_t glyphsKept() const { return glyphs_.size(); }

private:
    // Room for `size` bytes, aligned for words, in the current page or a new one.
    std::uint8_t* allocate(std::size_t size);

    std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
    std::size_t pageUsed_ = 0;
    std::size_t bytes_ = 0;
    std::unordered_map<quint32, AtlasGlyph> glyphs_;
};

// The glyph images of every font and device scale the views draw, each
// (GlyphFace) shared by the views drawing that font, at that size and
// scale, and released once no view holds it any longer: a view that is
// hidden lets go of its own, and only what it alone drew goes. The
// composition root makes one and hands it to every terminal view it makes
// (a renderer given none keeps its own); the faces handed out may outlive
// it. Keeps a few dozen bytes per font and scale met besides the faces.
// Main (painting) thread only.
class SharedGlyphs {
public:
    // The images of `raw`'s glyphs (`colour`: drawn as a colour font) at
    // `scale` device pixels per pixel: the ones another view holds, or new.
    [[nodiscard]] std::shared_ptr<GlyphFace> face(const QRawFont& raw, bool colour, int scale);

    // Faces held by some view now, and the bytes of their pages (for
    // tests and benchmarks).
    [[nodiscard]] std::size_t facesHeld() const;
    [[nodiscard]] std::size_t bytesHeld() const;

private:
    // A font's identity and a scale -> the face, while some view holds it.
    std::map<std::pair<FontComparisons::Key, int>, std::weak_ptr<GlyphFace>> faces_;
};

} // namespace zorvik
