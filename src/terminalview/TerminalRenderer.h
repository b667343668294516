#pragma once

#include "platform/Scheduler.h"
#include "terminalview/FallbackGlyphs.h"
#include "terminalview/FontFileGlyphs.h"
#include "terminalview/SharedGlyphs.h"
#include "terminalview/TerminalFont.h"
#include "terminalview/TerminalViewColors.h"
#include "vt/Cell.h"
#include "vt/Style.h"
#include "vt/links/ScreenLinks.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <optional>
#include <vector>

class QPainter;

namespace zorvik {

namespace vt {
class Terminal;
}
class GlyphAtlas;

// What the view shows on top of the terminal's own state.
struct RenderOverlay {
    bool focused = true;
    bool cursorBlinkOn = true;  // blink phase of a blinking cursor
    bool textBlinkOn = true;    // blink phase of SGR 5 text
    std::optional<vt::CellLink> hoveredLink;  // underlined; absolute lines
    QString preedit;            // input-method text being composed, at the cursor
};

// Draws rows of a terminal with QPainter. Each row's backgrounds and text
// are put together in an image of the row and drawn at once: glyphs come
// from an atlas that rasterised each one once per font and glyph
// (GlyphAtlas), blended with Qt's own arithmetic, so the pixels are those
// Qt's text drawing gives. Characters the primary font lacks, wide ones and
// clusters are shaped once by the fallback fonts (FallbackGlyphs); colour
// emoji are images in the same atlas.
//
// Where the rows cannot be put together so (a painter scaled by a fraction
// or not drawing on pixels, a desktop asking for subpixel or unsmoothed
// text on a widget) and for glyphs reaching out of their row, Qt draws the
// text as glyph runs at exact cell positions, one run per font and colour
// for all rows painted.
class TerminalRenderer {
public:
    explicit TerminalRenderer(const QFont& font);
    ~TerminalRenderer();

    // Keeps what comparing fonts with Qt's drawing finds in `shared` (which
    // outlives the renderer) instead of in a store of its own, so a font
    // another view compared is not compared again.
    void shareFontComparisons(FontComparisons& shared);
    // Compares the fonts it meets off the main thread, on `scheduler`,
    // while it keeps comparisons of its own (shared ones come with the
    // scheduler of whoever made them; without either, it compares at once
    // on the main thread), and calls `compared` on the main thread each
    // time a comparison it waited for is back: meanwhile that font is
    // drawn as Qt draws it, and the next frame uses the finding.
    void compareFontsOn(std::shared_ptr<Scheduler> scheduler, std::function<void()> compared);
    // Reads the glyph images of text shaped ahead (prepareRows()) as
    // `scheduler`'s off-main work instead of on the main thread, and calls
    // `read` on the main thread each time a reading is back: meanwhile
    // prepareRows() leaves the rows waiting for them unfinished, and
    // readingGlyphs() says so.
    void readGlyphsOn(std::shared_ptr<Scheduler> scheduler, std::function<void()> read);
    [[nodiscard]] bool readingGlyphs() const;
    // Keeps glyph images in `shared` (which outlives the renderer) instead
    // of in a store of its own, so a glyph another view drew at the same
    // font, size and scale is blitted from the same image.
    void shareGlyphs(SharedGlyphs& shared);
    // Lets go of the glyph images and fallback text this renderer keeps
    // (its view is hidden): what no other view holds is freed, and made
    // again by the next frame.
    void releaseGlyphs();

    void setFont(const QFont& font);
    [[nodiscard]] const TerminalFont& font() const { return *font_; }
    [[nodiscard]] const CellMetrics& metrics() const { return font_->metrics(); }
    // What the fallback text cache has done so far (for benchmarks).
    [[nodiscard]] const FallbackGlyphs::Stats& fallbackStats() const { return fallback_->stats(); }
    // Glyphs the atlas has rasterised so far (for benchmarks).
    [[nodiscard]] std::int64_t glyphsRasterised() const;
    // The bytes of the glyph images it holds, shared or not (for tests).
    [[nodiscard]] std::size_t glyphBytes() const;
    void setColors(const TerminalViewColors& colors) { colors_ = colors; }
    [[nodiscard]] const TerminalViewColors& colors() const { return colors_; }

    // The colour behind text with the default background (reverse video aware).
    [[nodiscard]] QColor defaultBackground(const vt::Terminal& terminal) const;

