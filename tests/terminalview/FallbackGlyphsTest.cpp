#include "TerminalViewTestSupport.h"
#include "terminalview/FallbackGlyphs.h"
#include "terminalview/TerminalRenderer.h"
#include "terminalview/VtTerminal.h"
#include "vt/Unicode.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::test::testFont;

namespace {

struct Case {
    const char* name;
    std::string text;  // one cell's text
    const char* sgr;   // its style
    int cells;
};

// The case's cells filled with the background, at the device scale.
QImage blankCells(const CellMetrics& m, const Case& c, QRgb bg, qreal dpr) {
    QImage image(QSize(c.cells * m.width, m.height) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(bg);
    return image;
}

// Qt's own text drawing of one cell, fonts found afresh: the emoji font
// first for emoji sequences, the style's font otherwise, kept in the cell.
QImage drawnByQt(const TerminalFont& font, const Case& c, QRgb fg, QRgb bg, TerminalFont::Variant v, qreal dpr) {
    const CellMetrics& m = font.metrics();
    QImage image = blankCells(m, c, bg, dpr);
    QPainter p(&image);
    p.setClipRect(QRect(0, 0, c.cells * m.width, m.height));
    const QString text = QString::fromStdString(c.text);
    p.setFont(vt::Unicode::prefersEmojiPresentation(text.toStdU32String()) ? font.emojiFont() : font.font(v));
    p.setPen(QColor(fg));
    p.drawText(QPointF(0, m.baseline), text);
    return image;
}

// The renderer's drawing of a one-row terminal holding the cell.
QImage drawnByRenderer(TerminalRenderer& renderer, const Case& c, qreal dpr) {
    vt::TerminalOptions o;
    o.cols = c.cells;
    o.rows = 1;
    vt::Terminal terminal(o);
    terminal.setDefaultPalette(renderer.colors().palette);
    terminal.feed(std::string("\x1b[?25l") + c.sgr + c.text);
    const CellMetrics& m = renderer.metrics();
    QImage image(QSize(c.cells * m.width, m.height) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    renderer.paintRows(p, terminal, 0, 0, RenderOverlay{});
    return image;
}

const Case cases[] = {
    {"hanzi", "\u6f22", "", 2},
    {"kana in bold red", "\u3072", "\x1b[1;31m", 2},
    {"italic hanzi", "\u5b57", "\x1b[3m", 2},
    {"emoji", "\U0001F600", "", 2},
    {"skin tone", "\U0001F44D\U0001F3FD", "", 2},
    {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "", 2},
    {"flag", "\U0001F1EF\U0001F1F5", "", 2},
    {"heart with VS16", "\u2764\uFE0F", "\x1b[32m", 2},
    {"powerline branch", "\ue0a0", "\x1b[36m", 1},
    {"powerline arrow", "\ue0b0", "\x1b[36m", 1},
    {"icon", "\uf115", "", 1},
    {"accented cluster", "e\u0301", "", 1},
    {"the same letter with another mark", "e\u0300", "", 1},
    {"the same letter with two marks", "e\u0301\u0323", "", 1},
    {"in bold", "e\u0301\u0323", "\x1b[1m", 1},
    {"a character no font has", "\U0010FFFD", "", 1},
    {"no font has it in bold italic", "\U0010FFFD", "\x1b[1;3;35m", 1},
};

// Each fallback text is drawn from the cache exactly as Qt draws it with
// font fallback, plain and colour glyphs alike, at one and two device
// pixels per pixel; a repeated drawing shapes and rasterises nothing new.
TEST(FallbackGlyphs, CachedDrawingEqualsQtTextDrawing) {
    for (const qreal dpr : {1.0, 2.0}) {
        TerminalRenderer renderer(testFont(16));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpr));
            const QImage ours = drawnByRenderer(renderer, c, dpr);
            // Colours and style as the terminal resolved them.
            vt::TerminalOptions o;
            o.cols = c.cells;
            o.rows = 1;
            vt::Terminal t(o);
            t.setDefaultPalette(renderer.colors().palette);
            t.feed(std::string(c.sgr) + c.text);
            const vt::Cell cell = t.line(t.displayTop()).cells[0];
            const vt::Style& style = t.style(cell.pen);
            auto rgb = [](vt::Rgb c) { return qRgb(c.r, c.g, c.b); };
            const QRgb bg = rgb(t.palette().background);
            const QRgb fg = rgb(style.fg == vt::kDefaultColor ? t.palette().foreground : t.palette().colors[size_t(style.fg)]);
            const auto v = TerminalFont::variant(style.flags & vt::kBold, style.flags & vt::kItalic);
            const QImage qt = drawnByQt(renderer.font(), c, fg, bg, v, dpr);
            EXPECT_EQ(ours, qt);

            const FallbackGlyphs::Stats before = renderer.fallbackStats();
            EXPECT_EQ(drawnByRenderer(renderer, c, dpr), ours);
            EXPECT_EQ(renderer.fallbackStats().shaped, before.shaped);
            EXPECT_EQ(renderer.fallbackStats().rasterised, before.rasterised);
            EXPECT_GT(renderer.fallbackStats().hits, before.hits);
        }
    }
}

