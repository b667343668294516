// What capture reads from the engine: kept lines, wrap codes, pending wrap,
// characters, styles, the alternate screen and the view record.
#include <gtest/gtest.h>

#include "SnapshotTestSupport.h"
#include "platform/parallel/ParallelWork.h"

namespace zorvik {
namespace {

using Wrap = ScreenSnapshot::Line::Wrap;
using snapshot_test::TestTerminal;

std::string numbered(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i) + (i + 1 < n ? "\r\n" : "");
    return s;
}

struct KeptCase {
    int lines;
    int64_t scrollback;
    size_t kept;
    int64_t dropped;
    const char* firstText;
};

class KeptLines : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptLines, DroppedLinesCountTheOldest) {
    const KeptCase& c = GetParam();
    TestTerminal t(20, 50, 5000);
    t.feed(numbered(c.lines));
    ASSERT_EQ(ScreenSnapshot::lineCount(t.terminal), std::max(c.lines, 50));
    ScreenSnapshot s = t.capture(c.scrollback);
    EXPECT_EQ(s.normal.lines.size(), c.kept);
    EXPECT_EQ(s.droppedLines, c.dropped);
    EXPECT_EQ(s.normal.lines[0].runs.at(0).text(), c.firstText);
    EXPECT_EQ(s.normal.lines[0].wrap, Wrap::None);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptLines,
                         ::testing::Values(KeptCase{1200, 1000, 1050, 150, "150"}, KeptCase{1200, 0, 50, 1150, "1150"},
                                           KeptCase{300, 1000, 300, 0, "0"}));

// Lines kept in the scrollback are read from their packed form; they must
// give the runs the same lines give while still on the screen, wherever a
// character that is not plain ASCII falls among the bytes.
TEST(ScreenCapture, ScrolledOffLinesReadAsOnTheScreen) {
    std::string text;
    for (int at = 0; at < 20; ++at) {
        std::string word = "abcdefghijklmnopqrstu";
        text += "\x1b[3" + std::to_string(at % 8) + "m" + word.substr(0, size_t(at)) + "\xc3\xa9" + word.substr(size_t(at)) +
                "\x1b[0m plain " + word.substr(0, size_t(at % 9)) + "\r\n";
    }
    TestTerminal tall(60, 30), short_(60, 2);
    tall.feed(text);
    short_.feed(text);
    const ScreenSnapshot a = tall.capture(), b = short_.capture();
    ASSERT_GE(b.normal.lines.size(), 20u);
    ASSERT_GE(a.normal.lines.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(a.normal.lines[i] == b.normal.lines[i]);
    }
    EXPECT_TRUE(a.styles == b.styles);
}

TEST(ScreenCapture, WrapCodes) {
    TestTerminal t(5, 6);
    // Typed past the edge; then a wrapped line whose first cell is erased;
    // then a wide character that did not fit into the last column.
    t.feed("abcdefg\r\n12345678\x1b[1K\r\nabcd\xe4\xb8\xad");
    ScreenSnapshot s = t.capture();
    const auto& l = s.normal.lines;
    EXPECT_EQ(l[0].wrap, Wrap::None);
    EXPECT_EQ(l[1].wrap, Wrap::Joined);
    EXPECT_EQ(l[2].wrap, Wrap::None);
    EXPECT_EQ(l[3].wrap, Wrap::Broken);
    EXPECT_EQ(l[4].wrap, Wrap::None);
    EXPECT_EQ(l[5].wrap, Wrap::Joined);
    EXPECT_EQ(l[5].runs[0].text(), "\xe4\xb8\xad");

    // The first kept line continues a line only when its flag says so; one
    // that continues a line left out is joined, to nothing kept.
    TestTerminal w(5, 2);
    w.feed("abcdefghijklm");
    ScreenSnapshot k = w.capture(1);
    ASSERT_EQ(k.normal.lines.size(), 3u);
    EXPECT_EQ(k.droppedLines, 0);
    EXPECT_EQ(k.normal.lines[0].wrap, Wrap::None);
    ScreenSnapshot k0 = w.capture(0);
    EXPECT_EQ(k0.normal.lines[0].wrap, Wrap::Joined);
    EXPECT_EQ(k0.normal.lines[1].wrap, Wrap::Joined);
}

