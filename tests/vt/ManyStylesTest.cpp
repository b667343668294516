// Output with more distinct colours, links and clusters than 16-bit ids can
// name (a 24-bit gradient over a long scrollback, a listing where every
// word is its own link): every cell keeps drawing in its own colour, old or
// new, opens its own link and shows its own characters; the tables reclaim
// what nothing uses any more and never stand one value in for another.
#include <gtest/gtest.h>

#include <random>

#include "VtTestSupport.h"
#include "vt/Unicode.h"
#include "vt/links/ScreenLinks.h"

namespace zorvik::vt {
namespace {

using test::colourOf;
using test::colouredText;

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
            const ColorCode fg = t.style(lv.cells[size_t(c)].pen).fg;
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

TEST(ManyStyles, MoreColoursThanTheTableHoldsStillDrawEachCellInItsOwn) {
    // 20 x 5 with 2,745 lines of scrollback keeps 55,000 cells, each in a
    // colour of its own: when the table fills, most of its entries are
    // still in use, and more become free only as old lines leave.
    Terminal t(TerminalOptions{20, 5, 2'745});
    constexpr int kPrinted = 140'000;
    static_assert(kPrinted > 2 * 65'536);
    t.feed(colouredText(0, kPrinted));
    ASSERT_EQ(t.lineCount(), 2'750);
    const int firstKept = kPrinted - 2'750 * 20;
    EXPECT_EQ(colourPlane(t, firstKept), allOwn(t));
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(ManyStyles, PensAndScreensSetAsideKeepTheirColoursThroughIt) {
    Terminal t(TerminalOptions{20, 5, 60});
    // A colour on the alternate screen, left for the normal one, and a pen
    // saved with the cursor: no cell of the normal screen holds either.
    t.feed("\x1b[?47h\x1b[38;2;1;2;3mALT\x1b[?47l");
    t.feed("\x1b[38;2;4;5;6m\x1b" "7\x1b[0m");
    // And a pen handed out for a line not written yet.
    const Style pending{directColor(7, 8, 9), kDefaultColor, kNoColor, kItalic, 0};
    const uint32_t pendingId = t.styleId(pending);
    t.feed(colouredText(0, 70'000));
    EXPECT_EQ(t.style(pendingId), pending);
    t.releaseStyleIds();
    t.feed("\x1b" "8S");  // the saved pen, restored after the table was refilled many times
    t.feed("\x1b[?47h");
    EXPECT_EQ(test::screenDump(t).substr(0, 4), "|ALT");
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t.style(test::cellAt(t, 0, c).pen).fg, directColor(1, 2, 3)) << c;
    t.feed("\x1b[?47l");
    const CursorState at = t.cursor();
    EXPECT_EQ(t.style(test::cellAt(t, at.row, at.col - 1).pen).fg, directColor(4, 5, 6));
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(ManyStyles, AfterMoreStylesThanSixteenBitsNameNewCellsReadBackExactlyTheirColours) {
    // The default scrollback holds all 200,000 distinct styles, all in use
    // when the next ones come; a line printed before them keeps its own.
    Terminal t(TerminalOptions{120, 40, 10'000});
    t.feed("\x1b[38;2;250;1;2;48;2;3;4;250mfirst\x1b[0m\r\n");
    t.feed(colouredText(0, 200'000));
    t.feed("\x1b[0m\r\n");
    std::string fresh;
    for (int n = 0; n < 200; ++n)
        fresh += "\x1b[38;2;" + std::to_string(n) + ";7;" + std::to_string(255 - n) + ";48;2;9;" + std::to_string(n) +
                 ";" + std::to_string(n / 2) + "mX";
    t.feed(fresh);
    // They fill the cursor's row up to it and the whole row above.
    ASSERT_EQ(t.cursor().col, 80);
    const int firstRow = t.cursor().row - 1;
    for (int n = 0; n < 200; ++n) {
        const Style& s = t.style(test::cellAt(t, firstRow + n / 120, n % 120).pen);
        EXPECT_EQ(s.fg, directColor(uint8_t(n), 7, uint8_t(255 - n))) << n;
        EXPECT_EQ(s.bg, directColor(9, uint8_t(n), uint8_t(n / 2))) << n;
    }
    // The first line, in the scrollback since before them all.
    const LineView first = t.line(AbsoluteLine(0));
    ASSERT_EQ(t.lineText(AbsoluteLine(0)), "first");
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(t.style(first.cells[size_t(c)].pen).fg, directColor(250, 1, 2)) << c;
        EXPECT_EQ(t.style(first.cells[size_t(c)].pen).bg, directColor(3, 4, 250)) << c;
    }
    // And every cell of the gradient in between.
    std::string plane, own;
    for (int line = 1; (line - 1) * 120 < 200'000; ++line) {
        const LineView lv = t.line(AbsoluteLine(line));
        for (int c = 0; c < 120 && (line - 1) * 120 + c < 200'000; ++c) {
            plane += t.style(lv.cells[size_t(c)].pen).fg == colourOf((line - 1) * 120 + c) ? '=' : 'x';
            own += '=';
        }
    }
    EXPECT_EQ(plane, own);
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(ManyStyles, ALineThatScrolledOutIsGoneAndNoOtherColourTakesItsPlace) {
    // 300 lines of scrollback: the first line and most of the gradient
    // leave; what is kept draws in its own colours, none in another's.
    Terminal t(TerminalOptions{20, 5, 300});
    t.feed("\x1b[38;2;250;1;2mfirst\x1b[0m\r\n");
    t.feed(colouredText(0, 100'000));
    EXPECT_NE(t.lineText(AbsoluteLine(0)), "first");
    EXPECT_EQ(colourPlane(t, 100'000 - t.lineCount() * 20), allOwn(t));
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(ManyLinks, AfterMoreLinksThanSixteenBitsNameEveryWordOpensItsOwnTarget) {
    // Every word its own link, 200,000 of them, all kept in the scrollback.
    Terminal t(TerminalOptions{120, 40, 10'000});
    constexpr int kLinks = 200'000;
    std::string out;
    for (int n = 0; n < kLinks; ++n) {
        out += "\x1b]8;;https://example.com/" + std::to_string(n) + "\x1b\\w" + std::to_string(n % 10) +
               "\x1b]8;;\x1b\\ ";
        if (n % 30 == 29) out += "\r\n";
    }
    t.feed(out);
    // Word n is at column 3 * (n % 30) of line n / 30.
    auto target = [&](int n) -> std::string {
        const std::optional<Hyperlink> link = t.linkAt(3 * (n % 30), AbsoluteLine(n / 30));
        return link ? std::string(link->uri) : "";
    };
    for (int n = kLinks - 300; n < kLinks; ++n) ASSERT_EQ(target(n), "https://example.com/" + std::to_string(n)) << n;
    int wrong = 0;
    for (int n = 0; n < kLinks; ++n) wrong += target(n) != "https://example.com/" + std::to_string(n);
    EXPECT_EQ(wrong, 0);
    // As the view opens them: the link under a cell, and its extent.
    const int last = kLinks - 1;
    const std::optional<CellLink> opened = linkAtCell(t, AbsoluteLine(last / 30), 3 * (last % 30) + 1);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->explicitHyperlink);
    EXPECT_EQ(opened->text, "https://example.com/" + std::to_string(last));
    EXPECT_EQ(opened->firstColumn, 3 * (last % 30));
    EXPECT_EQ(opened->lastColumn, 3 * (last % 30) + 1);
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(ManyClusters, MoreDistinctClustersThanTheOldTableHeldEachShowTheirOwnText) {
    // 300,000 distinct letters with two combining marks, all kept.
    Terminal t(TerminalOptions{20, 5, 15'100});
    constexpr int kClusters = 300'000;
    auto text = [](int n) {
        std::string s(1, char('a' + n % 26));
        Unicode::appendUtf8(s, char32_t(0x300 + (n / 26) % 112));
        Unicode::appendUtf8(s, char32_t(0x300 + (n / 26 / 112) % 112));
        return s;
    };
    std::string out;
    for (int n = 0; n < kClusters; ++n) out += text(n);
    t.feed(out);
    int wrong = 0;
    for (int n = 0; n < kClusters; ++n) {
        const LineView lv = t.line(AbsoluteLine(n / 20));
        wrong += size_t(n % 20) >= lv.cells.size() || t.cellText(lv.cells[size_t(n % 20)]) != text(n);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(t.checkInvariants(), "");
}


// Lines of clusters as a program writes them: letters with one to four
// combining marks, most never seen before and some met again and again
// (the same accented letter, the same marks on another letter, a cluster
// whose first marks were seen but not its last), and emoji sequences two
// cells wide. Each line fills its `cols` cells exactly; `expected` gets
// each line's clusters with the column each starts at.
struct ClusterLines {
    std::string bytes;
    std::vector<std::vector<std::pair<int, std::string>>> expected;
};
ClusterLines clusterLines(int lines, int cols, unsigned seed) {
    ClusterLines out;
    std::mt19937 rng(seed);
    int distinct = 0;
    auto mark = [](std::string& s, int m) { Unicode::appendUtf8(s, char32_t(0x300 + m % 112)); };
    for (int l = 0; l < lines; ++l) {
        std::vector<std::pair<int, std::string>> line;
        for (int col = 0; col < cols;) {
            std::string c;
            const unsigned kind = rng() % 16;
            if (kind == 0 && col + 1 < cols) {
                c = rng() % 2 ? "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" : "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb";
            } else if (kind < 4) {
                c = "e";  // the same few, found again in the join cache
                mark(c, 1);
                for (unsigned k = rng() % 3; k > 0; --k) mark(c, int(rng() % 3));
            } else {
                // Never seen before: letter, two marks from the count, and
                // up to two more at random.
                const int n = distinct++;
                c = std::string(1, char('a' + n % 26));
                mark(c, (n / 26) % 112);
                mark(c, (n / 26 / 112) % 112);
                for (unsigned k = rng() % 3; k > 0; --k) mark(c, int(rng() % 112));
            }
            line.emplace_back(col, c);
            out.bytes += c;
            col += Unicode::width(Unicode::decodeUtf8(c)[0]) == 2 ? 2 : 1;
        }
        out.bytes += "\r\n";
        out.expected.push_back(std::move(line));
    }
    return out;
}

// One character for each of the first `count` lines kept, the oldest
// first: '=' when every cluster on it shows the text printed there, 'x'
// when one shows another text or none.
std::string clusterPlane(const Terminal& t, const ClusterLines& printed, int firstPrinted, int count) {
    std::string out;
    for (int line = 0; line < count; ++line) {
        const LineView lv = t.line(AbsoluteLine(line));
        bool right = true;
        for (const auto& [col, text] : printed.expected[size_t(firstPrinted + line)])
            right = right && size_t(col) < lv.cells.size() && t.cellText(lv.cells[size_t(col)]) == text;
        out += right ? '=' : 'x';
    }
    return out;
}

// Feeds `bytes` in reads of a pipe's size, which cut clusters in two.
void feedInReads(Terminal& t, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); i += 4096) t.feed(bytes.substr(i, 4096));
}

TEST(ManyClusters, DistinctClustersScrolledThroughASmallScrollbackNeverShowAnotherClustersText) {
    // 200,000 clusters on 10,000 lines through 1,000 lines of scrollback:
    // the ids of clusters that scrolled out are reclaimed and handed to new
    // ones again and again while the ones kept still show their own text.
    constexpr int kCols = 20, kLines = 10'000, kKept = 1'000 + 5;
    const ClusterLines printed = clusterLines(kLines, kCols, 17);
    Terminal t(TerminalOptions{kCols, 5, 1'000});
    feedInReads(t, printed.bytes);
    ASSERT_EQ(t.lineCount(), kKept);
    // The last line printed ends the stream; the cursor waits on an empty one below it.
    EXPECT_EQ(clusterPlane(t, printed, kLines + 1 - kKept, kKept - 1), std::string(kKept - 1, '='));
    EXPECT_GT(t.styleSweeps(), 2u);
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(ManyClusters, ClustersKeptInTheScrollbackShowTheirOwnTextWhileNewOnesKeepComing) {
    // Every 500 lines the whole scrollback so far is read back: the oldest
    // lines, printed before many reclaims, as well as the newest.
    constexpr int kCols = 30, kLines = 6'000;
    const ClusterLines printed = clusterLines(kLines, kCols, 23);
    Terminal t(TerminalOptions{kCols, 10, 10'000});
    size_t at = 0;
    for (int l = 0; l < kLines; l += 500) {
        size_t end = at;
        for (int k = 0; k < 500; ++k) end = printed.bytes.find("\r\n", end) + 2;
        feedInReads(t, std::string_view(printed.bytes).substr(at, end - at));
        at = end;
        EXPECT_EQ(clusterPlane(t, printed, 0, l + 500), std::string(size_t(l + 500), '=')) << "after line " << l + 500;
    }
    EXPECT_EQ(t.checkInvariants(), "");
}

}  // namespace
}  // namespace zorvik::vt