// Qt's drawing of the glyphs `fallback` shaped for one cell, at the places
// shaping gave them, kept in the cell.
QImage shapedDrawnByQt(const TerminalFont& font, FallbackGlyphs& fallback, const Case& c, QRgb fg, QRgb bg,
                       TerminalFont::Variant v, qreal dpr) {
    const CellMetrics& m = font.metrics();
    QImage image = blankCells(m, c, bg, dpr);
    QPainter p(&image);
    p.setClipRect(QRect(0, 0, c.cells * m.width, m.height));
    p.setPen(QColor(fg));
    for (const ShapedText::Run& r : fallback.shaped(c.text, v, c.cells).runs) {
        QGlyphRun run;
        run.setRawFont(fallback.rawFont(r.font));
        run.setGlyphIndexes(r.glyphs);
        run.setPositions(r.positions);
        p.drawGlyphRun(QPointF(0, m.baseline), run);
    }
    return image;
}

// Letters carrying random combining marks, whose marks the shaping places
// between pixels, are drawn as Qt draws those glyphs at those places, in
// each style, at one and two device pixels per pixel, by a renderer that
// drew hundreds of others before them.
TEST(FallbackGlyphs, MarksPlacedBetweenPixelsDrawAsQtDrawsThem) {
    std::mt19937 rng(71);
    const char* styles[] = {"", "\x1b[1;33m", "\x1b[3m", "\x1b[1;3;36m"};
    for (const qreal dpr : {1.0, 2.0}) {
        TerminalRenderer renderer(testFont(16));
        FallbackGlyphs fallback(renderer.font());
        for (int i = 0; i < 150; ++i) {
            std::string text(1, char('a' + rng() % 26));
            vt::Unicode::appendUtf8(text, char32_t(0x300 + rng() % 112));
            vt::Unicode::appendUtf8(text, char32_t(0x300 + rng() % 112));
            const Case c{"cluster", text, styles[rng() % std::size(styles)], 1};
            SCOPED_TRACE(text + " in \"" + std::string(c.sgr + std::min<std::size_t>(1, std::strlen(c.sgr))) +
                         "\" at " + std::to_string(dpr));
            vt::TerminalOptions o;
            o.cols = 1;
            o.rows = 1;
            vt::Terminal t(o);
            t.setDefaultPalette(renderer.colors().palette);
            t.feed(std::string(c.sgr) + c.text);
            const vt::Style& style = t.style(t.line(t.displayTop()).cells[0].pen);
            auto rgb = [](vt::Rgb c) { return qRgb(c.r, c.g, c.b); };
            const bool bold = style.flags & vt::kBold;
            const QRgb fg = rgb(style.fg == vt::kDefaultColor ? t.palette().foreground
                                                             : t.palette().colors[size_t(style.fg) + (bold && renderer.colors().boldIsBright ? 8 : 0)]);
            const auto v = TerminalFont::variant(bold, style.flags & vt::kItalic);
            EXPECT_EQ(drawnByRenderer(renderer, c, dpr),
                      shapedDrawnByQt(renderer.font(), fallback, c, fg, rgb(t.palette().background), v, dpr));
        }
    }
}

