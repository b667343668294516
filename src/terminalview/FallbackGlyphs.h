#pragma once

#include "terminalview/TerminalFont.h"

#include <QGlyphRun>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRawFont>
#include <QRgb>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik {

// One cell's text as the fallback fonts draw it: the glyphs of each font
// that takes part, placed from the cell's left edge on its baseline.
struct ShapedText {
    struct Run {
        int font = 0;  // index into FallbackGlyphs::rawFont
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    std::vector<Run> runs;
    bool colour = false;     // a colour font draws some of it: blitted from a pixmap
    bool mixed = false;      // colour and plain glyphs: its pixmap depends on the pen
    bool insideCell = true;  // no ink outside its cells, so it needs no clip
    std::uint32_t id = 0;    // names its pixmaps
    std::uint64_t lastUsed = 0;
};

// Text the terminal's font lacks (CJK, emoji, symbols, grapheme clusters):
// the fallback font is found and the text shaped once per (text, style,
// width), then kept, so a frame of such text costs map lookups and glyph
// runs like the primary font's. Colour glyphs (emoji) are rasterised once
// per device pixel ratio into pixmaps and blitted, so no glyph image is
// decoded while painting.
//
// Both caches are bounded; entries not used in the latest frames go first.
// References handed out stay valid until the next trim(), which the
// renderer calls before collecting a frame. Main (painting) thread only;
// owned by the renderer, for one TerminalFont.
class FallbackGlyphs {
public:
    struct Stats {
        std::int64_t shaped = 0;      // texts shaped (fallback font looked up)
        std::int64_t rasterised = 0;  // colour pixmaps drawn
        std::int64_t hits = 0;        // texts found ready
    };
    // Bounds on the shaped texts and on the colour pixmaps kept.
    static constexpr std::size_t maxShaped = 8192;
    static constexpr std::size_t maxPixmaps = 1024;

    explicit FallbackGlyphs(const TerminalFont& font);

    // `utf8` is one cell's text (a scalar or a cluster) spanning `cells` cells.
    [[nodiscard]] const ShapedText& shaped(const std::string& utf8, TerminalFont::Variant v, int cells);
    // The font of a run; 0..3 are the terminal font's own variants.
    [[nodiscard]] const QRawFont& rawFont(int index) const { return fonts_[std::size_t(index)]; }
    // The colour text drawn on a transparent pixmap of its cells.
    [[nodiscard]] const QPixmap& pixmap(const ShapedText& text, int cells, QRgb pen, qreal devicePixelRatio);

    // Starts a frame: drops what the latest frames did not use beyond the bounds.
    void trim();
    [[nodiscard]] const Stats& stats() const { return stats_; }
    [[nodiscard]] std::size_t shapedKept() const { return shaped_.size(); }
    [[nodiscard]] std::size_t pixmapsKept() const { return pixmaps_.size(); }

private:
    struct PixmapEntry {
        QPixmap pixmap;
        std::uint64_t lastUsed = 0;
    };
    ShapedText shape(const std::string& utf8, TerminalFont::Variant v, int cells);
    // The index of a font, added to the list the first time it is seen.
    int fontIndex(const QRawFont& raw);

    const TerminalFont& font_;
    std::vector<QRawFont> fonts_;
    std::vector<bool> colourFonts_;
    std::unordered_map<std::string, std::unique_ptr<ShapedText>> shaped_;
    std::unordered_map<std::string, PixmapEntry> pixmaps_;
    std::uint64_t frame_ = 1;
    std::uint32_t nextId_ = 1;
    Stats stats_;
};

} // namespace zorvik
