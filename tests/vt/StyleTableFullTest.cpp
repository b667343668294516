// Output with more distinct colours than the style table holds at once (a
// 24-bit gradient over a long scrollback): the table makes room by dropping
// the styles nothing uses any more, so every cell keeps drawing in its own
// colour, old or new.
#include <gtest/gtest.h>

#include "VtTestSupport.h"

namespace zorvik::vt {
namespace {

// The colour of the nth character printed: a gradient through the colour
// cube, each one distinct and one step from the one before in one channel.
ColorCode colourOf(int n) {
    const int r = n >> 16, g = (n >> 8) & 255, b = n & 255;
    const int g2 = r % 2 ? 255 - g : g;
    return directColor(uint8_t(r), uint8_t(g2), uint8_t((n >> 8) % 2 ? 255 - b : b));
}

int distance(ColorCode a, ColorCode b) {
    const int dr = ((a >> 16) & 255) - ((b >> 16) & 255), dg = ((a >> 8) & 255) - ((b >> 8) & 255),
              db = (a & 255) - (b & 255);
    return dr * dr + dg * dg + db * db;
}

std::string colouredText(int from, int count) {
    std::string out;
    for (int n = from; n < from + count; ++n) {
        const ColorCode c = colourOf(n);
        out += "\x1b[38;2;" + std::to_string((c >> 16) & 255) + ';' + std::to_string((c >> 8) & 255) + ';' +
               std::to_string(c & 255) + "m" + char('a' + n % 26);
    }
    return out;
}

// One character per cell of each line kept, oldest first, '=' where the cell draws in the colour it was
// printed in, 'p' where it lost its colour, 'x' where it took another one:
// a failing comparison shows which lines went wrong and how.
std::string colourPlane(const Terminal& t, int firstPrinted) {
    std::string out;
    const int cols = t.cols();
    for (int line = 0; line < t.lineCount(); ++line) {
        const LineView lv = t.line(AbsoluteLine(line));
        out += '|';
        for (int c = 0; c < cols && size_t(c) < lv.cells.size(); ++c) {
            const int n = firstPrinted + line * cols + c;
            const ColorCode fg = t.style(lv.cells[size_t(c)].style).fg;
            out += fg == colourOf(n) ? '=' : isDefaultColor(fg) ? 'p' : 'x';
        }
        out += '\n';
    }
    return out;
}

// The plane where every stored cell draws in its own colour.
std::string allOwn(const Terminal& t) {
    std::string out;
    for (int line = 0; line < t.lineCount(); ++line) {
        const size_t stored = std::min(t.line(AbsoluteLine(line)).cells.size(), size_t(t.cols()));
        out += '|' + std::string(stored, '=') + "\n";
    }
    return out;
}

TEST(StyleTableFull, MoreColoursThanTheTableHoldsStillDrawEachCellInItsOwn) {
    // 20 x 5 with 2,745 lines of scrollback keeps 55,000 cells, each in a
    // colour of its own: when the table fills, most of its entries are
    // still in use, and more become free only as old lines leave.
    Terminal t(TerminalOptions{20, 5, 2'745});
    constexpr int kPrinted = 140'000;
    static_assert(kPrinted > 2 * int(Terminal::kStyleCapacity));
    t.feed(colouredText(0, kPrinted));
    ASSERT_EQ(t.lineCount(), 2'750);
    const int firstKept = kPrinted - 2'750 * 20;
    EXPECT_EQ(colourPlane(t, firstKept), allOwn(t));
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(StyleTableFull, PensAndScreensSetAsideKeepTheirColoursThroughIt) {
    Terminal t(TerminalOptions{20, 5, 60});
    // A colour on the alternate screen, left for the normal one, and a pen
    // saved with the cursor: no cell of the normal screen holds either.
    t.feed("\x1b[?47h\x1b[38;2;1;2;3mALT\x1b[?47l");
    t.feed("\x1b[38;2;4;5;6m\x1b" "7\x1b[0m");
    // And a pen handed out for a line not written yet.
    const Style pending{directColor(7, 8, 9), kDefaultColor, kNoColor, kItalic, 0};
    const uint16_t pendingId = t.styleId(pending);
    t.feed(colouredText(0, 70'000));
    EXPECT_EQ(t.style(pendingId), pending);
    t.releaseStyleIds();
    t.feed("\x1b" "8S");  // the saved pen, restored after the table was refilled many times
    t.feed("\x1b[?47h");
    EXPECT_EQ(test::screenDump(t).substr(0, 4), "|ALT");
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t.style(test::cellAt(t, 0, c).style).fg, directColor(1, 2, 3)) << c;
    t.feed("\x1b[?47l");
    const CursorState at = t.cursor();
    EXPECT_EQ(t.style(test::cellAt(t, at.row, at.col - 1).style).fg, directColor(4, 5, 6));
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(StyleTableFull, WhileEveryEntryIsInUseNewTextTakesTheNearestColourUntilLinesMakeRoom) {
    // 5,000 lines of 20 cells hold every colour printed: the table fills
    // with styles all still in use.
    Terminal t(TerminalOptions{20, 5, 5'000});
    const int storable = int(Terminal::kStyleCapacity) - 1;  // the plain style has an entry of its own
    t.feed(colouredText(0, storable));
    const std::string stored = colourPlane(t, 0);
    EXPECT_EQ(stored, allOwn(t));
    // The next ones cannot be stored. They draw in a colour of the table
    // closest to their own (the gradient's last), never without colour, and
    // nothing already on the screen or in the scrollback changes.
    t.feed("\r\n");
    t.feed(colouredText(storable, 10));
    const int row = t.cursor().row;
    for (int c = 0; c < 10; ++c) {
        const ColorCode fg = t.style(test::cellAt(t, row, c).style).fg;
        ASSERT_TRUE(isDirectColor(fg)) << c;
        EXPECT_LE(distance(fg, colourOf(storable + c)), 11 * 11) << c;
    }
    EXPECT_EQ(colourPlane(t, 0).substr(0, stored.size()), stored);
    // Dropping the scrollback frees its styles: new colours are their own at once.
    t.feed("\x1b[3J\x1b[2J\x1b[H");
    t.feed(colouredText(storable + 10, 20));
    for (int c = 0; c < 20; ++c) EXPECT_EQ(t.style(test::cellAt(t, 0, c).style).fg, colourOf(storable + 10 + c)) << c;
    EXPECT_EQ(t.checkInvariants(), "");
}

}  // namespace
}  // namespace zorvik::vt