// Clusters of one letter with different marks are told apart by the
// caches: drawn one after the other by one renderer, each draws its own
// marks, also after a thousand other clusters, each drawn from a terminal
// of its own (where the engine numbers its clusters afresh).
TEST(FallbackGlyphs, ClustersOfOneLetterWithOtherMarksDrawApart) {
    TerminalRenderer renderer(testFont(16));
    const Case acute{"acute", "a\u0301", "", 1}, grave{"grave", "a\u0300", "", 1},
        both{"acute and dot below", "a\u0301\u0323", "", 1};
    const QImage first[] = {drawnByRenderer(renderer, acute, 1.0), drawnByRenderer(renderer, grave, 1.0),
                            drawnByRenderer(renderer, both, 1.0)};
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[0], first[2]);
    EXPECT_NE(first[1], first[2]);
    // Other clusters, a frame each.
    for (char32_t base = U'a'; base <= U'z'; ++base)
        for (char32_t mark = 0x300; mark < 0x370; mark += 3) {
            std::string text;
            vt::Unicode::appendUtf8(text, base);
            vt::Unicode::appendUtf8(text, mark);
            vt::Unicode::appendUtf8(text, char32_t(0x316 + (mark % 7)));
            (void)drawnByRenderer(renderer, Case{"other", text, "", 1}, 1.0);
        }
    EXPECT_EQ(drawnByRenderer(renderer, grave, 1.0), first[1]);
    EXPECT_EQ(drawnByRenderer(renderer, both, 1.0), first[2]);
    EXPECT_EQ(drawnByRenderer(renderer, acute, 1.0), first[0]);
}

// The caches keep to the memory they are given; what the latest frame used
// stays, and the newest entries are found again without shaping.
TEST(FallbackGlyphs, CachesStayWithinTheirBounds) {
    TerminalFont font(testFont(14));
    constexpr std::size_t shapedBudget = 256 * 1024, pixmapBudget = 512 * 1024;
    FallbackGlyphs glyphs(font, shapedBudget, pixmapBudget);
    auto utf8 = [](char32_t cp) { return QString::fromUcs4(&cp, 1).toStdString(); };
    const std::size_t total = 6000;
    for (std::size_t i = 0; i < total; ++i) {
        if (i % 500 == 0) {
            glyphs.trim();
            ASSERT_LE(glyphs.shapedBytes(), shapedBudget) << i;
        }
        (void)glyphs.shaped(utf8(char32_t(0x4E00 + i)), TerminalFont::Regular, 2);
    }
    glyphs.trim();
    EXPECT_LE(glyphs.shapedBytes(), shapedBudget);
    EXPECT_LT(glyphs.shapedKept(), total);
    EXPECT_EQ(glyphs.stats().shaped, std::int64_t(total));
    // The newest texts are kept: found again without shaping.
    (void)glyphs.shaped(utf8(char32_t(0x4E00 + total - 1)), TerminalFont::Regular, 2);
    EXPECT_EQ(glyphs.stats().shaped, std::int64_t(total));

    // Colour pixmaps: one per emoji and scale, dropped beyond their own bound.
    const std::size_t pixmaps = 600;
    for (std::size_t i = 0; i < pixmaps; ++i) {
        if (i % 20 == 0) {
            glyphs.trim();
            ASSERT_LE(glyphs.pixmapBytes(), pixmapBudget) << i;
        }
        const ShapedText& text = glyphs.shaped(utf8(char32_t(0x1F600 + i % 80)), TerminalFont::Regular, 2);
        ASSERT_TRUE(text.colour) << i;
        (void)glyphs.pixmap(text, 2, qRgb(0, 0, 0), 1.0 + double(i / 80) / 4);
    }
    glyphs.trim();
    EXPECT_LE(glyphs.pixmapBytes(), pixmapBudget);
    EXPECT_LT(glyphs.pixmapsKept(), pixmaps);
}

