// Text in other scripts is written a run of characters at a time while they
// stand alone. Whatever a run meets (a mark or a joiner that continues a
// cluster, a margin, a wide pair it would cut, insert mode, a charset) must
// leave the grid, its styles and links, and the cursor as printing the same
// output a character at a time does.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "VtTestSupport.h"
#include "vt/Unicode.h"

namespace zorvik::vt {
namespace {

// Every line kept, scrollback and screen: its wrap flag and each cell's
// text, halves, style and link.
std::string fullDump(const Terminal& t) {
    std::string out;
    for (int i = 0; i < t.lineCount(); ++i) {
        const LineView lv = t.line(AbsoluteLine(i));
        out += lv.wrapped ? '>' : '|';
        for (const Cell& c : lv.cells) {
            out += c.isSpacer() ? "_" : c.empty() ? "." : t.cellText(c);
            const Style& s = t.style(c.pen);
            out += "{" + std::to_string(s.fg) + "," + std::to_string(s.flags) + "," + std::to_string(t.linkOf(c.pen)) +
                   "}";
        }
        out += '\n';
    }
    return out + test::cursorDump(t) + "\n" + t.checkInvariants();
}

std::string fedWhole(const std::string& bytes, int cols, int rows) {
    Terminal t({cols, rows, 50});
    t.feed(bytes);
    return fullDump(t);
}

// Byte by byte, no character arrives whole: each is printed on its own.
std::string fedByteByByte(const std::string& bytes, int cols, int rows) {
    Terminal t({cols, rows, 50});
    for (char c : bytes) t.feed(std::string_view(&c, 1));
    return fullDump(t);
}

std::string fedInPieces(const std::string& bytes, int cols, int rows, size_t piece) {
    Terminal t({cols, rows, 50});
    for (size_t i = 0; i < bytes.size(); i += piece) t.feed(std::string_view(bytes).substr(i, piece));
    return fullDump(t);
}

// Output mixing words of wide characters with what interrupts a run: marks,
// joiners and selectors, Hangul jamo, narrow symbols, colours and links,
// cursor moves into wide pairs, insert mode, margins, autowrap off and a
// line-drawing charset.
std::string mixedOutput(unsigned seed) {
    std::mt19937 rng(seed);
    const char32_t standalone[] = {0x4E2D, 0x6587, 0x5B57, 0xD55C, 0xAD6D, 0x1F600, 0x1F680, 0x2764, 0x00E9, 0x03A9};
    const char32_t joining[] = {0x0301, 0x200D, 0xFE0F, 0xFE0E, 0x1F3FD, 0x1100, 0x1161, 0x11A8};
    const char* const interruptions[] = {
        "\x1b[31m", "\x1b[1;38;2;1;2;3m", "\x1b[m", "\x1b]8;;http://a\x1b\\", "\x1b]8;;\x1b\\", "\x1b[4h",
        "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[?69h\x1b[3;9s", "\x1b[?69l", "\x1b(0", "\x1b(B", "\x1b[2G",
        "\x1b[5G", "\r\n", "\r", "\x1b[3b", "\x1bN", "\x1b[1;1H",
    };
    std::string s;
    for (int n = 0; n < 400; ++n) {
        const unsigned pick = rng() % 20;
        if (pick < 12) {
            Unicode::appendUtf8(s, standalone[rng() % std::size(standalone)]);
        } else if (pick < 15) {
            s += rng() % 3 ? " " : "q ";
        } else if (pick < 18) {
            Unicode::appendUtf8(s, joining[rng() % std::size(joining)]);
        } else {
            s += interruptions[rng() % std::size(interruptions)];
        }
    }
    return s;
}

TEST(TextRun, LeavesWhatPrintingACharacterAtATimeLeaves) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const std::string out = mixedOutput(seed);
        for (const int cols : {7, 12}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(cols) + " columns");
            const std::string expected = fedByteByByte(out, cols, 4);
            ASSERT_EQ(fedWhole(out, cols, 4), expected);
            ASSERT_EQ(fedInPieces(out, cols, 4, 7), expected);
        }
    }
}

// A run's cells take the style and the link in force where each character
// came, however they change between its words.
TEST(TextRun, CarriesStylesAndLinksChangedBetweenItsWords) {
    Terminal t({20, 2, 10});
    t.feed("中\x1b[31m文 字\x1b]8;;http://x\x1b\\한\x1b]8;;\x1b\\국 😀");
    const auto at = [&](int col) { return test::cellAt(t, 0, col); };
    EXPECT_EQ(t.style(at(0).pen).fg, kDefaultColor);
    for (int col : {2, 3, 4, 5, 7, 9, 12}) EXPECT_EQ(t.style(at(col).pen).fg, 1) << col;
    EXPECT_EQ(t.linkOf(at(5).pen), 0u);
    EXPECT_NE(t.linkOf(at(7).pen), 0u);
    EXPECT_NE(t.linkOf(at(8).pen), 0u);
    EXPECT_EQ(t.linkOf(at(9).pen), 0u);
    EXPECT_EQ(test::screenDump(t), "|中_文_ 字_한_국_ 😀_......\n|....................\n");
    EXPECT_EQ(test::cursorDump(t), "0,14");
}

}  // namespace
}  // namespace zorvik::vt