    // Paints view rows [firstRow, lastRow] of what the terminal shows from its
    // display top, the grid's top left at (0, 0). When blinkingRows is given,
    // each painted row's entry says whether it holds blinking text.
    void paintRows(QPainter& painter, const vt::Terminal& terminal, int firstRow, int lastRow,
                   const RenderOverlay& overlay, std::vector<bool>* blinkingRows = nullptr);
    // Shapes the fallback text (clusters, wide and other characters the
    // terminal's font lacks) of view rows [firstRow, lastRow] that is not
    // shaped yet, and makes the images of its glyphs the atlas lacks (at
    // the scale of the last rows put together from it, if any), row by row
    // until `budget` is spent on `clock`, so that painting them next finds
    // both ready. The budget is checked after each text shaped, each
    // fallback font opened and each batch of glyph images made, and a first
    // that takes milliseconds (a fallback font opened, a font the atlas
    // meets) is left to the next call unless this one has made nothing
    // ready yet or has room left for it (kFontOpened, kFontMet), and the
    // first cluster of its kind unless this one has made nothing ready
    // yet: a row of text never met before may be
    // left unfinished, what was made of it kept; a row calls starting at
    // it left unfinished kUnfinishedCalls times gets one budget more on
    // each call after, until it is finished. Each call makes at least one
    // font, text or batch of images more ready. With a scheduler to read
    // glyph images on (readGlyphsOn()), the images are read there and the
    // call goes on shaping the rows after while they are being read, and
    // rows whose fonts are being compared off the calling thread
    // (compareFontsOn()) wait for the finding likewise; a row calls
    // starting at it left waiting for images being read kWaitingCalls
    // times has its images read on the calling thread, within the budget,
    // on the calls after, until it is finished. Returns the last row whose text is all ready:
    // firstRow - 1 when none is, lastRow when all of it is.
    int prepareRows(const vt::Terminal& terminal, int firstRow, int lastRow, const Scheduler& clock,
                    std::chrono::nanoseconds budget);
    static constexpr int kUnfinishedCalls = 3;
    static constexpr int kWaitingCalls = 4;
    // What the firsts a call starts only with room left for them take, at
    // most, on a quiet machine: a fallback font opened, and a font met by
    // the atlas (how Qt draws it found, its comparison started).
    static constexpr std::chrono::microseconds kFontOpened{1000};
    static constexpr std::chrono::microseconds kFontMet{3500};

private:
    struct Resolved {
        QRgb fg = 0;
        QRgb bg = 0;
        QRgb underlineColor = 0;
        uint16_t flags = 0;
        uint8_t underline = 0;
        TerminalFont::Variant variant = TerminalFont::Regular;
        bool showText = true;
    };
    struct GlyphBucket {
        QRgb color = 0;
        int font = 0;  // FallbackGlyphs::rawFont index
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    // Fallback text drawn on its own: colour (from a pixmap) or reaching
    // out of its cells (clipped to them).
    struct TextItem {
        int row = 0;
        int col = 0;
        int cells = 1;
        const ShapedText* text = nullptr;
        QRgb color = 0;
    };
    // A glyph drawn at a cell, from its top left on the baseline.
    struct CellGlyph {
        int row = 0;
        int font = 0;  // FallbackGlyphs::rawFont index
        quint32 glyph = 0;
        QPointF at;
        QRgb color = 0;
    };
    // Columns [from, to) of a row.
    struct Span {
        int row = 0;
        int from = 0;
        int to = 0;
    };
    struct Background : Span {
        QRgb color = 0;
    };
    // A row being put together in device pixels.
    struct RowPixels {
        QRgb* bits = nullptr;
        std::ptrdiff_t stride = 0;  // pixels
        QRect bounds;               // the whole row, from its top left
        int scale = 1;
        bool widget = false;        // drawn on a widget: Qt draws in each font's own format there
        qreal top = 0;              // the row's top in the painter's coordinates
    };
    struct BoxItem {
        int row = 0;
        int col = 0;
        char32_t cp = 0;
        QRgb color = 0;
    };
    struct Decoration : Span {
        uint8_t underline = 0;
        QRgb underlineColor = 0;
        bool strike = false;
        bool overline = false;
        QRgb fg = 0;
        bool sameAs(const Decoration& o) const {
            return underline == o.underline && underlineColor == o.underlineColor && strike == o.strike &&
                   overline == o.overline && fg == o.fg;
        }
        bool any() const { return underline != 0 || strike || overline; }
    };

