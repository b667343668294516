#pragma once

#include "terminalview/GlyphBoxes.h"
#include "terminalview/TerminalFont.h"

#include <QGlyphRun>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QRgb>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    bool measured = true;    // insideCell known; else FallbackGlyphs::staysInCells finds it
    std::string key;         // its text, style and width: names its pixmaps
    std::uint64_t lastUsed = 0;
    std::uint64_t scalarKey = 0;               // its key among single characters, or 0
    std::list<ShapedText*>::iterator recency;  // its place among the texts by last use
};

// Text the terminal's font lacks (CJK, emoji, symbols, grapheme clusters):
// the fallback font is found and the text shaped once per (text, style,
// width), then kept, so a frame of such text costs map lookups and glyph
// runs like the primary font's. A single character is placed straight from
// the first font of the style's family list that has it (a character map
// lookup, no layout); its glyph's ink box is measured once per font and
// glyph. A character no installed font has is the style's missing-glyph
// box at once, as the layout would end up drawing it. Only clusters and
// characters none of those fonts has but some other font does take a full
// text layout with the system's fallback. Colour glyphs (emoji) are
// rasterised once per text and device pixel ratio into pixmaps and
// blitted, so no glyph image is decoded while painting.
//
// Both caches are bounded by the memory they take, sized for the tens of
// thousands of distinct characters a screen and its scrollback meet;
// entries not used in the latest frames go first. Shaped texts are kept in
// order of last use, so making room costs as much as what goes, however
// many are kept (a flood of new clusters fills the bound every few frames). References handed out
// stay valid until the next trim(), which the renderer calls before
// collecting a frame, or release(). Main (painting) thread only; owned by the renderer,
// for one TerminalFont.
class FallbackGlyphs {
public:
    struct Stats {
        std::int64_t shaped = 0;      // texts shaped (fallback font looked up)
        std::int64_t rasterised = 0;  // colour pixmaps drawn
        std::int64_t hits = 0;        // texts found ready
        std::int64_t laidOut = 0;     // texts shaped by a full text layout with the system's fallback
    };
    // Bounds, in bytes, on the shaped texts and on the colour pixmaps kept.
    static constexpr std::size_t defaultShapedBudget = 16u << 20;
    static constexpr std::size_t defaultPixmapBudget = 16u << 20;

    explicit FallbackGlyphs(const TerminalFont& font, std::size_t shapedBudget = defaultShapedBudget,
                            std::size_t pixmapBudget = defaultPixmapBudget);

    // `utf8` is one cell's text (a scalar or a cluster) spanning `cells` cells.
    [[nodiscard]] const ShapedText& shaped(const std::string& utf8, TerminalFont::Variant v, int cells);
    // The same for a cell holding one scalar, found without spelling it out.
    [[nodiscard]] const ShapedText& shaped(char32_t scalar, TerminalFont::Variant v, int cells);
    // Opens the fonts single characters of style `v` (and of emoji
    // presentation) are looked for in, one at a time until `stop` says so
    // (each takes up to a few milliseconds the first time the process
    // opens it); true once all are open. shaped() opens those not yet open
    // itself, all at once.
    bool prepareStyle(TerminalFont::Variant v, const std::function<bool()>& stop);
    // Whether the fonts of style `v` (and of emoji presentation) are all open.
    [[nodiscard]] bool styleOpen(TerminalFont::Variant v) const {
        return chains_[std::size_t(v)].built() && emojiChain_.built();
    }
    // Whether shaping `cluster` (of `cells` cells in style `v`) now takes
    // the first text layout in its style and script: it is not shaped yet
    // and no layout was made for the same font and script before. Such a
    // first opens that script's fallback fonts and shaping tables in the
    // text layout, several milliseconds; those after it cost a fraction.
    [[nodiscard]] bool firstLayoutOfItsKind(const std::string& cluster, TerminalFont::Variant v, int cells) const;
    // The font of a run; 0..3 are the terminal font's own variants.
    [[nodiscard]] const QRawFont& rawFont(int index) const { return fonts_[std::size_t(index)]; }
    // Whether a run's font draws in colour (emoji).
    [[nodiscard]] bool colourFont(int index) const { return colourFonts_[std::size_t(index)]; }
    // Whether the text inks nothing outside its `cells` cells, so it can be
    // drawn unclipped. A single character's glyph is measured only when
    // this is asked: rows put together from the atlas clip fallback text to
    // its cells whatever it inks, and need not load the glyph twice.
    [[nodiscard]] bool staysInCells(const ShapedText& text, int cells);
    // The colour text drawn on a transparent pixmap of its cells.
    [[nodiscard]] const QPixmap& pixmap(const ShapedText& text, int cells, QRgb pen, qreal devicePixelRatio);