// Room is made by dropping the texts used longest ago, not the ones made
// first: a text drawn again in a later frame stays while newer ones that
// were not go, and a character whose text went is shaped again, the same.
TEST(FallbackGlyphs, TheTextsUsedLongestAgoGoFirst) {
    TerminalFont font(testFont(14));
    constexpr std::size_t shapedBudget = 128 * 1024;
    FallbackGlyphs glyphs(font, shapedBudget);
    const char32_t kept = U'\u6f22', dropped = U'\u5b57';
    const ShapedText& first = glyphs.shaped(dropped, TerminalFont::Regular, 2);
    const std::vector<quint32> firstGlyphs(first.runs.at(0).glyphs.begin(), first.runs.at(0).glyphs.end());
    (void)glyphs.shaped(kept, TerminalFont::Regular, 2);
    for (char32_t cp = 0x4E00; glyphs.shapedBytes() < shapedBudget; ++cp) {
        glyphs.trim();
        // Every frame draws `kept` again, and two characters not met before.
        (void)glyphs.shaped(kept, TerminalFont::Regular, 2);
        (void)glyphs.shaped(cp, TerminalFont::Regular, 2);
        (void)glyphs.shaped(std::string("e\u0301"), TerminalFont::Variant(int(cp % 4)), 1);
    }
    glyphs.trim();
    glyphs.trim();
    EXPECT_LE(glyphs.shapedBytes(), shapedBudget);
    const std::int64_t shaped = glyphs.stats().shaped;
    (void)glyphs.shaped(kept, TerminalFont::Regular, 2);
    EXPECT_EQ(glyphs.stats().shaped, shaped) << "a text drawn in every frame was dropped";
    const ShapedText& again = glyphs.shaped(dropped, TerminalFont::Regular, 2);
    EXPECT_EQ(glyphs.stats().shaped, shaped + 1) << "the text used longest ago stayed";
    const std::vector<quint32> againGlyphs(again.runs.at(0).glyphs.begin(), again.runs.at(0).glyphs.end());
    EXPECT_EQ(againGlyphs, firstGlyphs);
}

// A character no installed font has is its style's missing-glyph box,
// placed without a text layout: the layout's search through every fallback
// font is what makes the first such character of a style take tens of
// milliseconds. Drawn as Qt draws it (CachedDrawingEqualsQtTextDrawing).
TEST(FallbackGlyphs, CharactersNoFontHasAreNotSearchedFor) {
    TerminalFont font(testFont(14));
    FallbackGlyphs glyphs(font);
    for (const char32_t cp : {U'\U0010FFFD', U'\U0010FFFC', U'\U000FFFFD'}) {
        for (const TerminalFont::Variant v : {TerminalFont::Regular, TerminalFont::Bold, TerminalFont::Italic,
                                              TerminalFont::BoldItalic}) {
            const ShapedText& text = glyphs.shaped(cp, v, 1);
            ASSERT_EQ(text.runs.size(), 1u);
            EXPECT_EQ(text.runs[0].glyphs, QList<quint32>{0});
            EXPECT_EQ(glyphs.rawFont(text.runs[0].font).familyName(), font.rawFont(v).familyName());
            EXPECT_EQ(glyphs.rawFont(text.runs[0].font).weight(), font.rawFont(v).weight());
        }
    }
    EXPECT_EQ(glyphs.stats().laidOut, 0);
    // A cluster still takes the layout.
    (void)glyphs.shaped(std::string("e\u0301"), TerminalFont::Regular, 1);
    EXPECT_EQ(glyphs.stats().laidOut, 1);
}