TEST(ScreenCapture, PendingWrapHoldsTheLastCharacter) {
    TestTerminal t(6, 2);
    t.feed("\x1b[31mabcdef");
    ScreenSnapshot s = t.capture();
    ASSERT_TRUE(s.normal.pendingWrap.has_value());
    EXPECT_EQ(s.normal.pendingWrap->text(), "f");
    EXPECT_EQ(s.styles[size_t(s.normal.pendingWrap->style)].fg, 1);
    EXPECT_EQ(s.normal.cursorX, 5);

    TestTerminal w(6, 2);
    w.feed("abcd\xe4\xb8\xad");
    ScreenSnapshot ws = w.capture();
    ASSERT_TRUE(ws.normal.pendingWrap.has_value());
    EXPECT_EQ(ws.normal.pendingWrap->text(), "\xe4\xb8\xad");
    EXPECT_EQ(ws.normal.cursorX, 4);

    TestTerminal n(6, 2);
    n.feed("abcde");
    EXPECT_FALSE(n.capture().normal.pendingWrap.has_value());
}

TEST(ScreenCapture, CombiningMarkStaysWithItsBase) {
    TestTerminal t(10, 2);
    t.feed("e\xcc\x81x");
    ScreenSnapshot s = t.capture();
    ASSERT_EQ(s.normal.lines[0].runs.size(), 1u);
    EXPECT_EQ(s.normal.lines[0].runs[0].text(), "e\xcc\x81x");
}

TEST(ScreenCapture, CurrentAttributeGetsItsOwnStyle) {
    TestTerminal t(10, 2);
    t.feed("ab\x1b[1;3;38;5;200m");
    ScreenSnapshot s = t.capture();
    const auto& a = s.styles.at(size_t(s.attribute));
    EXPECT_EQ(a.fg, 200);
    EXPECT_EQ(a.flags, 1 | 64);
    EXPECT_NE(s.attribute, s.normal.lines[0].runs[0].style);
    EXPECT_EQ(s.styles[0], ScreenSnapshot::Style{});
}

// Thousands of colours over thousands of lines, read in stretches on
// several threads: each style is in the table once, runs name the style
// they were drawn in, and the table is in the order the lines first use
// its styles, as reading them in order gives.
TEST(ScreenCapture, EveryStyleIsInTheTableOnceInTheOrderOfFirstUse) {
    TestTerminal t(40, 5, 6000);
    auto colour = [](int line, int word) { return (line * 7 + word * 13) % 2500 + (line > 2000 ? 2500 : 0); };
    std::string text;
    for (int line = 0; line < 5000; ++line) {
        for (int word = 0; word < 3; ++word) {
            const int c = colour(line, word);
            text += "\x1b[38;2;" + std::to_string(c >> 8) + ";" + std::to_string(c & 255) + ";7mw" +
                    std::to_string(word) + " ";
        }
        text += "\x1b[0m\r\n";
    }
    t.feed(text);
    const ScreenSnapshot s = t.capture(6000);
    ASSERT_EQ(s.normal.lines.size(), 5001u);
    EXPECT_EQ(s.styles[0], ScreenSnapshot::Style{});
    for (size_t i = 0; i < s.styles.size(); ++i)
        for (size_t j = i + 1; j < s.styles.size(); ++j) ASSERT_FALSE(s.styles[i] == s.styles[j]) << i << " " << j;
    int64_t next = 1;  // the next index a style used for the first time must have
    for (int line = 0; line < 5000; ++line) {
        const auto runs = s.normal.lines[size_t(line)].runs;
        ASSERT_EQ(runs.size(), 3u) << line;
        for (int word = 0; word < 3; ++word) {
            const int c = colour(line, word);
            const int64_t style = runs[size_t(word)].style;
            ASSERT_GE(style, 1);
            ASSERT_LT(style, int64_t(s.styles.size()));
            EXPECT_EQ(s.styles[size_t(style)].fg, 0x1000000 + ((c >> 8) << 16) + ((c & 255) << 8) + 7) << line;
            if (style >= next) {
                ASSERT_EQ(style, next) << line;
                ++next;
            }
        }
    }
    EXPECT_EQ(next, 5001);
}