    // Starts a frame: drops what the latest frames did not use beyond the bounds.
    void trim();
    // Drops every shaped text, pixmap and measured box (the view is
    // hidden): they are made again as the next frames meet them. The fonts
    // found stay, so font indexes handed out keep their meaning.
    void release();
    [[nodiscard]] const Stats& stats() const { return stats_; }
    [[nodiscard]] std::size_t shapedKept() const { return shaped_.size(); }
    [[nodiscard]] std::size_t pixmapsKept() const { return pixmaps_.size(); }
    // The memory the kept entries take, as the bounds count it.
    [[nodiscard]] std::size_t shapedBytes() const { return shapedBytes_; }
    [[nodiscard]] std::size_t pixmapBytes() const { return pixmapBytes_; }

private:
    struct PixmapEntry {
        QPixmap pixmap;
        std::size_t bytes = 0;
        std::uint64_t lastUsed = 0;
    };
    // The fonts tried in order for one style's single characters.
    struct Chain {
        bool started = false;
        int primary = 0;         // the style's first font: draws what no font has
        QStringList families;    // the style's, each opened in turn
        qsizetype opened = 0;    // of `families`
        std::vector<int> fonts;  // indexes into fonts_: the families installed
        [[nodiscard]] bool built() const { return started && opened == families.size(); }
    };
    // Opens the next font of `chain`, the fonts of `style`.
    void openNext(Chain& chain, const QFont& style);
    ShapedText& entry(const std::string& utf8, TerminalFont::Variant v, int cells);
    // Marks `text` used by this frame.
    void touch(ShapedText& text);
    ShapedText shape(const std::string& utf8, TerminalFont::Variant v, int cells);
    // One character from the first font of `chain` that has it, or the
    // style's missing-glyph box when no installed font has it; false when
    // the system's fallback is to find the font.
    bool shapeCharacter(char32_t cp, const QFont& style, Chain& chain, ShapedText& out);
    // What firstLayoutOfItsKind() tells apart: the style (or emoji
    // presentation) and the script of the text's first character.
    static std::uint32_t layoutKind(const std::u32string& scalars, TerminalFont::Variant v);
    // The index of a font, added to the list the first time it is seen.
    int fontIndex(const QRawFont& raw);

    const TerminalFont& font_;
    const std::size_t shapedBudget_;
    const std::size_t pixmapBudget_;
    std::vector<QRawFont> fonts_;
    std::vector<bool> colourFonts_;
    std::array<Chain, 4> chains_;  // per style
    Chain emojiChain_;             // emoji presentation: the colour font first
    GlyphBoxes boxes_;
    std::unordered_map<std::string, std::unique_ptr<ShapedText>> shaped_;
    std::list<ShapedText*> recency_;  // shaped_'s texts, the latest used first
    // (scalar, style, width) -> its entry in shaped_; emptied when entries go.
    std::unordered_map<std::uint64_t, ShapedText*> scalars_;
    std::unordered_map<std::string, PixmapEntry> pixmaps_;
    std::unordered_set<std::uint32_t> laidOutKinds_;  // layoutKind()s of the layouts made
    std::size_t shapedBytes_ = 0;
    std::size_t pixmapBytes_ = 0;
    std::uint64_t frame_ = 1;
    Stats stats_;
};

} // namespace zorvik
