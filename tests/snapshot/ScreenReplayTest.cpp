// The bytes replay writes for a snapshot, and where it places the view.
#include <gtest/gtest.h>

#include "MalformedUtf8Cases.h"

#include "SnapshotTestSupport.h"

namespace zorvik {
namespace {

using Snap = ScreenSnapshot;
using snapshot_test::TestTerminal;

// Baseline the tests below alter. Row and column limits are zero-based and inclusive, so the
// scroll region and right margin span the whole screen and replay writes no region for them. Style
// 0 is the default; style 1 replays as a bare reset, "\x1b[0m". A style pushed by a test therefore
// gets index 2.
Snap blankSnapshot(int cols = 10, int rows = 3) {
    Snap s;
    s.cols = cols;
    s.rows = rows;
    s.styles = {Snap::Style{}, Snap::Style{-1, -2}};
    s.attribute = 1;
    s.normal.lines = snapshot_test::emptyLines(size_t(rows));
    s.normal.scrollBottom = rows - 1;
    s.normal.marginRight = cols - 1;
    return s;
}

// Joins the byte segments and skips the assignments between them, so a match here says nothing
// about where an assignment falls.
std::string bytesOf(const Snap& s) {
    std::string all;
    for (const auto& seg : s.replaySegments())
        if (auto* b = std::get_if<std::string>(&seg)) all += *b;
    return all;
}

// The first segment: the normal screen's lines and what follows them.
std::string linesOf(const Snap& s) { return std::get<std::string>(s.replaySegments()[0]); }

// Cuts s to the length of p so that a failed EXPECT_EQ prints the bytes actually written instead
// of just false.
std::string prefix(const std::string& s, const std::string& p) { return s.substr(0, p.size()); }

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(ScreenReplay, SegmentCount) {
    Snap s = blankSnapshot();
    auto three = s.replaySegments();
    ASSERT_EQ(three.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Snap::Assignment>(three[1]));
    // A second screen adds two segments: bytes that switch to the alternate screen and draw it
    // from the top left corner, then an assignment of its own.
    s.alternate = s.normal;
    auto five = s.replaySegments();
    ASSERT_EQ(five.size(), 5u);
    // rfind with position 0 can match only at the start, so this is a starts-with check.
    EXPECT_EQ(std::get<std::string>(five[2]).rfind("\x1b[?47h\x1b[H", 0), 0u);
    EXPECT_TRUE(std::holds_alternative<Snap::Assignment>(five[3]));
}

// The style's values are foreground, background, flags, underline shape and, where given,
// underline colour.
struct StyleCase {
    Snap::Style style;
    std::string sgr;
};

// Colours 0 to 7 use the short codes, 8 to 15 the bright ones (9 gives 91, 12 gives 104), and
// larger palette indexes 38;5. From 0x1000000 up the low three bytes are red, green and blue:
// 0x1FF8000 gives 255;128;0. -1 and -2 write no colour. Shape 0 with the underline flag is a plain
// 4, other shapes 4:n. The last case sets each flag but underline; codes come out in numeric
// order, not bit order, as italic is bit 64 yet code 3.
const StyleCase kStyles[] = {
    {{1, -1, 1, 0}, "\x1b[0;1;31m"},
    {{9, 12, 0, 0}, "\x1b[0;91;104m"},
    {{100, -1, 0, 0}, "\x1b[0;38;5;100m"},
    {{0x1FF8000, -1, 0, 0}, "\x1b[0;38;2;255;128;0m"},
    {{-1, -1, 2, 3}, "\x1b[0;4:3m"},
    {{-1, -1, 2, 0}, "\x1b[0;4m"},
    {{-1, -1, 2, 1, 5}, "\x1b[0;4:1;58;5;5m"},
    {{-1, -1, 0, 0, 0x1010203}, "\x1b[0;58;2;1;2;3m"},
    {{-1, -2, 0xFF & ~2, 0}, "\x1b[0;1;2;3;5;7;8;9m"},
};

TEST(ScreenReplay, StylesAsSgr) {
    for (const auto& c : kStyles) {
        Snap s = blankSnapshot();
        s.styles.push_back(c.style);
        snapshot_test::setLine(s.normal.lines, 0, {Snap::Line::Wrap::None, {{2, 0, std::string("x")}}});
        // The "x" directly after the sequence proves that no further attribute follows it. The
        // failure message leaves out the escape byte.
        EXPECT_TRUE(contains(linesOf(s), c.sgr + "x")) << c.sgr.substr(1);
    }
}

TEST(ScreenReplay, BlankRuns) {
    Snap s = blankSnapshot();
    // A number as a run's content is a count of blank cells. In style 0 they are stepped over with
    // no attribute set.
    snapshot_test::setLine(s.normal.lines, 0, {Snap::Line::Wrap::None, {{0, 0, int64_t(5)}}});
    EXPECT_EQ(prefix(linesOf(s), "\x1b[5C"), "\x1b[5C");

    // Blanks with a background must be painted: 3X erases three cells in the current colour but
    // leaves the cursor in place, so 3C has to follow before "b" is written.
    s.styles.push_back({-1, 1});
    snapshot_test::setLine(s.normal.lines, 0,
                           {Snap::Line::Wrap::None, {{1, 0, std::string("a")}, {2, 0, int64_t(3)}, {1, 0, std::string("b")}}});
    EXPECT_EQ(prefix(linesOf(s), "\x1b[0ma\x1b[0;41m\x1b[3X\x1b[3C\x1b[0mb"), "\x1b[0ma\x1b[0;41m\x1b[3X\x1b[3C\x1b[0mb");
}

// Spaces printed in the fresh terminal's attribute are printed again: the
// engine keeps them as characters, and a line ending in them may continue on
// the next one.
TEST(ScreenReplay, SpacesInTheFreshAttributeArePrinted) {
    Snap s = blankSnapshot();
    snapshot_test::setLine(s.normal.lines, 0, {Snap::Line::Wrap::None, {{1, 0, std::string("    ")}}});
    EXPECT_EQ(prefix(linesOf(s), "\x1b[0m    "), "\x1b[0m    ");
}

TEST(ScreenReplay, AdjacentLinksCloseOnce) {
    Snap s = blankSnapshot();
    // Each entry is the link's parameters, a semicolon and its target. Runs number links from 1,
    // with 0 for no link, so link 1 is ";one".
    s.links = {";one", ";two"};
    snapshot_test::setLine(s.normal.lines, 0,
                           {Snap::Line::Wrap::None, {{1, 1, std::string("a")}, {1, 2, std::string("b")}}});
    // Opening the second link replaces the first, so a single close is written, ahead of the line
    // break. "b" has the same style as "a" and gets no new attribute sequence.
    EXPECT_EQ(prefix(linesOf(s), "\x1b]8;;one\x1b\\\x1b[0ma\x1b]8;;two\x1b\\b\x1b]8;;\x1b\\\r\n"), "\x1b]8;;one\x1b\\\x1b[0ma\x1b]8;;two\x1b\\b\x1b]8;;\x1b\\\r\n");
}

TEST(ScreenReplay, JoinedAndBrokenLines) {
    Snap s = blankSnapshot(3, 3);
    snapshot_test::setLine(s.normal.lines, 0, {Snap::Line::Wrap::None, {{1, 0, std::string("abc")}}});
    snapshot_test::setLine(s.normal.lines, 1, {Snap::Line::Wrap::Joined, {{1, 0, std::string("d")}}});
    snapshot_test::setLine(s.normal.lines, 2, {Snap::Line::Wrap::Broken, {{1, 0, std::string("e")}}});
    // "abc" fills the three columns, so the joined "d" follows with no line break and the
    // terminal's own wrap marks the row as continued. A broken line gets a line break like an
    // unwrapped one.
    EXPECT_EQ(prefix(linesOf(s), "\x1b[0mabcd\r\ne\x1b["), "\x1b[0mabcd\r\ne\x1b[");
}

TEST(ScreenReplay, RegionsAndKeyboardFlags) {
    Snap s = blankSnapshot();
    // The snapshot holds no text, so an "r" or "u" could come only from a region or keyboard
    // sequence.
    EXPECT_FALSE(contains(linesOf(s), "r"));
    EXPECT_FALSE(contains(linesOf(s), "u"));
    s.normal.scrollTop = 1;
    s.normal.keyboardFlags = 5;
    s.modes.leftRightMargins = true;
    // Zero-based rows 1 to 2 are written as 2;3.
    EXPECT_TRUE(contains(linesOf(s), "\x1b[2;3r\x1b[?69h"));
    // The literal is split because a hex escape takes in every hex digit that follows, and the 7
    // would become part of it.
    EXPECT_TRUE(contains(linesOf(s), "\x1b" "7\x1b[>5u"));
}

TEST(ScreenReplay, ControlCharactersNeverReachTheEmulator) {
    Snap s = blankSnapshot();
    s.title = "a\x07title\x1b]0;x\xc2\x9b";
    s.directory = "/tmp/\x1b[2J";
    s.links = {";http://x/\x1b\\\x07"};
    snapshot_test::setLine(s.normal.lines, 0,
                           {Snap::Line::Wrap::None, {{1, 1, std::string("ok\x1b[2J\r\n\x08\xc2\x85\xc2\xa0!")}}});
    // Only the control characters go; the printable rest of each sequence stays as text. U+00A0
    // lies just past the C1 controls and is kept.
    std::string all = bytesOf(s);
    EXPECT_TRUE(contains(all, "\x1b]2;atitle]0;x\x1b\\"));
    EXPECT_TRUE(contains(all, "\x1b]7;/tmp/[2J\x1b\\"));
    EXPECT_TRUE(contains(all, "\x1b]8;;http://x/\\\x1b\\"));
    EXPECT_TRUE(contains(all, "ok[2J\xc2\xa0!"));

    TestTerminal t(10, 3);
    t.replay(s);
    EXPECT_EQ(t.terminal.lineText(vt::AbsoluteLine(0)), "ok[2J\xc2\xa0!");
    EXPECT_EQ(t.terminal.title(), "atitle]0;x");
}

// A title, folder or run of text with malformed bytes reaches the
// emulator repaired, the same way every other text path repairs it.
TEST(ScreenReplay, MalformedTitlesAndTextReplayRepaired) {
    for (const auto& c : zorvik::test::malformedUtf8Cases()) {
        SCOPED_TRACE(c.what);
        Snap s = blankSnapshot(20, 2);
        s.title = c.bytes;
        snapshot_test::setLine(s.normal.lines, 0, {Snap::Line::Wrap::None, {{1, 0, c.bytes}}});
        // The repair is checked on its own first, then through the title and the line text of a
        // real terminal.
        EXPECT_EQ(Snap::sanitized(c.bytes), c.repaired);
        TestTerminal t(20, 2);
        t.replay(s);
        EXPECT_EQ(t.terminal.title(), c.repaired);
        EXPECT_EQ(t.terminal.lineText(vt::AbsoluteLine(0)), c.repaired);
    }
}

// Text is checked eight bytes at a time: a control in any lane, or in the
// tail, is found; bytes next to the three kinds pass (a stray 0x80 as the
// replacement character, like every malformed byte).
TEST(ScreenReplay, AControlAtAnyPositionOfALongTextIsDropped) {
    // Space, "~", 0x80 and 0xC3 lie right beside the control kinds.
    const std::string plain = "abcdefghijklmnopqrstu ~\x80\xc3\xa9";
    const std::string shown = "abcdefghijklmnopqrstu ~\xef\xbf\xbd\xc3\xa9";
    // A control between the two bytes of the "é" leaves each a malformed byte.
    const std::string split = "abcdefghijklmnopqrstu ~\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd";
    for (const char* control : {"\x1b", "\x01", "\x1f", "\x7f", "\xc2\x9b"}) {
        // The end position is included, so the control is also tried after the last byte. With a
        // one-byte control the text has 27 bytes: three groups of eight and a tail of three.
        for (size_t at = 0; at <= plain.size(); ++at) {
            std::string text = plain;
            text.insert(at, control);
            SCOPED_TRACE(testing::Message() << "control " << int(uint8_t(control[0])) << " at " << at);
            // The text ends in the two bytes of "é", so size() - 1 is the one position that
            // separates them.
            EXPECT_EQ(Snap::sanitized(text), at == plain.size() - 1 ? split : shown);
        }
    }
    EXPECT_EQ(Snap::sanitized(plain), shown);
}

// With origin mode on, the terminal counts rows from the top of the scroll region. Cursor row 7 in
// a region starting at row 5 is written as 7 - 5 + 1 = 3, and column 2 as 3.
TEST(ScreenReplay, OriginModeCursorIsRelative) {
    Snap s = blankSnapshot(10, 10);
    s.modes.originMode = true;
    s.normal.scrollTop = 5;
    s.normal.cursorY = 7;
    s.normal.cursorX = 2;
    EXPECT_TRUE(contains(bytesOf(s), "\x1b[?6h\x1b[2 q") || contains(bytesOf(s), "\x1b[3;3H"));
    EXPECT_TRUE(contains(bytesOf(s), "\x1b[3;3H"));
}

TEST(ScreenReplay, PlacementOffsetsByTheLinesThatAreThere) {
    Snap s = blankSnapshot(10, 5);
    s.normal.lines = snapshot_test::emptyLines(1050);
    // The selection's values are start column, start line, end column and end line, in lines
    // counted from the snapshot's first.
    s.view = Snap::View{100, Snap::View::Selection{1, 200, 2, 300}};
    TestTerminal t(10, 5, 2000);
    t.replay(s);
    // The terminal holds exactly the snapshot's lines, so the offset is zero and the positions
    // below come back unchanged.
    ASSERT_EQ(Snap::lineCount(t.terminal), 1050);
    auto p = s.viewPlacement(t.terminal);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->top, 100);
    EXPECT_EQ(p->selection->start.line, 200);
    // replay has already placed the view itself; viewPlacement only reports where it goes.
    EXPECT_EQ(t.terminal.displayTop().value, 100);
    EXPECT_EQ(t.terminal.selection()->end.line, 300);