// A thread that may not share its work out (its helpers busy elsewhere)
// reads the stretches in order into one table: the snapshot is the one the
// helpers would have made, styles, links and wrapped lines across the
// stretches' edges included.
TEST(ScreenCapture, ReadAloneTheSnapshotIsTheOneSharedOutGives) {
    TestTerminal t(30, 5, 5000);
    std::string text;
    for (int line = 0; line < 4500; ++line) {
        text += "\x1b[38;5;" + std::to_string(16 + line * 11 % 200) + "m" + std::to_string(line);
        if (line % 97 == 0) text += "\x1b]8;;https://example.com/" + std::to_string(line % 5) + "\x1b\\link\x1b]8;;\x1b\\";
        // Some lines wrap onto the next, a few of them across a stretch's edge.
        text += line % 7 == 0 || line % 1024 == 1020 ? std::string(40, 'w') : " end";
        text += "\x1b[0m\r\n";
    }
    t.feed(text);
    const ScreenSnapshot shared = t.capture(5000);
    ScreenSnapshot alone;
    {
        zorvik::ParallelWork::Alone scope;
        alone = t.capture(5000);
    }
    ASSERT_GT(shared.normal.lines.size(), 4096u);
    EXPECT_GT(shared.links.size(), 1u);
    EXPECT_TRUE(alone == shared);
}

TEST(ScreenCapture, LinksAreNumberedFromOne) {
    TestTerminal t(20, 2);
    t.feed("\x1b]8;;a\x1b\\x\x1b]8;id=2;b\x1b\\y\x1b]8;;a\x1b\\z\x1b]8;;\x1b\\w");
    ScreenSnapshot s = t.capture();
    EXPECT_EQ(s.links, (std::vector<std::string>{";a", "id=2;b"}));
    const auto& runs = s.normal.lines[0].runs;
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].link, 1);
    EXPECT_EQ(runs[1].link, 2);
    EXPECT_EQ(runs[2].link, 1);
    EXPECT_EQ(runs[3].link, 0);
}

TEST(ScreenCapture, AlternateScreenHoldsBothScreens) {
    TestTerminal t(10, 3);
    t.feed("0\r\n1\r\n2\r\n3\r\nnormal\x1b[?1049h\x1b[H\x1b[?25lalt");
    ScreenSnapshot s = t.capture();
    ASSERT_TRUE(s.alternate.has_value());
    EXPECT_EQ(s.alternate->lines.size(), 3u);
    EXPECT_EQ(s.alternate->lines[0].runs[0].text(), "alt");
    EXPECT_EQ(s.normal.lines.size(), 5u);
    EXPECT_EQ(s.normal.lines[4].runs[0].text(), "normal");
    EXPECT_FALSE(s.view.has_value());
    EXPECT_TRUE(t.terminal.alternateScreenActive());
    EXPECT_FALSE(t.terminal.cursorVisible());
}

struct ViewCase {
    const char* name;
    int64_t displayTop, screenTop, dropped;
    std::optional<ScreenSnapshot::TextRange> selection;
    std::optional<ScreenSnapshot::View> expected;
};

using Sel = ScreenSnapshot::View::Selection;
const ViewCase kViewCases[] = {
    {"live screen, no selection", 100, 100, 0, std::nullopt, std::nullopt},
    {"scrolled back", 40, 100, 10, std::nullopt, ScreenSnapshot::View{30, std::nullopt}},
    {"scrolled back into dropped lines", 5, 100, 10, std::nullopt, ScreenSnapshot::View{0, std::nullopt}},
    {"selection on the live screen", 100, 100, 10, ScreenSnapshot::TextRange{{2, 101}, {4, 103}},
     ScreenSnapshot::View{std::nullopt, Sel{2, 91, 4, 93}}},
    {"selection ending in dropped lines is not kept", 100, 100, 10, ScreenSnapshot::TextRange{{2, 1}, {4, 9}},
     std::nullopt},
    {"selection starting in dropped lines starts at the first kept line", 50, 100, 10,
     ScreenSnapshot::TextRange{{7, 3}, {4, 20}}, ScreenSnapshot::View{40, Sel{0, 0, 4, 10}}},
};

class ViewRecord : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewRecord, Case) {
    const ViewCase& c = GetParam();
    EXPECT_EQ(ScreenSnapshot::makeView(c.displayTop, c.screenTop, c.dropped, c.selection), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewRecord, ::testing::ValuesIn(kViewCases), snapshot_test::caseName);

TEST(ScreenCapture, ViewFromTheEngine) {
    TestTerminal t(10, 5);
    t.feed(numbered(40));
    t.terminal.scrollViewport(-10);
    t.terminal.setSelection({1, 2}, {3, 30});
    ScreenSnapshot s = t.capture(20);
    EXPECT_EQ(s.droppedLines, 15);
    ASSERT_TRUE(s.view.has_value());
    EXPECT_EQ(s.view->top, 10);
    EXPECT_EQ(s.view->selection, (Sel{0, 0, 3, 15}));
}

}  // namespace
}  // namespace zorvik
