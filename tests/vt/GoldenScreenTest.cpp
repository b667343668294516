// Byte scripts and the grid, cursor and wrap flags they must leave behind.
#include <gtest/gtest.h>

#include "VtTestSupport.h"

namespace zorvik::vt {
namespace {

// Feeds byte scripts to a Terminal and compares text dumps of the screen and cursor with the
// expected strings. A table drives one parameterized test, which gives each row a new terminal.
// The tests after it cover what a single final dump cannot show: the pen behind an empty cell, how
// many cells a line stores, the state between two buffer switches, and what a resize does to
// wrapped lines, scrollback and selection. Inside a test the order of feeds and resizes matters,
// because each step works on the grid the previous one left.
struct Golden {
    const char* name;
    // The dumps are compared whole, so the expected screen must spell out exactly this many rows,
    // each with its marker and then this many cells, where a wide character counts as its glyph
    // plus '_'.
    int cols, rows;
    // Built from a string literal, so a script ends at its first NUL byte and cannot contain one.
    std::string input;
    std::string screen;  // '|' plain row, '>' row entered by wrapping; '.' empty, '_' second half
    // Both numbers count from zero, while the sequences in the scripts count from one: after
    // \x1b[1;4H the cursor reads "0,3".
    std::string cursor;  // "row,col" and " wrap" when the next character wraps first
};

// A \x escape takes in every hex digit that follows it, so a literal is split where the next
// character would be read as one: "\xff" "b" is the byte ff and then the letter b.
const Golden kGoldenCases[] = {
    {"plain text and CRLF", 6, 3, "ab\r\ncd", "|ab....\n|cd....\n|......\n", "1,2"},
    {"printing the last column leaves a pending wrap", 4, 2, "abcd", "|abcd\n|....\n", "0,3 wrap"},
    {"the pending wrap is taken by the next character", 4, 2, "abcde", "|abcd\n>e...\n", "1,1"},
    // What keeps and what ends a pending wrap; xterm's cursor reports after
    // the same bytes agree with each row.
    {"CR cancels the pending wrap", 4, 2, "abcd\rX", "|Xbcd\n|....\n", "0,1"},
    {"BS ends the pending wrap and steps back from the last column", 4, 2, "abcd\bX", "|abXd\n|....\n", "0,3"},
    {"CUP ends the pending wrap even onto the same cell", 4, 2, "abcd\x1b[1;4H", "|abcd\n|....\n", "0,3"},
    {"SGR keeps the pending wrap", 4, 2, "abcd\x1b[1mX", "|abcd\n>X...\n", "1,1"},
    {"tab at the margin keeps the pending wrap", 4, 2, "abcd\tX", "|abcd\n>X...\n", "1,1"},
    {"CHT at the margin keeps the pending wrap", 4, 2, "abcd\x1b[2IX", "|abcd\n>X...\n", "1,1"},
    {"a tab to the last column sets no pending wrap", 10, 2, "ab\t\t", "|ab........\n|..........\n", "0,9"},
    {"tab-separated columns that reach the margin lose nothing", 16, 3, "abcdefg\t12345678\tX\r\nnext",
     "|abcdefg.12345678\n>X...............\n|next............\n", "2,4"},
    {"no autowrap overwrites the last column", 4, 2, "\x1b[?7labcdef", "|abcf\n|....\n", "0,3"},
    {"wide character at the last column leaves an empty cell and wraps", 5, 2, "abcd\xe4\xb8\xad",
     "|abcd.\n>中_...\n", "1,2"},
    {"wide character filling the last two columns waits to wrap", 4, 2, "ab\xe4\xb8\xad", "|ab中_\n|....\n",
     "0,3 wrap"},
    {"overwriting half of a wide character clears the other half", 5, 1, "\xe4\xb8\xad\xe6\x96\x87\x1b[2Gx",
     "|.x文_.\n", "0,2"},
    {"a wide character over half of another clears both halves", 6, 1,
     "\xe4\xb8\xad\xe6\x96\x87\x1b[2G\xe5\xad\x97", "|.字_...\n", "0,3"},
    {"wide characters run to the margin and wrap", 5, 2, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
     "|中_文_.\n>字_...\n", "1,2"},
    // Words of wide characters and the spaces between them print as one run.
    {"a run of wide characters and spaces wraps at the margin", 7, 2, "中文 字 한국", "|中_文_ 字_\n> 한_국_..\n",
     "1,5"},
    {"a wide character after a run's space at the last column wraps", 6, 2, "中文 字", "|中_文_ .\n>字_....\n",
     "1,2"},
    {"a combining mark after a wide character in a run joins its cell", 6, 1, "中文\xcc\x81 x",
     "|中_文\xcc\x81_ x\n", "0,5 wrap"},
    {"a joiner and a presentation selector in a run join their clusters", 9, 1,
     "字😀\xe2\x80\x8d😀 \xe2\x9d\xa4\xef\xb8\x8f字", "|字_😀\xe2\x80\x8d😀_ \xe2\x9d\xa4\xef\xb8\x8f_字_\n",
     "0,8 wrap"},
    {"a run over wide characters clears the halves it cuts", 6, 1, "中文字\x1b[2G한국", "|.한_국_.\n", "0,5"},
    {"insert mode pushes a run's characters right", 8, 1, "abc\x1b[1G\x1b[4h中 文\x1b[4l", "|中_ 文_abc\n", "0,5"},
    {"a run wraps from the right margin to the left one", 7, 2, "\x1b[?69h\x1b[2;5s\x1b[1;2H中文 字",
     "|.中_文_..\n>. 字_...\n", "1,4"},
    {"without autowrap a run's last wide characters share the last two columns", 5, 1, "\x1b[?7l中文字한",
     "|中_.한_\n", "0,4"},
    {"Hangul syllables take a wide cell each", 6, 1, "\xed\x95\x9c\xea\xb5\xad", "|한_국_..\n", "0,4"},
    {"Hangul jamo compose into one wide cell", 6, 1, "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8x",
     "|\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8_x...\n", "0,3"},
    {"combining mark joins the previous cell", 5, 1, "e\xcc\x81x", "|e\xcc\x81x...\n", "0,2"},
    {"ZWJ emoji takes two cells", 6, 1, "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x", "|👨‍👩_x...\n",
     "0,3"},
    {"VS16 widens a text-presentation character", 5, 1, "\xe2\x9d\xa4\xef\xb8\x8fx", "|❤️_x..\n", "0,3"},
    {"DEC line drawing through G0", 6, 1, "\x1b(0lqqk\x1b(Bq", "|┌──┐q.\n", "0,5"},
    {"DEC line drawing through SO/SI", 5, 1, "\x1b)0a\x0eq\x0fq", "|a─q..\n", "0,3"},
    {"UK charset pound sign", 3, 1, "\x1b(A#\x1b(B#", "|£#.\n", "0,2"},
    {"ECH erases in place", 6, 1, "abcdef\x1b[3G\x1b[2X", "|ab..ef\n", "0,2"},
    {"ICH and DCH shift the rest of the line", 6, 1, "abcdef\x1b[2G\x1b[2@XY\x1b[5G\x1b[P", "|aXYbd.\n",
     "0,4"},
    {"insert mode pushes text right", 6, 1, "abcd\x1b[2G\x1b[4hXY\x1b[4l", "|aXYbcd\n", "0,3"},
    {"REP repeats the last character", 6, 1, "x\x1b[3b", "|xxxx..\n", "0,4"},
    {"tabs stop every eight columns", 20, 1, "a\tb\tc", "|a.......b.......c...\n", "0,17"},
    {"TBC clears stops and DECST8C restores them", 20, 1, "\x1b[3g\ta\x1b[?5W\r\tb", "|........b..........a\n",
     "0,9"},
    {"CUP is 1-based and clamps", 4, 3, "\x1b[2;3HX\x1b[99;99HY", "|....\n|..X.\n|...Y\n", "2,3 wrap"},
    {"origin mode makes CUP relative to the scroll region", 4, 5, "\x1b[2;4r\x1b[?6h\x1b[1;1HA\x1b[9;2HB",
     "|....\n|A...\n|....\n|.B..\n|....\n", "3,2"},
    {"IL inside the scroll region pushes lines off its bottom", 3, 4,
     "111\r\n222\r\n333\r\n444\x1b[2;3r\x1b[2;1H\x1b[L", "|111\n|...\n|222\n|444\n", "1,0"},
    {"DL inside the scroll region pulls lines up", 3, 4, "111\r\n222\r\n333\r\n444\x1b[2;3r\x1b[2;1H\x1b[M",
     "|111\n|333\n|...\n|444\n", "1,0"},
    {"LF at the region bottom scrolls only the region", 3, 4, "111\r\n222\r\n333\r\n444\x1b[1;2r\x1b[2;1H\nX",
     "|222\n|X..\n|333\n|444\n", "1,1"},
    // Line ends right after text, at the margin, in and below a region, and
    // in newline mode.
    {"CR LF after text at the last column drops its pending wrap", 4, 3, "abcd\r\nX", "|abcd\n|X...\n|....\n",
     "1,1"},
    {"LF alone at the last column keeps the column, not the wrap", 4, 3, "abcd\nX", "|abcd\n|...X\n|....\n",
     "1,3 wrap"},
    {"LF after text in newline mode starts the next line", 6, 3, "\x1b[20hab\ncd\x1b[20l\nef",
     "|ab....\n|cd....\n|..ef..\n", "2,4"},
    {"CR LF after text at the region bottom scrolls only the region", 3, 4,
     "111\r\n222\r\n333\r\n444\x1b[2;3r\x1b[3;1Hab\r\nX", "|111\n|ab3\n|X..\n|444\n", "2,1"},
    {"LF after text below the region at the screen bottom does not scroll", 3, 4,
     "\x1b[1;2r\x1b[4;1Hab\nX\r\n\n", "|...\n|...\n|...\n|abX\n", "3,0"},
    {"CR LF after text at the bottom of the whole screen scrolls it", 3, 2, "ab\r\ncde\r\nf",
     "|cde\n|f..\n", "1,1"},
    {"RI at the top scrolls down", 3, 3, "111\r\n222\x1b[H\x1bM", "|...\n|111\n|222\n", "0,0"},
    {"ED 0 and EL 1", 4, 3, "aaaa\r\nbbbb\r\ncccc\x1b[2;2H\x1b[1K\x1b[J", "|aaaa\n|....\n|....\n", "1,1"},
    {"DECALN fills the screen", 3, 2, "\x1b#8", "|EEE\n|EEE\n", "0,0"},
    {"left and right margins bound wrapping", 6, 2, "\x1b[?69h\x1b[2;4s\x1b[1;2Habcde",
     "|.abc..\n>.de...\n", "1,3"},
    {"?47 switches buffers and keeps both", 4, 2, "main\x1b[?47h\x1b[Halt\x1b[?47l", "|main\n|....\n", "0,3"},
    {"?1049 restores the cursor and shows the normal screen", 4, 2, "ab\x1b[?1049hxyz\x1b[?1049l", "|ab..\n|....\n",
     "0,2"},
    {"8-bit C1 CSI in UTF-8", 4, 1, "\xc2\x9b" "3GX", "|..X.\n", "0,3"},
    {"8-bit IND and NEL act as ESC D and ESC E", 4, 3, "ab\xc2\x84" "c\xc2\x85" "d", "|ab..\n|..c.\n|d...\n",
     "2,1"},
    {"single shifts take one character from G2, LS2 keeps it until SI", 6, 1,
     "\x1b*0\xc2\x8eqq\x1bNq\x1bnq\x0fq", "|\xe2\x94\x80q\xe2\x94\x80\xe2\x94\x80q.\n", "0,5"},
    {"SD inside left and right margins moves only their columns", 4, 3,
     "abcd\r\nefgh\r\nijkl\x1b[?69h\x1b[2;3s\x1b[T", "|a..d\n|ebch\n|ifgl\n", "0,0"},
    {"SU inside left and right margins moves only their columns", 4, 3,
     "abcd\r\nefgh\r\nijkl\x1b[?69h\x1b[2;3s\x1b[S", "|afgd\n|ejkh\n|i..l\n", "0,0"},
    {"SD inside the scroll region by its height clears it", 4, 3, "111\r\n222\r\n333\x1b[2;3r\x1b[2T",
     "|111.\n|....\n|....\n", "0,0"},
    {"?1047 clears the alternate screen on leaving it", 4, 2, "main\x1b[?1047h\x1b[Halt\x1b[?1047l\x1b[?1047h",
     "|....\n|....\n", "0,3"},
    {"malformed UTF-8 prints U+FFFD", 4, 1, "a\xff" "b", "|a\xef\xbf\xbd" "b.\n", "0,3"},
    {"CAN aborts a sequence", 4, 1, "\x1b[3\x18" "Gx", "|Gx..\n", "0,2"},
};

// The parameterized suite is registered as Scripts/GoldenScreen, so the plain tests below can use
// the name GoldenScreen without this fixture.
class GoldenScreen : public testing::TestWithParam<Golden> {};

TEST_P(GoldenScreen, LeavesTheExpectedGrid) {
    const Golden& g = GetParam();
    // The third number is the scrollback limit.
    Terminal t({g.cols, g.rows, 100});
    // The whole script goes in with one call, so no sequence or UTF-8 character is cut between two
    // feeds here.
    t.feed(g.input);
    EXPECT_EQ(test::screenDump(t), g.screen) << g.name;
    EXPECT_EQ(test::cursorDump(t), g.cursor) << g.name;
    // Checked even when the dumps already differ, since none of the expectations stops the test.
    // An empty string means that no invariant was broken.
    EXPECT_EQ(t.checkInvariants(), "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenScreen, testing::ValuesIn(kGoldenCases), [](const auto& info) {
    std::string n;
    // gtest accepts only letters, digits and underscores in these names, so "CR cancels the
    // pending wrap" becomes CR_cancels_the_pending_wrap. Names must still differ after this, as
    // gtest rejects duplicates. The cast keeps a negative char away from isalnum, where it would
    // be undefined.
    for (char c : std::string(info.param.name)) n += std::isalnum(uint8_t(c)) ? c : '_';
    return n;
});

// The table sees only the buffer shown at the end of a script, so this test dumps after each
// switch.
TEST(GoldenScreen, AlternateScreenKeepsItsOwnContent) {
    Terminal t({4, 2, 100});
    // "main" leaves the cursor in the last column. The \x1b[H after the switch puts "alt" at the
    // top left wherever the switch left the cursor.
    t.feed("main\x1b[?47h\x1b[Halt");
    EXPECT_EQ(test::screenDump(t), "|alt.\n|....\n");
    t.feed("\x1b[?47l");
    EXPECT_EQ(test::screenDump(t), "|main\n|....\n");
    t.feed("\x1b[?47h");  // ?47 does not clear: the text is still there
    EXPECT_EQ(test::screenDump(t), "|alt.\n|....\n");
}

TEST(GoldenScreen, EchKeepsTheCurrentBackground) {
    Terminal t({6, 1, 100});
    // Column 2 in the script is index 1, so erasing three cells clears b, c and d at indices 1 to
    // 3 and leaves e at 4.
    t.feed("abcdef\x1b[2G\x1b[41m\x1b[3X");
    for (int c = 1; c <= 3; ++c) {
        Cell cell = test::cellAt(t, 0, c);
        // A cell can be empty, with no character, and still carry a pen. That is how the erased
        // area keeps its colour.
        EXPECT_TRUE(cell.empty());
        EXPECT_EQ(t.style(cell.pen).bg, 1) << "column " << c;
        EXPECT_EQ(t.style(cell.pen).fg, kDefaultColor);
        EXPECT_EQ(t.style(cell.pen).flags, 0);
    }
    // The first cell past the erased ones proves that the count is not exceeded.
    EXPECT_EQ(test::cellAt(t, 0, 4).scalar(), U'e');
}

TEST(GoldenScreen, EraseWithDefaultBackgroundLeavesCellsUntouched) {
    Terminal t({6, 1, 100});
    // The pen is bold but its background is the default one. Erasing from index 1 to the end of
    // the line must therefore leave nothing worth storing behind the "a".
    t.feed("abcdef\x1b[1m\x1b[2G\x1b[K");
    EXPECT_EQ(t.line(AbsoluteLine(0)).cells.size(), 1u);  // trailing untouched cells are not stored
}

TEST(GoldenScreen, ReflowRejoinsAWrappedLineOnShrinkAndGrow) {
    Terminal t({10, 3, 100});
    // Fifteen characters at width 10 fill one row and wrap five onto the next. The CR LF then ends
    // the line for good, so "$ " must never be joined to it.
    t.feed("0123456789abcde\r\n$ ");
    EXPECT_EQ(test::screenDump(t), "|0123456789\n>abcde.....\n|$ ........\n");
    // At width 6 the fifteen characters take rows of 6, 6 and 3. With the prompt that makes
    // exactly four rows, so nothing has to leave the screen.
    t.resize(6, 4);
    EXPECT_EQ(test::screenDump(t), "|012345\n>6789ab\n>cde...\n|$ ....\n");
    EXPECT_EQ(test::cursorDump(t), "3,2");
    t.resize(20, 3);
    EXPECT_EQ(test::screenDump(t), "|0123456789abcde.....\n|$ ..................\n|....................\n");
    // The cursor follows its text and not its old row: it stays right behind "$ ", which moved up
    // from row 3 to row 1.
    EXPECT_EQ(test::cursorDump(t), "1,2");
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(GoldenScreen, ReflowKeepsWideCharactersWhole) {
    Terminal t({6, 2, 100});
    t.feed("ab\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97");  // ab 中 文 字: 8 cells
    EXPECT_EQ(test::screenDump(t), "|ab中_文_\n>字_....\n");
    // At width 5, "ab" and the first wide character take four cells. The next one needs two, so
    // the last cell stays empty and the character moves down whole.
    t.resize(5, 3);
    EXPECT_EQ(test::screenDump(t), "|ab中_.\n>文_字_.\n|.....\n");
    // All eight cells fit in one row again. The filler cell left at width 5 must vanish here and
    // not turn into a gap in the joined line.
    t.resize(8, 2);
    EXPECT_EQ(test::screenDump(t), "|ab中_文_字_\n|........\n");
    EXPECT_EQ(t.checkInvariants(), "");
}

TEST(GoldenScreen, ShrinkingHeightMovesTopLinesIntoScrollback) {
    Terminal t({4, 4, 100});
    t.feed("1\r\n2\r\n3\r\n4");
    // The cursor is on the bottom row, so the two rows above the new screen have to go out at the
    // top.
    t.resize(4, 2);
    EXPECT_EQ(test::screenDump(t), "|3...\n|4...\n");
    // The count covers scrollback and screen together: two lines above and two shown, so none was
    // lost.
    EXPECT_EQ(t.lineCount(), 4);
    t.resize(4, 4);  // lines come back from the scrollback
    EXPECT_EQ(test::screenDump(t), "|1...\n|2...\n|3...\n|4...\n");
    EXPECT_EQ(test::cursorDump(t), "3,1");
}

// The opposite of the test above: with the cursor on the first row, the empty rows at the bottom
// are given up and the prompt stays on the screen.
TEST(GoldenScreen, ShrinkingKeepsTheCursorLineWhenRowsBelowAreEmpty) {
    Terminal t({4, 6, 100});
    t.feed("$ ");
    t.resize(4, 3);
    EXPECT_EQ(test::screenDump(t), "|$ ..\n|....\n|....\n");
    // Three lines for three rows means that nothing went into the scrollback.
    EXPECT_EQ(t.lineCount(), 3);
}

}  // namespace
}  // namespace zorvik::vt

namespace zorvik::vt {
namespace {

TEST(GoldenScreen, ReflowCarriesTheSelectionAndTheScrollPosition) {
    Terminal t({10, 3, 100});
    // Each line is fourteen characters long, so at width 10 it takes a row of ten and a row of
    // four.
    for (int i = 0; i < 8; ++i) t.feed("line" + std::to_string(i) + "-abcdefgh\r\n");
    // "line2-abcdefgh" wraps into two rows; select "abcdefgh" across them.
    int first = 0;
    while (t.lineText(AbsoluteLine(first)) != "line2-abcd") ++first;
    // Points are column first, then line, and the end cell is included: columns 6 to 9 of the
    // first row give "abcd" and columns 0 to 3 of the next give "efgh".
    t.setSelection({6, first}, {3, first + 1});
    // The later checks only mean something if the selection starts out right, so a failure here
    // stops the test.
    ASSERT_EQ(t.selectedText(), "abcdefgh");
    // Scrolls the view back so that it begins at the wrapped line, whose row number changes with
    // each resize below.
    t.setDisplayTop(AbsoluteLine(first));
    t.resize(20, 3);
    EXPECT_EQ(t.selectedText(), "abcdefgh");
    EXPECT_EQ(t.lineText(t.displayTop()), "line2-abcdefgh");
    // Now the line splits at a new place, into "line2-a" and "bcdefgh", so the selection starts in
    // the last column of one row and covers the whole next one.
    t.resize(7, 3);
    EXPECT_EQ(t.selectedText(), "abcdefgh");
    EXPECT_EQ(t.lineText(t.displayTop()), "line2-a");
    EXPECT_EQ(t.checkInvariants(), "");
}

}  // namespace
}  // namespace zorvik::vt
