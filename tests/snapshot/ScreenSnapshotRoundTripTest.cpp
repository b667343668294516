// A screen captured, encoded, decoded and replayed into a fresh terminal must
// look and behave like the original: the same snapshot when captured again,
// the same grids, cursors and modes, and the same result from further output.
#include <gtest/gtest.h>

#include <functional>

#include "SnapshotTestSupport.h"
#include "vt/Unicode.h"

namespace zorvik {
namespace {

using snapshot_test::differences;
using snapshot_test::TestTerminal;

struct Script {
    const char* name;
    int cols, rows;
    std::string bytes;
    std::string continuation;  // fed to both terminals after the replay
    std::function<void(vt::Terminal&)> after = {};
};

std::string numberedLines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + " of output\r\n";
    return s;
}

// Long enough to be read in stretches on several threads: styles that keep
// appearing for the first time, links, wrapped lines (some continuing across
// the stretches' edges), wide characters, clusters, colours erased to the end.
std::string longColouredOutput(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        s += "\x1b[38;5;" + std::to_string(i % 251) + "m" + std::to_string(i) + "\x1b[0m ";
        if (i % 9 == 0) s += "\x1b]8;;https://x.example/" + std::to_string(i % 400) + "\x1b\\link\x1b]8;;\x1b\\ ";
        if (i % 5 == 0) s += std::string(45, 'w');
        if (i % 23 == 0) s += "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81";
        if (i % 31 == 0) s += "\x1b[44m\x1b[K";
        s += "\x1b[0m\r\n";
    }
    return s;
}