    // Queues a row's backgrounds, text and decorations.
    void collectRow(const vt::Terminal& t, int row, const RenderOverlay& overlay, bool& blinking);
    [[nodiscard]] Resolved resolve(const vt::Terminal& t, uint32_t pen, bool selected) const;
    [[nodiscard]] QRgb color(const vt::Terminal& t, vt::ColorCode code, bool foreground, bool bold) const;
    void addGlyph(QRgb color, int font, quint32 glyph, QPointF at);
    void drawGlyphRuns(QPainter& p);
    // Device pixels per pixel when rows can be put together in images
    // for this painter; 0 when Qt must draw them.
    [[nodiscard]] static int composedScale(const QPainter& p);
    // Puts the collected rows together and draws them; what cannot be is
    // left in the glyph runs and deferredTexts_ for Qt to draw.
    void composeRows(QPainter& p, int firstRow, int lastRow, int cols, int scale);
    // Blends one glyph onto a row within `clip` (device pixels); false, with
    // nothing drawn, when it cannot be (its pixels would not be Qt's, or it
    // reaches beyond `clip` while `clipped` is false).
    bool composeGlyph(RowPixels& row, int font, quint32 glyph, QPointF at, QRgb color, const QRect& clip, bool clipped,
                      bool check);
    bool composeText(RowPixels& row, const TextItem& item);
    // Adds to requests_ the glyphs of `text` whose fonts are drawn from
    // the atlas's masks, at `scale` device pixels per pixel; those placed
    // between pixels are drawn into the atlas now.
    void requestGlyphs(const ShapedText& text, int scale, bool onWidget);
    // Queues one cell's fallback text: into the glyph runs when it can.
    void addFallback(const ShapedText& text, int row, int col, int cells, QRgb color);
    // A new atlas on the comparisons and glyph images in use.
    [[nodiscard]] std::unique_ptr<GlyphAtlas> makeAtlas();
    [[nodiscard]] const ShapedText& shapedCell(const vt::Terminal& t, const vt::Cell& cell, TerminalFont::Variant v);
    void drawDecoration(QPainter& p, int y, const Decoration& d) const;
    void drawCursor(QPainter& p, const vt::Terminal& t, int row, const RenderOverlay& overlay);
    void drawPreedit(QPainter& p, const vt::Terminal& t, int row, const RenderOverlay& overlay);
    void drawText(QPainter& p, int col, int y, const ShapedText& text, QRgb color, int cells);

    std::unique_ptr<TerminalFont> font_;
    std::unique_ptr<FallbackGlyphs> fallback_;
    // The comparisons the atlas keeps its findings in: its own until shared.
    std::unique_ptr<FontComparisons> ownComparisons_;
    FontComparisons* comparisons_ = nullptr;
    // The glyph images the atlas keeps its faces in: its own until shared.
    std::unique_ptr<SharedGlyphs> ownSharedGlyphs_;
    SharedGlyphs* sharedGlyphs_ = nullptr;
    std::function<void()> fontsCompared_;
    // Made before the atlas, which makeAtlas() gives them to.
    std::shared_ptr<Scheduler> readingScheduler_;  // reads glyph images off the main thread; null: here
    std::function<void()> glyphsRead_;
    std::unique_ptr<GlyphAtlas> atlas_;
    TerminalViewColors colors_;
    std::vector<GlyphBucket> buckets_;
    size_t bucketsUsed_ = 0;
    std::unordered_map<uint64_t, size_t> bucketIndex_;  // (colour, font) → bucket
    size_t lastBucket_ = SIZE_MAX;
    uint64_t lastBucketKey_ = 0;
    std::vector<CellGlyph> glyphs_;
    std::vector<Background> backgrounds_;
    std::vector<TextItem> texts_;
    std::vector<TextItem> deferredTexts_;  // left for Qt to draw
    QImage rowImage_;
    std::vector<FontFileGlyphs::Request> requests_;
    std::vector<const ShapedText*> rowTexts_;  // fallback text shaped ahead, its glyphs not yet read
    // Texts shaped ahead whose glyph images are read together, at least.
    static constexpr std::size_t kTextsReadTogether = 96;
    int unfinishedRow_ = -1;  // the row the last prepareRows() stopped inside; -1: none
    int unfinishedCalls_ = 0;  // the calls in a row that left it unfinished for the budget
    int waitingCalls_ = 0;     // the calls in a row that left it waiting for glyph images
    bool composing_ = false;  // this update's rows are put together in images
    // How the latest rows put together were: their device scale (0: none
    // yet) and whether on a widget. Text shaped ahead gets its glyph
    // images made for the same.
    int composedScale_ = 0;
    bool composedOnWidget_ = false;
    std::vector<BoxItem> boxes_;
    std::vector<Decoration> decorations_;
};

} // namespace zorvik
