// Attributes, saved cursors, scrollback, selection and the access that
// capturing and replaying a screen rely on.
#include <gtest/gtest.h>

#include <algorithm>

#include "VtTestSupport.h"

namespace zorvik::vt {
namespace {

Style afterSgr(std::string_view sgr) {
    Terminal t({10, 2, 0});
    t.feed(sgr);
    return t.attribute();
}

Style make(ColorCode fg, ColorCode bg, uint16_t flags = 0, uint8_t underline = 0, ColorCode ul = kNoColor) {
    return Style{fg, bg, ul, flags, underline};
}

TEST(Sgr, EachFormSetsTheModelExactly) {
    const ColorCode inv = kDefaultInvertedColor, def = kDefaultColor;
    struct Case {
        const char* sgr;
        Style style;
    };
    const Case cases[] = {
        {"", make(def, inv)},  // a fresh terminal draws on the default-inverted background
        {"\x1b[1m", make(def, inv, kBold)},
        {"\x1b[1;2;3;5;7;8;9m", make(def, inv, kBold | kDim | kItalic | kBlink | kInverse | kInvisible | kCrossedOut)},
        {"\x1b[1;2m\x1b[22m", make(def, inv)},
        {"\x1b[4m", make(def, inv, kUnderline, 1)},
        {"\x1b[4:3m", make(def, inv, kUnderline, 3)},
        {"\x1b[4:5m", make(def, inv, kUnderline, 5)},
        {"\x1b[4:3m\x1b[4:0m", make(def, inv)},
        {"\x1b[21m", make(def, inv, kUnderline, 2)},
        {"\x1b[4m\x1b[24m", make(def, inv)},
        {"\x1b[31;42m", make(1, 2)},
        {"\x1b[91;102m", make(9, 10)},
        {"\x1b[38;5;100m", make(100, inv)},
        {"\x1b[38:5:100m", make(100, inv)},
        {"\x1b[38;2;255;128;0m", make(directColor(255, 128, 0), inv)},
        {"\x1b[38:2::255:128:0m", make(directColor(255, 128, 0), inv)},
        {"\x1b[38:2:255:128:0m", make(directColor(255, 128, 0), inv)},
        {"\x1b[48;2;1;2;3m", make(def, directColor(1, 2, 3))},
        {"\x1b[48:5:17m", make(def, 17)},
        {"\x1b[31m\x1b[39m", make(def, inv)},
        {"\x1b[41m\x1b[49m", make(def, inv)},
        {"\x1b[58;5;9m", make(def, inv, 0, 0, 9)},
        {"\x1b[58:2::1:2:3m", make(def, inv, 0, 0, directColor(1, 2, 3))},
        {"\x1b[58;5;9m\x1b[59m", make(def, inv)},
        {"\x1b[1;31m\x1b[0m", make(def, inv)},
        {"\x1b[38;5;100;1m", make(100, inv, kBold)},  // parameters after an extended colour still count
        {"\x1b[38;2;1;2m", make(def, inv)},           // truncated: ignored
    };
    for (const Case& c : cases) EXPECT_EQ(afterSgr(c.sgr), c.style) << testing::PrintToString(std::string(c.sgr));
    EXPECT_EQ(directColor(255, 128, 0), 33521664);
}

TEST(TerminalState, NeverWrittenCellsArePlainAndPrintedOnesCarryTheAttribute) {
    Terminal t({6, 2, 0});
    t.feed("ab");
    EXPECT_EQ(t.style(test::cellAt(t, 0, 0).pen), make(kDefaultColor, kDefaultInvertedColor));
    EXPECT_TRUE(test::cellAt(t, 0, 2).untouched());
    EXPECT_EQ(t.style(0), Style::plain());
}

TEST(TerminalState, SavedCursorKeepsPositionAttributeAndOriginMode) {
    Terminal t({10, 5, 0});
    t.feed("\x1b[2;4r\x1b[3;5H\x1b[1;31m\x1b[?6h\x1b" "7\x1b[0m\x1b[?6l\x1b[H");
    const SavedCursor& s = t.savedCursor();
    EXPECT_EQ(s.row, 1);  // origin mode homes into the region before saving
    EXPECT_EQ(s.col, 0);
    EXPECT_EQ(s.attribute, make(1, kDefaultInvertedColor, kBold));
    EXPECT_TRUE(s.originMode);
    t.feed("\x1b" "8");
    EXPECT_TRUE(t.originMode());
    EXPECT_EQ(t.attribute().fg, 1);
    // Direct assignment, as replay does.
    t.setSavedCursorPosition(7, 3);
    t.setLeftRightMargins(2, 8);
    EXPECT_EQ(t.savedCursor().col, 7);
    EXPECT_EQ(t.marginLeft(), 2);
    EXPECT_EQ(t.marginRight(), 8);
    // CSI s saves the cursor only outside left/right margin mode.
    Terminal u({10, 5, 0});
    u.feed("\x1b[2;3H\x1b[s\x1b[H\x1b[u");
    EXPECT_EQ(test::cursorDump(u), "1,2");
}

TEST(TerminalState, ScrollbackIsBoundedAndClearable) {
    Terminal t({5, 3, 10});
    for (int i = 0; i < 30; ++i) t.feed(std::to_string(i) + "\r\n");
    EXPECT_EQ(t.lineCount(), 13);
    EXPECT_EQ(t.screenTop().value, 10);
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), "18");  // the oldest kept line
    t.setScrollbackLimit(4);
    EXPECT_EQ(t.lineCount(), 7);
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), "24");
    t.feed("\x1b[3J");
    EXPECT_EQ(t.lineCount(), 3);
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), "28");
    // The alternate screen never keeps scrollback.
    t.feed("\x1b[?1049h");
    for (int i = 0; i < 10; ++i) t.feed("x\r\n");
    EXPECT_EQ(t.lineCount(), 3);
}