const Script kScripts[] = {
    {"plain shell output", 40, 8,
     "user@host:~$ ls -la\r\ntotal 12\r\ndrwxr-xr-x  3 user user 4096 Dec 12 .\r\n"
     "drwxr-xr-x 40 user user 4096 Dec 12 ..\r\n-rw-r--r--  1 user user   17 Dec 12 notes.txt\r\n" +
         numberedLines(12) + "user@host:~$ ",
     "echo done\r\ndone\r\nuser@host:~$ \x1b[6n"},
    {"colours and every underline shape", 60, 6,
     "\x1b[1;31mbold red\x1b[0m \x1b[2;3;32mdim italic\x1b[0m \x1b[92;104mbright\x1b[0m\r\n"
     "\x1b[4msingle\x1b[4:2mdouble\x1b[4:3mcurly\x1b[4:4mdotted\x1b[4:5mdashed\x1b[0m\r\n"
     "\x1b[5;7mblink inverse\x1b[0m \x1b[8mhidden\x1b[0m \x1b[9mstruck\x1b[0m\r\n"
     "\x1b[38;5;100mpalette\x1b[48;2;10;20;30mdirect\x1b[0m \x1b[58;5;9;4:3mred curl\x1b[58;2;1;2;3m rgb\x1b[0m\r\n"
     "a\x1b[41m\x1b[3X\x1b[3C\x1b[0mb \x1b[44m\x1b[Kblue to the end\x1b[33m",
     "\r\nmore \x1b[0mplain\x1b[1m bold"},
    {"wide and combining characters", 5, 4,
     "\xe4\xb8\xad\xe6\x96\x87" "e\xcc\x81\r\nabcd\xe4\xb8\xad\r\nx\xf0\x9f\x91\x8dy",
     "\xe5\xad\x97" "e\xcc\x81\xcc\x82 \xe4\xb8\xad"},
    {"hyperlinks", 40, 4,
     "\x1b]8;id=a;https://a.example/\x1b\\link A\x1b]8;;https://b.example/\x1b\\B\x1b]8;;\x1b\\ plain "
     "\x1b]8;;file:///tmp/x\x1b\\file\x1b]8;;\x1b\\",
     "\r\n\x1b]8;;https://c.example/\x1b\\c\x1b]8;;\x1b\\ after"},
    {"full-screen program on the alternate screen", 30, 6,
     numberedLines(9) + "\x1b[32mprompt$\x1b[0m \x1b[?1049h\x1b[H\x1b[2J"
                        "\x1b[1;1Htop - 10:00:00 up 3 days\x1b[2;1H\x1b[7m  PID USER      CPU \x1b[0m"
                        "\x1b[3;1H  101 root      0.3\x1b[3;6r\x1b[?1h\x1b=\x1b[?25l\x1b[?1000h\x1b[?1006h"
                        "\x1b[?2004h\x1b[6;1H\x1b[44m\x1b[K\x1b[0m",
     "\x1b[5;1Hchanged\x1b[?1049l\x1b[?25h after\x1b[6n"},
    {"pending wrap at the last column", 10, 3, "0123456789", "X\r\n01234567\xe4\xb8\xad\x1b[6nY"},
    {"pending wrap after a wide character", 10, 3, "x\r\n01234567\xe4\xb8\xad", "YZ\x1b[6n"},
    {"wrapped lines and joined continuation", 10, 4, "abcdefghijklmnopqrstuvw\r\nabcdefghi\xe4\xb8\xad" "z",
     "\x1b[2;5Hx"},
    {"scroll region and left/right margins", 20, 8,
     numberedLines(8) + "\x1b[2;6r\x1b[?69h\x1b[3;12s\x1b[4;5Hinside\x1b[6;3H",
     "a\nb\nc\nd\ne\x1b[12Gmargin text runs on\x1b[6n"},
    {"keyboard flags on each screen", 20, 4, "\x1b[>5uon normal\x1b[?1049h\x1b[>3uon alt",
     "\x1b[?u\x1b[<u\x1b[?u\x1b[?1049l\x1b[?u"},
    {"origin mode", 20, 8, "\x1b[3;7r\x1b[?6h\x1b[2;4HX", "\x1b[HY\x1b[6n\x1b[20;1Hbottom\x1b[6n"},
    {"hidden cursor, modes and shape", 20, 4,
     "\x1b[?25l\x1b[?12h\x1b[5 q\x1b[?1004h\x1b[?1002h\x1b[?1005h\x1b[20h\x1b[?7l\x1b[?45h\x1b[?5h\x1b]2;my title\x07"
     "\x1b]7;file://host/tmp\x07text",
     "\x1b[?25$p\x1b[20$p\x1b[?7$pabcdefghijklmnopqrstuvwxyz\x1b[6n"},
    {"insert mode with a pending wrap", 10, 3, "\x1b[4h0123456789", "ab\x1b[6n"},
    {"drawing attribute and saved cursor", 20, 4, "\x1b[2;3H\x1b[1;35m\x1b" "7\x1b[4;1H\x1b[0;4:3;36mtext",
     "\x1b" "8after\x1b[6n"},
    {"coloured lines scrolled into the scrollback", 20, 2,
     "\x1b[44mblue\x1b[0m\r\n\x1b[1;41mred bold\x1b[0m\r\n\x1b[7minverse\x1b[0m\r\nplain\r\n\x1b[42mgreen",
     "\x1b[0m\r\nnext\r\n"},
    {"thousands of lines read on several threads", 40, 6, longColouredOutput(3000) + "$ ", "ls\r\nout\r\n",
     [](vt::Terminal& t) {
         t.scrollViewport(-1500);
         t.setSelection({3, 1000}, {6, 2200});
     }},
    {"scrolled back with a selection", 20, 5, numberedLines(30),
     "more\r\noutput\r\n",
     [](vt::Terminal& t) {
         t.scrollViewport(-7);
         t.setSelection({3, 12}, {6, 15});
     }},
};

class RoundTrip : public ::testing::TestWithParam<Script> {};