// The fonts a style's characters are looked for in are opened one at a
// time while the caller's time is spent (a few milliseconds each the first
// time a process opens them; the emoji font's with them): a caller with no
// time left opens one per call and gets there in the end. The characters
// then come from the same fonts and glyphs as when shaping opens them all
// at once.
TEST(FallbackGlyphs, AStylesFontsOpenOneAtATimeAndShapeAsIfOpenedAtOnce) {
    TerminalFont font(testFont(14));
    const char32_t characters[] = {U'\u6f22', U'\U0001F600', U'\ue0a0', U'\uf115', U'\U0010FFFD', U'\u2603'};
    for (const TerminalFont::Variant v : {TerminalFont::Regular, TerminalFont::BoldItalic}) {
        FallbackGlyphs stepped(font), atOnce(font);
        int calls = 1;
        while (!stepped.prepareStyle(v, [] { return true; }) && calls < 100)
            ++calls;
        EXPECT_GT(calls, 2) << "one font opened per call";
        EXPECT_LT(calls, 100);
        EXPECT_TRUE(stepped.prepareStyle(v, [] { return true; }));
        const FallbackGlyphs::Stats before = stepped.stats();
        for (const char32_t cp : characters) {
            SCOPED_TRACE(std::to_string(unsigned(cp)));
            const ShapedText& ours = stepped.shaped(cp, v, 2);
            const ShapedText& theirs = atOnce.shaped(cp, v, 2);
            ASSERT_EQ(ours.runs.size(), theirs.runs.size());
            for (std::size_t i = 0; i < ours.runs.size(); ++i) {
                EXPECT_EQ(stepped.rawFont(ours.runs[i].font), atOnce.rawFont(theirs.runs[i].font));
                EXPECT_EQ(ours.runs[i].glyphs, theirs.runs[i].glyphs);
                EXPECT_EQ(ours.runs[i].positions, theirs.runs[i].positions);
            }
            EXPECT_EQ(ours.colour, theirs.colour);
        }
        EXPECT_EQ(stepped.stats().laidOut, before.laidOut);
    }
}

// With the default bounds, a screen and scrollback's worth of distinct
// characters (more than 20,000) stays shaped across frames: drawing any of
// them again shapes nothing, and the same emoji in another colour reuses its
// pixmap.
TEST(FallbackGlyphs, TensOfThousandsOfCharactersStayShaped) {
    TerminalFont font(testFont(14));
    FallbackGlyphs glyphs(font);
    auto utf8 = [](char32_t cp) { return QString::fromUcs4(&cp, 1).toStdString(); };
    const std::size_t total = 21000;
    for (std::size_t i = 0; i < total; ++i) {
        if (i % 2000 == 0)
            glyphs.trim();  // one frame per screenful
        (void)glyphs.shaped(utf8(char32_t(0x4E00 + i)), TerminalFont::Regular, 2);
    }
    glyphs.trim();
    EXPECT_EQ(glyphs.shapedKept(), total);
    for (std::size_t i = 0; i < total; i += 97)
        (void)glyphs.shaped(utf8(char32_t(0x4E00 + i)), TerminalFont::Regular, 2);
    EXPECT_EQ(glyphs.stats().shaped, std::int64_t(total));

    const ShapedText& emoji = glyphs.shaped(utf8(U'\U0001F600'), TerminalFont::Regular, 2);
    ASSERT_TRUE(emoji.colour);
    ASSERT_FALSE(emoji.mixed);
    (void)glyphs.pixmap(emoji, 2, qRgb(255, 0, 0), 1.0);
    (void)glyphs.pixmap(emoji, 2, qRgb(0, 0, 255), 1.0);
    EXPECT_EQ(glyphs.stats().rasterised, 1);
}

} // namespace
