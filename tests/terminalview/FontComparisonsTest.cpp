#include "TerminalViewTestSupport.h"
#include "terminalview/FontComparisons.h"
#include "terminalview/TerminalRenderer.h"
#include "terminalview/VtTerminal.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

using namespace zorvik;
using zorvik::test::testFont;

namespace {

// A screen of the text a session meets: ASCII in four styles, CJK, hangul,
// emoji (enough new glyphs that their fonts are read from their files) and
// a script no installed font has, drawn as Qt's boxes.
QImage drawnScreen(TerminalRenderer& renderer) {
    vt::TerminalOptions o;
    o.cols = 40;
    o.rows = 5;
    vt::Terminal terminal(o);
    terminal.setDefaultPalette(renderer.colors().palette);
    terminal.feed("\x1b[?25lplain \x1b[1mbold \x1b[3mbold italic\x1b[22m italic\x1b[0m\r\n"
                  "\u4e2d\u6587\u6f22\u5b57\u9f99\u3072\u3089\u304c\u306a\u30ab\u30bf\u30ab\u30ca\r\n"
                  "\uac00\ub098\ub2e4\ub77c\ub9c8\ubc14\uc0ac\uc544\uc790\ucc28\uce74\r\n"
                  "\U0001F600\U0001F389\U0001F44D\U0001F680\U0001F431\U0001F34E\U0001F308\u2764\uFE0F\r\n"
                  "\u0780\u0781\u0782\u0783\u0784\u0785");
    const CellMetrics& m = renderer.metrics();
    QImage image(QSize(o.cols * m.width, o.rows * m.height), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    renderer.paintRows(p, terminal, 0, o.rows - 1, RenderOverlay{});
    return image;
}

// Views made with one store of comparisons: the first view drawing a font
// at a size compares it with Qt's drawing, a second view at that size
// compares nothing again and draws the same pixels as a view that compared
// for itself; a view zoomed to another size compares that size.
TEST(FontComparisons, ASecondViewComparesNoFontAgain) {
    FontComparisons shared;
    TerminalRenderer first(testFont(16));
    first.shareFontComparisons(shared);
    const QImage screen = drawnScreen(first);
    const std::int64_t made = shared.made();
    EXPECT_GT(made, 0);

    TerminalRenderer second(testFont(16));
    second.shareFontComparisons(shared);
    EXPECT_EQ(drawnScreen(second), screen);
    EXPECT_EQ(shared.made(), made);

    TerminalRenderer alone(testFont(16));
    EXPECT_EQ(drawnScreen(alone), screen);
    EXPECT_EQ(shared.made(), made);

    second.setFont(testFont(20));
    (void)drawnScreen(second);
    EXPECT_GT(shared.made(), made);
}

} // namespace