TEST_P(RoundTrip, ReplayedTerminalMatchesTheOriginal) {
    const Script& script = GetParam();
    TestTerminal original(script.cols, script.rows);
    original.feed(script.bytes);
    if (script.after) script.after(original.terminal);
    original.replies.out.clear();

    ScreenSnapshot first = original.capture();
    EXPECT_EQ(first.droppedLines, 0);
    auto encoded = first.encoded();
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    auto decoded = ScreenSnapshot::decode(encoded.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_TRUE(*decoded.snapshot == first);

    TestTerminal copy(script.cols, script.rows);
    copy.replay(*decoded.snapshot);
    ScreenSnapshot second = copy.capture();
    EXPECT_TRUE(second == first) << "first:  " << snapshot_test::jsonOf(first).dump()
                                 << "\nsecond: " << snapshot_test::jsonOf(second).dump();
    EXPECT_EQ(differences(original.terminal, copy.terminal), "");

    expectAlikeAfter(original, copy, script.continuation);
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip, ::testing::ValuesIn(kScripts), snapshot_test::caseName);

// The capture switches to the normal screen and back; the original must not
// notice, and a capture taken twice must give the same snapshot.
TEST(RoundTrip, CaptureLeavesTheTerminalAsItWas) {
    TestTerminal t(20, 4);
    t.feed("normal\x1b[?1049h\x1b[?25lalt text\x1b[3;5H");
    ScreenSnapshot a = t.capture();
    EXPECT_TRUE(t.terminal.alternateScreenActive());
    EXPECT_FALSE(t.terminal.cursorVisible());
    EXPECT_EQ(t.terminal.cursor().row, 2);
    EXPECT_EQ(t.terminal.cursor().col, 4);
    EXPECT_TRUE(t.capture() == a);
    EXPECT_EQ(t.replies.out, "");
}

// A line that continued one no longer kept (gone from the engine's own
// scrollback, or left out of the capture) keeps its wrapped flag through the
// replay, on either screen, and the screens stay alike when both reflow to
// another width afterwards.
struct ContinuedFirstLine {
    const char* name;
    int scrollback;      // the engines' own
    int64_t keep;        // lines the capture keeps
    std::string bytes;
};

const ContinuedFirstLine kContinuedFirstLines[] = {
    {"the line before left the engine's scrollback", 4, 100000, std::string(200, 'x') + "\r\n$ "},
    {"the line before left the engine's scrollback, text in a colour", 4, 100000,
     "\x1b[44m" + std::string(130, 'c') + "\x1b[0m\r\n$ "},
    {"the line before is left out of the capture", 1000, 3, std::string(200, 'y') + "\r\n$ "},
    {"a wide character carried over the edge", 4, 100000, std::string(9, 'w') + "\xe4\xb8\xad" + std::string(100, 'v')},
    {"the alternate screen scrolled past a long line", 1000, 100000,
     "normal\x1b[?1049h" + std::string(75, 'a') + "\r\n$ "},
};

class ContinuedFirstLineRoundTrip : public ::testing::TestWithParam<ContinuedFirstLine> {};

TEST_P(ContinuedFirstLineRoundTrip, KeepsItsWrappedFlag) {
    const ContinuedFirstLine& c = GetParam();
    TestTerminal original(10, 3, c.scrollback);
    original.feed(c.bytes);
    const vt::BufferKind screen =
        original.terminal.alternateScreenActive() ? vt::BufferKind::Alternate : vt::BufferKind::Normal;
    const ScreenSnapshot first = original.capture(c.keep);
    const ScreenSnapshot::Lines& lines = first.alternate ? first.alternate->lines : first.normal.lines;
    const int firstKept = original.terminal.lineCountIn(screen) - int(lines.size());
    ASSERT_GE(firstKept, 0);
    ASSERT_TRUE(original.terminal.lineWrappedIn(screen, vt::AbsoluteLine(firstKept)))
        << "the case must start its kept lines inside a wrapped line";

    auto decoded = ScreenSnapshot::decode(first.encoded().bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    TestTerminal copy(10, 3, c.scrollback);
    copy.replay(*decoded.snapshot);
    EXPECT_TRUE(copy.terminal.lineWrappedIn(screen, vt::AbsoluteLine(0)));
    ScreenSnapshot second = copy.capture(c.keep);
    second.droppedLines = first.droppedLines;  // the copy never held the lines left out
    EXPECT_TRUE(second == first) << "first:  " << snapshot_test::jsonOf(first).dump()
                                 << "\nsecond: " << snapshot_test::jsonOf(second).dump();
    // It rides in the line's wrap code, which every reader takes.
    EXPECT_EQ(snapshot_test::jsonOf(first)[first.alternate ? "alternate" : "normal"]["l"][0][0], 1);
    if (firstKept == 0) {
        EXPECT_EQ(differences(original.terminal, copy.terminal), "");
        for (int cols : {7, 13}) {
            original.terminal.resize(cols, 3);
            copy.terminal.resize(cols, 3);
            EXPECT_EQ(differences(original.terminal, copy.terminal), "") << "reflowed to " << cols;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ContinuedFirstLineRoundTrip, ::testing::ValuesIn(kContinuedFirstLines),
                         snapshot_test::caseName);

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// `lines` full lines of `cols` characters, each character in a 24-bit
// colour of its own.
std::string distinctColours(int lines, int cols) {
    std::string s;
    for (int n = 0; n < lines * cols; ++n) {
        s += "\x1b[38;2;" + std::to_string(n >> 16) + ";" + std::to_string((n >> 8) & 255) + ";" +
             std::to_string(n & 255) + "m" + char('a' + n % 26);
        if (n % cols == cols - 1) s += "\r\n";
    }
    return s;
}

// A terminal whose style table filled up and was reclaimed again and again
// (55,000 cells kept, each in its own colour, out of 140,000 printed) is
// captured with every cell's colour, and its replay draws them all again,
// also into an engine whose table is already full of pens no cell uses: the
// replay's own pens make it reclaim those part way through.
TEST(RoundTrip, AStyleTableReclaimedOnEitherSideLosesNoColour) {
    TestTerminal original(20, 5, 2'745);
    original.feed(distinctColours(7'000, 20));
    original.feed("\x1b[0m");
    const ScreenSnapshot snapshot = original.capture();
    EXPECT_GT(snapshot.styles.size(), 54'000u);

    TestTerminal fresh(20, 5, 2'745);
    fresh.replay(snapshot);
    EXPECT_EQ(differences(original.terminal, fresh.terminal), "");
    EXPECT_EQ(fresh.terminal.checkInvariants(), "");

    TestTerminal crowded(20, 5, 2'745);
    std::string pens;
    for (int n = 0; n < 60'000; ++n) pens += "\x1b[48;2;" + std::to_string(n >> 8) + ";" + std::to_string(n & 255) + ";9m";
    crowded.feed(pens + "\x1b[0m");
    crowded.replay(snapshot);
    EXPECT_EQ(differences(original.terminal, crowded.terminal), "");
    EXPECT_EQ(crowded.terminal.checkInvariants(), "");
}


// `count` clusters, each a letter with two combining marks in an order
// never printed before, `cols` to a line.
std::string distinctClusters(int count, int cols) {
    std::string s;
    for (int n = 0; n < count; ++n) {
        s += char('a' + n % 26);
        vt::Unicode::appendUtf8(s, char32_t(0x300 + (n / 26) % 112));
        vt::Unicode::appendUtf8(s, char32_t(0x300 + (n / 26 / 112) % 112));
        if (n % cols == cols - 1) s += "\r\n";
    }
    return s;
}

// A terminal that printed 200,000 distinct clusters, whose cluster ids were
// reclaimed and handed out again many times over, is captured with every
// cell's text, and its replay shows each cluster again: in a fresh engine,
// and in one whose cluster table is already full of clusters no cell shows
// any more (cleared from the screen and the scrollback).
TEST(RoundTrip, ClustersWhoseIdsWereReclaimedOnEitherSideKeepTheirText) {
    TestTerminal original(20, 5, 2'000);
    original.feed(distinctClusters(200'000, 20));
    ASSERT_GT(original.terminal.styleSweeps(), 0u);
    const ScreenSnapshot snapshot = original.capture();
    auto decoded = ScreenSnapshot::decode(snapshot.encoded().bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error;

    TestTerminal fresh(20, 5, 2'000);
    fresh.replay(*decoded.snapshot);
    EXPECT_EQ(differences(original.terminal, fresh.terminal), "");
    EXPECT_EQ(fresh.terminal.checkInvariants(), "");

    TestTerminal crowded(20, 5, 2'000);
    crowded.feed(distinctClusters(150'000, 20) + "\x1b[H\x1b[2J\x1b[3J");
    crowded.replay(*decoded.snapshot);
    EXPECT_EQ(differences(original.terminal, crowded.terminal), "");
    EXPECT_EQ(crowded.terminal.checkInvariants(), "");
    // The last cluster printed, as the view would read it.
    const vt::LineView last = crowded.terminal.line(vt::AbsoluteLine(crowded.terminal.lineCount() - 2));
    ASSERT_EQ(last.cells.size(), 20u);
    std::string expected = "h";
    vt::Unicode::appendUtf8(expected, char32_t(0x300 + (199'999 / 26) % 112));
    vt::Unicode::appendUtf8(expected, char32_t(0x300 + (199'999 / 26 / 112) % 112));
    EXPECT_EQ(crowded.terminal.cellText(last.cells[19]), expected);
}

}  // namespace
}  // namespace zorvik