TEST(TerminalState, ViewportStaysOnItsTextWhileOutputArrives) {
    Terminal t({5, 3, 100});
    for (int i = 0; i < 10; ++i) t.feed(std::to_string(i) + "\r\n");
    t.scrollViewport(-4);
    std::string shown = t.lineText(t.displayTop());
    t.feed("more\r\nlines\r\n");
    EXPECT_EQ(t.lineText(t.displayTop()), shown);
    t.scrollToBottom();
    EXPECT_EQ(t.displayTop(), t.screenTop());
}

TEST(TerminalState, RowSpacesMeetWhereTheScreenAndTheViewStart) {
    Terminal t({5, 3, 100});
    for (int i = 0; i < 10; ++i) t.feed(std::to_string(i) + "\r\n");
    // 11 lines: "0".."9" and the empty line the cursor is on; the screen is the last 3.
    ASSERT_EQ(t.screenTop(), AbsoluteLine(8));
    EXPECT_EQ(t.toView(ScreenRow(0)), ViewRow(0)) << "at the bottom the view is the screen";
    t.scrollViewport(-4);
    EXPECT_EQ(t.displayTop(), AbsoluteLine(4));
    EXPECT_EQ(t.lineText(t.toAbsolute(ViewRow(0))), "4");
    EXPECT_EQ(t.lineText(t.toAbsolute(ScreenRow(0))), "8");
    EXPECT_EQ(t.toView(ScreenRow(0)), ViewRow(4)) << "the screen's top row is below the view's";
    EXPECT_EQ(t.toView(AbsoluteLine(2)), ViewRow(-2));
    EXPECT_EQ(t.toScreen(t.toAbsolute(ViewRow(1))), ScreenRow(-3));
    // New output keeps the view on its text: the screen moves, the view does not.
    t.feed("x\r\n");
    EXPECT_EQ(t.lineText(t.toAbsolute(ViewRow(0))), "4");
    EXPECT_EQ(t.toView(ScreenRow(0)), ViewRow(5));
}

TEST(TerminalState, SelectionJoinsWrappedLinesAndTakesWideCharactersOnce) {
    Terminal t({6, 4, 100});
    t.feed("hello world\r\n\xe4\xb8\xad\xe6\x96\x87 x\r\nlast");
    t.setSelection({0, 0}, {5, 3});
    EXPECT_EQ(t.selectedText(), "hello world\n中文 x\nlast");
    // Starting on the second half of a wide character selects all of it.
    t.setSelection({1, 2}, {2, 2});
    EXPECT_EQ(t.selectedText(), "中文");
    t.startSelection({2, 1}, SelectionMode::Word);  // inside "world" on the wrapped row
    EXPECT_EQ(t.selectedText(), "world");
    t.startSelection({1, 0}, SelectionMode::Line);
    EXPECT_EQ(t.selectedText(), "hello world");
    EXPECT_TRUE(t.isSelected(3, AbsoluteLine(1)));
    t.clearSelection();
    EXPECT_EQ(t.selectedText(), "");
}

