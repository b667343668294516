// Scrollback lines of ordinary text that also hold a wide character, a
// symbol or a cluster among colour changes, and lines in other scripts.
// Such a line is kept at one or two bytes per cell with the few other cells
// listed apart; it must read back exactly
// as the screen showed it: characters, widths, colours and links, through
// every way the scrollback is read (cells, single cells, text, selection,
// reflow).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "VtTestSupport.h"
#include "vt/Unicode.h"

namespace zorvik::vt {
namespace {

// A colour as one letter: '-' the default, palette 1..4 as r g y b, 'x' a
// direct colour, '?' anything else.
char colourLetter(ColorCode c) {
    static const std::map<ColorCode, char> letters{{1, 'r'}, {2, 'g'}, {3, 'y'}, {4, 'b'}};
    if (isDefaultColor(c)) return '-';
    if (isDirectColor(c)) return 'x';
    const auto it = letters.find(c);
    return it == letters.end() ? '?' : it->second;
}

// Lines as text ('|' a line of its own, '>' one entered by wrapping; '.' an
// empty cell, '_' the second half of a wide character) with a plane of
// foreground and one of background letters under each, padded to the width.
std::string dumpLines(const Terminal& t, int from, int count) {
    std::string text, fg, bg;
    for (int i = from; i < from + count; ++i) {
        const LineView lv = t.line(AbsoluteLine(i));
        text += lv.wrapped ? '>' : '|';
        fg += ' ';
        bg += ' ';
        for (int c = 0; c < t.cols(); ++c) {
            const Cell cell = size_t(c) < lv.cells.size() ? lv.cells[size_t(c)] : Cell{};
            text += cell.isSpacer() ? std::string("_") : cell.empty() ? std::string(".") : t.cellText(cell);
            fg += cell.untouched() ? '.' : colourLetter(t.style(cell.pen).fg);
            bg += cell.untouched() ? '.' : colourLetter(t.style(cell.pen).bg);
        }
        text += '\n';
        fg += '\n';
        bg += '\n';
    }
    return text + fg + bg;
}

std::vector<Cell> cellsOf(const Terminal& t, int line) {
    const LineView lv = t.line(AbsoluteLine(line));
    return {lv.cells.begin(), lv.cells.end()};
}

struct StoredLine {
    const char* name;
    std::string bytes;  // printed from the top left of a 12-column screen
    int rows;           // rows it takes
    std::string dump;   // dumpLines of those rows once in the scrollback
    size_t compact;     // rows kept at one or two bytes a cell (a row of
                        // emoji takes less at four bytes a cell)
};

const StoredLine kStoredLines[] = {
    {"a wide character among colour changes", "\x1b[31mab\x1b[32m\xe4\xb8\xad\x1b[34mcd\x1b[0m ef", 1,
     "|ab中_cd ef...\n"
     " rrggbb---...\n"
     " ---------...\n",
     1},
    {"wide characters in the first and the last two columns", "\xe4\xb8\xad" "abcdefgh\x1b[33m\xe6\x96\x87", 1,
     "|中_abcdefgh文_\n"
     " ----------yy\n"
     " ------------\n",
     1},
    {"a wide character that does not fit wraps and leaves the last cell empty",
     "\x1b[33mabcdefghijk\xe4\xb8\xad", 2,
     "|abcdefghijk.\n"
     ">中_..........\n"
     " yyyyyyyyyyy.\n"
     " yy..........\n"
     " -----------.\n"
     " --..........\n",
     2},
    {"a wide character wrapping over older text blanks the last cell in no pen",
     "0123456789ab\r\x1b[33mabcdefghijk\xe4\xb8\xad", 2,
     "|abcdefghijk.\n"
     ">中_..........\n"
     " yyyyyyyyyyy.\n"
     " yy..........\n"
     " -----------.\n"
     " --..........\n",
     2},
    {"a wide character wrapping over an erased background blanks the last cell in no pen",
     "\x1b[44m\x1b[K\x1b[0mabcdefghijk\xe4\xb8\xad", 2,
     "|abcdefghijk.\n"
     ">中_..........\n"
     " -----------.\n"
     " --..........\n"
     " -----------.\n"
     " --..........\n",
     2},
    {"symbols beyond Latin-1 between coloured words",
     "\x1b[31m\xe2\x86\x92\x1b[0m ok \x1b[32m\xe2\x9c\x93\x1b[0m caf\xc3\xa9", 1,
     "|→ ok ✓ café.\n"
     " r----g-----.\n"
     " -----------.\n",
     1},
    {"a combining mark and a wide character", "cafe\xcc\x81 \x1b[34m\xe4\xb8\xad\x1b[0m!", 1,
     "|cafe\xcc\x81 中_!....\n"
     " -----bb-....\n"
     " --------....\n",
     1},
    {"a background erased past a wide character", "\x1b[44m\xe4\xb8\xad" "x\x1b[K", 1,
     "|中_x.........\n"
     " ------------\n"
     " bbbbbbbbbbbb\n",
     1},
    {"a direct-colour pair on a wide character", "\x1b[38;2;1;2;3;48;2;4;5;6m\xe4\xb8\xad\x1b[0m plain", 1,
     "|中_ plain....\n"
     " xx------....\n"
     " xx------....\n",
     1},
    {"CJK text beside an emoji beyond the first plane", "\x1b[32m\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\x1b[0m x\xf0\x9f\x98\x80",
     1,
     "|日_本_語_ x😀_..\n"
     " gggggg----..\n"
     " ----------..\n",
     1},
    {"Hangul syllables and a cluster", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 e\xcc\x81", 1,
     "|한_국_어_ e\xcc\x81....\n"
     " --------....\n"
     " --------....\n",
     1},
    {"a line of wide characters only", "\x1b[32m\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
     1,
     "|中_文_字_中_文_字_\n"
     " gggggggggggg\n"
     " ------------\n",
     1},
    {"a line of emoji beyond the first plane",
     "\xf0\x9f\x98\x80\xf0\x9f\x9a\x80\xf0\x9f\x98\x80\xf0\x9f\x9a\x80\xf0\x9f\x98\x80\xf0\x9f\x9a\x80", 1,
     "|😀_🚀_😀_🚀_😀_🚀_\n"
     " ------------\n"
     " ------------\n",
     0},
};

// Each line, printed on a fresh screen and scrolled off, reads back from
// the scrollback cell for cell as the screen showed it, in the form the
// table names. Untouched cells at a line's end read as empty whether kept
// or not, and the scrollback does not keep them.
TEST(WideCharScrollback, LinesReadBackExactlyInTheirStoredForm) {
    for (const StoredLine& s : kStoredLines) {
        SCOPED_TRACE(s.name);
        Terminal t({12, 4, 100});
        t.feed(s.bytes);
        std::vector<std::vector<Cell>> shown;
        for (int r = 0; r < s.rows; ++r) {
            shown.push_back(cellsOf(t, t.toAbsolute(ScreenRow(r)).value));
            while (!shown.back().empty() && shown.back().back().untouched()) shown.back().pop_back();
        }
        const std::string onScreen = dumpLines(t, t.screenTop().value, s.rows);
        t.feed("\r\n\r\n\r\n\r\n");
        ASSERT_EQ(t.screenTop().value, s.rows) << "the lines scrolled off";
        EXPECT_EQ(t.memoryStats().packedLines, s.compact);
        EXPECT_EQ(dumpLines(t, 0, s.rows), s.dump);
        EXPECT_EQ(onScreen, s.dump);
        for (int r = 0; r < s.rows; ++r) {
            std::vector<Cell> stored = cellsOf(t, r);
            EXPECT_EQ(stored, shown[size_t(r)]) << "row " << r;
            std::vector<Cell> scratch;
            const LineView again = t.lineIn(BufferKind::Normal, AbsoluteLine(r), scratch);
            EXPECT_TRUE(std::ranges::equal(again.cells, stored)) << "row " << r << " through a scratch";
        }
        EXPECT_EQ(t.checkInvariants(), "");
    }
}

// Lines printed one after another as a program would: the text each line
// gives, its selection and its link read the same from the scrollback as
// from the screen.
TEST(WideCharScrollback, TextSelectionAndLinksReadFromTheScrollback) {
    Terminal t({16, 3, 100});
    t.feed("\x1b[31mred \x1b[32m\xe4\xb8\xad\xe6\x96\x87\x1b[0m tail\r\n"
           "\x1b]8;;https://a.example/\x1b\\\xe5\xad\x97 link\x1b]8;;\x1b\\ after\r\n"
           "caf\xc3\xa9 \xe2\x86\x92 e\xcc\x81t\xc3\xa9\r\n"
           "\x1b[44m\xe4\xb8\xad\x1b[0m x \xe2\x9c\x93 done");
    const std::string screenText = t.exportText(BufferKind::Normal);
    t.startSelection({2, 0}, SelectionMode::Character);
    t.extendSelection({6, 1});
    const std::string selected = t.selectedText();
    EXPECT_EQ(selected, "d 中文 tail\n字 link");
    t.clearSelection();
    t.feed("\r\n\r\n\r\n");
    ASSERT_EQ(t.screenTop().value, 4);
    EXPECT_EQ(t.memoryStats().packedLines, 4u);
    EXPECT_EQ(t.exportText(BufferKind::Normal), screenText + "\n\n\n");
    const std::vector<std::string> lines{"red 中文 tail", "字 link after", "café → e\xcc\x81té", "中 x ✓ done"};
    std::vector<std::string> visited;
    t.forEachLineText(BufferKind::Normal, [&](AbsoluteLine at, std::string_view text) {
        if (at.value < 4) visited.emplace_back(text);
        return true;
    });
    EXPECT_EQ(visited, lines);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.lineText(AbsoluteLine(i)), lines[size_t(i)]) << "line " << i;
    t.startSelection({2, 0}, SelectionMode::Character);
    t.extendSelection({6, 1});
    EXPECT_EQ(t.selectedText(), selected);
    t.startSelection({5, 0}, SelectionMode::Word);
    EXPECT_EQ(t.selectedText(), "中文") << "a word of wide characters";
    for (int col : {0, 1, 3, 6}) {
        const std::optional<Hyperlink> link = t.linkAt(col, AbsoluteLine(1));
        ASSERT_TRUE(link) << "column " << col;
        EXPECT_EQ(link->uri, "https://a.example/") << "column " << col;
    }
    EXPECT_FALSE(t.linkAt(8, AbsoluteLine(1))) << "the link ends with its text";
    EXPECT_EQ(t.checkInvariants(), "");
}

// The visible characters of a buffer with their colours, in order: a
// reflow may move them between rows but never change or drop one.
std::vector<std::tuple<std::string, ColorCode, ColorCode, int>> visibleCells(const Terminal& t) {
    std::vector<std::tuple<std::string, ColorCode, ColorCode, int>> out;
    for (int i = 0; i < t.lineCount(); ++i)
        for (const Cell& c : t.line(AbsoluteLine(i)).cells)
            if (!c.empty() && !c.isSpacer()) out.emplace_back(t.cellText(c), t.style(c.pen).fg, t.style(c.pen).bg, c.width());
    return out;
}

// Resizing narrower splits scrollback lines with wide characters and
// colours across rows, and resizing back joins them again: every character
// keeps its colours and width, and the text reads as before.
TEST(WideCharScrollback, ReflowKeepsEveryCharacterAndColour) {
    Terminal t({12, 3, 100});
    for (const StoredLine& s : kStoredLines) t.feed(s.bytes + "\x1b[0m\r\n");
    t.feed("\r\n\r\n");
    ASSERT_GT(t.memoryStats().packedLines, 5u);
    const std::string text = t.exportText(BufferKind::Normal);
    const auto cells = visibleCells(t);
    for (int cols : {7, 5, 3, 20, 12}) {
        t.resize(cols, 3);
        SCOPED_TRACE(cols);
        EXPECT_EQ(visibleCells(t), cells);
        EXPECT_EQ(t.checkInvariants(), "");
    }
    EXPECT_EQ(t.exportText(BufferKind::Normal), text);
    EXPECT_GT(t.memoryStats().packedLines, 5u) << "lines laid out again are stored compactly again";
}

// A cluster in a line of plain text is one of the cells listed apart from
// the line's bytes. Reclaiming the tables must see it there: lines kept
// while the tables are reclaimed, and lines printed after, all show their
// own clusters, none freed and handed to another.
TEST(WideCharScrollback, ClustersInCompactLinesSurviveTheTablesBeingReclaimed) {
    Terminal t({40, 4, 1000});
    auto cluster = [](int n) {
        std::string s(1, char('a' + n % 26));
        Unicode::appendUtf8(s, char32_t(0x300 + (n / 26) % 112));
        Unicode::appendUtf8(s, char32_t(0x300 + (n / 26 / 112) % 112));
        return s;
    };
    auto lineText = [&](int n) { return "line " + std::to_string(n) + " has " + cluster(n) + " in it"; };
    // Distinct clusters until the tables are reclaimed, then half a
    // scrollback more, so lines from before the reclaim are still kept.
    int n = 0;
    for (; t.styleSweeps() == 0 && n < 300'000; ++n) t.feed(lineText(n) + "\r\n");
    ASSERT_GT(t.styleSweeps(), 0u) << "the tables were reclaimed while the lines came";
    for (const int end = n + 500; n < end; ++n) t.feed(lineText(n) + "\r\n");
    const int kept = t.screenTop().value;
    const int first = n - (t.rows() - 1) - kept;  // the last row is the empty one
    ASSERT_EQ(t.memoryStats().packedLines, size_t(kept));
    int wrong = 0;
    for (int i = 0; i < kept; ++i) wrong += t.lineText(AbsoluteLine(i)) != lineText(first + i);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), lineText(first));
    EXPECT_EQ(t.checkInvariants(), "");
}

}  // namespace
}  // namespace zorvik::vt
