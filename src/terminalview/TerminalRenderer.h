#pragma once

#include "terminalview/FallbackGlyphs.h"
#include "terminalview/TerminalFont.h"
#include "terminalview/TerminalViewColors.h"
#include "vt/Cell.h"
#include "vt/Style.h"
#include "vt/links/ScreenLinks.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <optional>
#include <vector>

class QPainter;

namespace zorvik {

namespace vt {
class Terminal;
}

// What the view shows on top of the terminal's own state.
struct RenderOverlay {
    bool focused = true;
    bool cursorBlinkOn = true;  // blink phase of a blinking cursor
    bool textBlinkOn = true;    // blink phase of SGR 5 text
    std::optional<vt::CellLink> hoveredLink;  // underlined; absolute lines
    QString preedit;            // input-method text being composed, at the cursor
};

// Draws rows of a terminal with QPainter. Text is drawn as glyph runs at
// exact cell positions, one run per font and colour for all rows painted,
// so a dense coloured screen costs a few calls rather than one per cell.
// Characters the primary font lacks, wide ones and clusters are shaped once
// by the fallback fonts (FallbackGlyphs) and join the same runs; colour
// emoji are blitted from pixmaps drawn once.
class TerminalRenderer {
public:
    explicit TerminalRenderer(const QFont& font);
    ~TerminalRenderer();

    void setFont(const QFont& font);
    [[nodiscard]] const TerminalFont& font() const { return *font_; }
    [[nodiscard]] const CellMetrics& metrics() const { return font_->metrics(); }
    // What the fallback text cache has done so far (for benchmarks).
    [[nodiscard]] const FallbackGlyphs::Stats& fallbackStats() const { return fallback_->stats(); }
    void setColors(const TerminalViewColors& colors) { colors_ = colors; }
    [[nodiscard]] const TerminalViewColors& colors() const { return colors_; }

    // The colour behind text with the default background (reverse video aware).
    [[nodiscard]] QColor defaultBackground(const vt::Terminal& terminal) const;

    // Paints view rows [firstRow, lastRow] of what the terminal shows from its
    // display top, the grid's top left at (0, 0). When blinkingRows is given,
    // each painted row's entry says whether it holds blinking text.
    void paintRows(QPainter& painter, const vt::Terminal& terminal, int firstRow, int lastRow,
                   const RenderOverlay& overlay, std::vector<bool>* blinkingRows = nullptr);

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
    struct BoxItem {
        int row = 0;
        int col = 0;
        char32_t cp = 0;
        QRgb color = 0;
    };
    struct Decoration {
        int row = 0;
        int from = 0;  // columns [from, to)
        int to = 0;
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

    // Fills a row's backgrounds and queues its text and decorations.
    void collectRow(QPainter& p, const vt::Terminal& t, int row, const RenderOverlay& overlay, bool& blinking);
    [[nodiscard]] Resolved resolve(const vt::Terminal& t, uint16_t styleId, bool selected) const;
    [[nodiscard]] QRgb color(const vt::Terminal& t, vt::ColorCode code, bool foreground, bool bold) const;
    void addGlyph(QRgb color, int font, quint32 glyph, QPointF at);
    // Queues one cell's fallback text: into the glyph runs when it can.
    void addFallback(const ShapedText& text, int row, int col, int cells, QRgb color);
    [[nodiscard]] const ShapedText& shapedCell(const vt::Terminal& t, const vt::Cell& cell, TerminalFont::Variant v);
    void drawDecoration(QPainter& p, int y, const Decoration& d) const;
    void drawCursor(QPainter& p, const vt::Terminal& t, int row, const RenderOverlay& overlay);
    void drawPreedit(QPainter& p, const vt::Terminal& t, int row, const RenderOverlay& overlay);
    void drawText(QPainter& p, int col, int y, const ShapedText& text, QRgb color, int cells);

    std::unique_ptr<TerminalFont> font_;
    std::unique_ptr<FallbackGlyphs> fallback_;
    TerminalViewColors colors_;
    std::vector<GlyphBucket> buckets_;
    size_t bucketsUsed_ = 0;
    std::unordered_map<uint64_t, size_t> bucketIndex_;  // (colour, font) → bucket
    size_t lastBucket_ = SIZE_MAX;
    uint64_t lastBucketKey_ = 0;
    std::vector<TextItem> texts_;
    std::vector<BoxItem> boxes_;
    std::vector<Decoration> decorations_;
};

} // namespace zorvik