TEST(TerminalState, WordSelectionTakesPathsAndUrlsWhole) {
    Terminal t({40, 2, 0});
    t.feed("see /tmp/a-b_c.txt:12 or https://x.org/?q=1 now");
    t.startSelection({8, 0}, SelectionMode::Word);
    EXPECT_EQ(t.selectedText(), "/tmp/a-b_c.txt:12");
    t.startSelection({30, 0}, SelectionMode::Word);
    EXPECT_EQ(t.selectedText(), "https://x.org/?q=1");
}

TEST(TerminalState, TextExportTrimsTrailingBlanks) {
    Terminal t({8, 3, 10});
    t.feed("one   \r\n\r\nthree\x1b[41m  ");
    EXPECT_EQ(t.exportText(BufferKind::Normal), "one\n\nthree");
    t.feed("\x1b[?1049h\x1b[Halt");
    EXPECT_EQ(t.exportText(BufferKind::Alternate), "alt\n\n");
    EXPECT_EQ(t.exportText(BufferKind::Normal), "one\n\nthree");
}

// Visiting the lines gives exactly the export's lines, whatever form the
// scrollback keeps them in: packed ASCII and Latin-1, wide characters,
// clusters, styled runs and blank cells between words.
TEST(TerminalState, LineVisitsMatchTheTextExport) {
    Terminal t({12, 3, 100});
    t.feed("plain ascii\r\n\x1b[1mbold\x1b[0m  gap\r\ncaf\xc3\xa9 \xc3\x89" "COLE\r\n\xe4\xb8\xad\xe6\x96\x87 wide\r\n"
           "e\xcc\x81 cluster\r\n\x1b[5Cindent\r\n1234567 caf\xc3\xa9\r\n12345678\x1b[1Cgap\r\n\r\n"
           "last line wraps over\r\nscreen");
    for (BufferKind buffer : {BufferKind::Normal, BufferKind::Alternate}) {
        std::string joined;
        int expectedLine = 0;
        t.forEachLineText(buffer, [&](AbsoluteLine line, std::string_view text) {
            EXPECT_EQ(line.value, expectedLine++);
            if (line.value)
                joined += '\n';
            joined += text;
            return true;
        });
        EXPECT_EQ(joined, t.exportText(buffer));
        EXPECT_EQ(expectedLine, t.lineCountIn(buffer));
    }
    EXPECT_GT(t.memoryStats().packedLines, 0u) << "the scrollback was packed";
    int visited = 0;
    t.forEachLineText(BufferKind::Normal, [&](AbsoluteLine, std::string_view) { return ++visited < 2; });
    EXPECT_EQ(visited, 2) << "false stops the walk";
}

// Reading lines through a reused scratch gives the same cells and wrap flags
// as reading each into its own copy, for packed and unpacked lines alike,
// and a line read into one scratch stays intact while another is read.
TEST(TerminalState, LinesReadThroughAScratchMatchOwnCopies) {
    Terminal t({12, 3, 100});
    t.feed("plain ascii\r\n\x1b[1mbold\x1b[0m  gap\r\ncaf\xc3\xa9 \xc3\x89" "COLE\r\n\xe4\xb8\xad\xe6\x96\x87 wide\r\n"
           "\x1b]8;;https://a.example/\x1b\\link\x1b]8;;\x1b\\\r\nlast line wraps over\r\nscreen");
    ASSERT_GT(t.memoryStats().packedLines, 0u);
    std::vector<Cell> scratch[2];
    LineView previous;
    for (int i = 0; i < t.lineCount(); ++i) {
        const LineView own = t.lineIn(BufferKind::Normal, AbsoluteLine(i));
        const LineView read = t.lineIn(BufferKind::Normal, AbsoluteLine(i), scratch[i & 1]);
        EXPECT_TRUE(std::ranges::equal(own.cells, read.cells)) << "line " << i;
        EXPECT_EQ(own.wrapped, read.wrapped) << "line " << i;
        if (i > 0) {
            const LineView again = t.lineIn(BufferKind::Normal, AbsoluteLine(i - 1));
            EXPECT_TRUE(std::ranges::equal(again.cells, previous.cells)) << "line " << i - 1 << " after the next";
        }
        previous = read;
    }
    EXPECT_TRUE(t.lineIn(BufferKind::Normal, AbsoluteLine(t.lineCount()), scratch[0]).cells.empty());
    EXPECT_TRUE(t.lineIn(BufferKind::Normal, AbsoluteLine(-1), scratch[0]).cells.empty());
}