    // Fewer lines than the snapshot holds (a smaller scrollback): no placement.
    TestTerminal small(10, 5, 100);
    small.replay(s);
    EXPECT_FALSE(s.viewPlacement(small.terminal).has_value());
}

TEST(ScreenReplay, MalformedValuesDegrade) {
    Snap s = blankSnapshot();
    // Style 9 and link 4 are beyond their tables. The text falls back to a plain reset and the
    // blanks are just stepped over.
    snapshot_test::setLine(s.normal.lines, 0,
                           {Snap::Line::Wrap::None, {{9, 0, std::string("x")}, {9, 0, int64_t(2)}, {1, 4, std::string("y")}}});
    s.normal.savedX = -3;
    s.modes.cursorStyle = "sparkle";
    std::string b = linesOf(s);
    EXPECT_EQ(prefix(b, "\x1b[0mx\x1b[2C\x1b]8;"), "\x1b[0mx\x1b[2C\x1b]8;");
    // The negative saved column is expected to come out as column 1.
    EXPECT_TRUE(contains(b, "\x1b[1;1H"));
    // An unknown cursor style name writes no cursor style sequence, which would end in " q".
    EXPECT_FALSE(contains(bytesOf(s), " q"));
}

TEST(ScreenReplay, ResizesToTheSnapshot) {
    // The terminal starts with another size in both directions, so the dimensions below can come
    // only from the snapshot.
    TestTerminal t(30, 9);
    t.replay(blankSnapshot(12, 4));
    EXPECT_EQ(t.terminal.cols(), 12);
    EXPECT_EQ(t.terminal.rows(), 4);
}

}  // namespace
}  // namespace zorvik
