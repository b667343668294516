#pragma once

#include <QByteArray>
#include <QRawFont>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

namespace zorvik {

// How one font's glyphs are read straight from its file (FontFileGlyphs).
struct FontFileReading {
    bool usable = false;   // read so; else Qt draws the font's glyphs
    QByteArray file;
    int faceIndex = 0;
    int strike = -1;       // a bitmap font's selected size; -1: scalable, set to `size`
    long size = 0;         // 26.6 pixels
    int loadFlags = 0;
    qreal colourScale = 1; // a colour font's bitmaps, scaled to its size
};

// Whether Qt draws a font's glyphs by blending coverage masks, on an image
// and on a widget (GlyphAtlas::drawnAsMasks).
struct FontMaskDrawing {
    bool onImages = true;
    bool onWidgets = true;
};

// What comparing a font with Qt's own drawing found: how its glyphs are
// read from its file, and whether Qt draws them as masks. A comparison
// draws and reads a few glyphs, milliseconds a font; kept here per font and
// size, each is made once for all the views given the same object. The
// composition root makes one and hands it to every terminal view it makes
// (a renderer given none keeps its own). Holds a few dozen bytes per font
// and size met. Main (painting) thread only.
class FontComparisons {
public:
    // What `compare` finds for `raw` (`colour`: drawn as a colour font),
    // run only the first time this font at this size is asked for. The
    // reference stays valid while this object lives.
    const FontFileReading& reading(const QRawFont& raw, bool colour, const std::function<FontFileReading()>& compare);
    const FontMaskDrawing& maskDrawing(const QRawFont& raw, const std::function<FontMaskDrawing()>& compare);

    // Comparisons run so far (for tests and benchmarks).
    [[nodiscard]] std::int64_t made() const { return made_; }

    // A font as Qt opened it: its file's 'name' table (family and style)
    // and 'head' table, size, weight, slant, hinting, and whether it is
    // drawn in colour. Read from the tables, not asked of the font: Qt's
    // stand-in for characters no font has, whose boxes it draws, has no
    // family to give. A font without those tables is told apart by Qt's
    // own font object. Also what glyph images are shared by (SharedGlyphs).
    using Key = std::tuple<QByteArray, QByteArray, qreal, int, int, int, bool, std::size_t>;
    static Key keyOf(const QRawFont& raw, bool colour);

private:
    // What `kept` holds for `key`, compared and kept the first time.
    template <class Found>
    const Found& remembered(std::map<Key, Found>& kept, Key key, const std::function<Found()>& compare);

    std::map<Key, FontFileReading> readings_;
    std::map<Key, FontMaskDrawing> maskDrawings_;
    std::int64_t made_ = 0;
};

} // namespace zorvik