TEST(TerminalState, DamageNamesTheChangedRows) {
    Terminal t({5, 4, 10});
    t.takeDamage();
    t.feed("\x1b[3;1Hx");
    Damage d = t.takeDamage();
    EXPECT_EQ(d.firstRow.value, 2);
    EXPECT_EQ(d.lastRow.value, 2);
    EXPECT_TRUE(t.takeDamage().empty());
}

TEST(TerminalState, ResetAndSoftReset) {
    Terminal t({5, 3, 10});
    t.feed("\x1b[?25l\x1b[4h\x1b[1mabc\x1b[2;3r\x1b[!p");
    EXPECT_TRUE(t.cursorVisible());
    EXPECT_FALSE(t.insertMode());
    EXPECT_EQ(t.attribute(), Style::initial());
    EXPECT_EQ(t.scrollBottom(), 2);
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), "abc");  // DECSTR keeps the screen
    t.feed("\x1b" "c");
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), "");
}

TEST(TerminalState, SynchronizedOutputIsHeldAsState) {
    Terminal t({5, 3, 10});
    EXPECT_FALSE(t.synchronizedOutput());
    t.feed("\x1b[?2026h");
    EXPECT_TRUE(t.synchronizedOutput());
    EXPECT_LE(t.synchronizedSince(), std::chrono::steady_clock::now());
    t.feed("\x1b[?2026l");
    EXPECT_FALSE(t.synchronizedOutput());
}

}  // namespace
}  // namespace zorvik::vt

namespace zorvik::vt {
namespace {

TEST(Scrollback, LinesReadBackExactlyAfterLeavingTheScreen) {
    // Plain Latin-1 lines are stored packed, others as cells; both must read
    // back cell for cell, styles and wrap flags included.
    Terminal t({12, 3, 100});
    const char* lines[] = {"plain text", "\x1b[1;31mred\x1b[0m and \x1b[44mblue\x1b[0m", "caf\xc3\xa9 \xc2\xb1",
                           "\xe4\xb8\xad\xe6\x96\x87 wide", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "0123456789abcdefgh"};
    std::vector<std::vector<Cell>> before;
    std::vector<bool> wrapped;
    for (const char* l : lines) {
        t.feed("\x1b[2J\x1b[H");
        t.feed(l);
        for (int r = 0; r < 2; ++r) {
            LineView lv = t.line(t.toAbsolute(ScreenRow(r)));
            before.emplace_back(lv.cells.begin(), lv.cells.end());
            wrapped.push_back(lv.wrapped);
        }
    }
    // Print them again one after another so each scrolls into the scrollback.
    Terminal u({12, 3, 100});
    for (const char* l : lines) {
        u.feed(l);
        u.feed("\r\n\x1b[2K");
    }
    u.feed("\r\n\r\n\r\n");
    EXPECT_GT(u.memoryStats().packedLines, 0u);
    // Compare the first rows of each script with what the scrollback holds.
    int line = 0;
    for (size_t i = 0; i < std::size(lines); ++i) {
        LineView lv = u.line(AbsoluteLine(line));
        std::vector<Cell> got(lv.cells.begin(), lv.cells.end());
        while (!got.empty() && got.back().untouched()) got.pop_back();
        std::vector<Cell> want = before[i * 2];
        while (!want.empty() && want.back().untouched()) want.pop_back();
        EXPECT_EQ(got, want) << "script " << i;
        line += wrapped[i * 2 + 1] ? 2 : 1;
    }
    EXPECT_EQ(u.checkInvariants(), "");
    // Resizing pulls packed lines back onto the screen, where they are writable.
    u.resize(12, 20);
    u.feed("\x1b[HX");
    EXPECT_EQ(u.checkInvariants(), "");
    EXPECT_EQ(u.lineText(u.screenTop()).substr(0, 5), "Xlain");
}

}  // namespace
}  // namespace zorvik::vt

namespace zorvik::vt {
namespace {

TEST(Scrollback, ResizingKeepsPackedLinesPacked) {
    Terminal t({80, 10, 1000});
    for (int i = 0; i < 500; ++i) t.feed("line " + std::to_string(i) + " of plain text\r\n");
    MemoryStats before = t.memoryStats();
    ASSERT_GT(before.packedLines, 400u);
    t.resize(100, 10);
    t.resize(60, 12);
    MemoryStats after = t.memoryStats();
    EXPECT_GE(after.packedLines + 10, before.packedLines);
    EXPECT_LT(after.bytes, before.bytes * 2);
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), "line 0 of plain text");
    EXPECT_EQ(t.checkInvariants(), "");
}

}  // namespace
}  // namespace zorvik::vt
