// Replay writes a screen's lines straight into the engine where it can and
// feeds text for the rest. Whatever the screen holds, the engine must end up
// exactly as feeding the whole replay as text leaves it, and go on the same
// way with further output.
#include <gtest/gtest.h>

#include <functional>

#include "MalformedUtf8Cases.h"

#include "SnapshotTestSupport.h"

namespace zorvik {
namespace {

using Snap = ScreenSnapshot;
using snapshot_test::differences;
using snapshot_test::TestTerminal;

// The replay as text alone: every segment fed, the assignments made, then
// the view placed.
void replayAsText(vt::Terminal& t, const Snap& s) {
    if (t.cols() != s.cols || t.rows() != s.rows) t.resize(int(s.cols), int(s.rows));
    for (const Snap::Segment& segment : s.replaySegments()) {
        if (const auto* bytes = std::get_if<std::string>(&segment)) {
            t.feed(*bytes);
        } else {
            Snap::assign(t, std::get<Snap::Assignment>(segment));
        }
    }
    if (auto placement = s.viewPlacement(t)) {
        if (placement->top) t.setDisplayTop(vt::AbsoluteLine(int(*placement->top)));
        if (const auto& r = placement->selection)
            t.setSelection({int(r->start.col), int(r->start.line)}, {int(r->end.col), int(r->end.line)});
    }
}

std::string numbered(int n, const std::string& what) {
    std::string s;
    for (int i = 0; i < n; ++i) s += what + " " + std::to_string(i) + "\r\n";
    return s;
}

// Every text run of every third line gets `bytes` appended.
std::function<void(Snap&)> appendToRuns(std::string bytes) {
    return [bytes](Snap& s) {
        std::vector<Snap::Line> lines = snapshot_test::ownedLines(s.normal.lines);
        for (size_t i = 0; i < lines.size(); i += 3)
            for (Snap::Run& run : lines[i].runs)
                if (run.isText()) std::get<0>(run.content) += bytes;
        s.normal.lines = Snap::Lines(lines);
    };
}

// Every text run drawn in one of a table of styles, each flag, underline
// shape and colour form among them, with values no capture makes: palette
// indexes past 255, codes past the direct colours, unknown shapes.
void everyStyleForm(Snap& s) {
    const uint8_t flags[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 255, 3, 2 | 8};
    const uint8_t shapes[] = {0, 1, 2, 3, 4, 5, 6, 255};
    const int64_t colours[] = {-5, -2, -1, 0, 7, 8, 15, 16, 200, 255, 256, 70000, 0x1000000, 0x1ABCDEF, 0x1FFFFFF,
                               0x2000000, 0x3123456, int64_t(1) << 40};
    const std::optional<int64_t> underlineColours[] = {std::nullopt, -1, 0, 9, 255, 300, 0x1123456, 0x2000001};
    const size_t first = s.styles.size(), count = 96;
    for (size_t i = 0; i < count; ++i) {
        Snap::Style st;
        st.flags = flags[i % std::size(flags)];
        st.underline = shapes[(i / 2) % std::size(shapes)];
        st.fg = colours[i % std::size(colours)];
        st.bg = colours[(i * 5 + 3) % std::size(colours)];
        st.underlineColor = underlineColours[(i / 3) % std::size(underlineColours)];
        s.styles.push_back(st);
    }
    std::vector<Snap::Line> lines = snapshot_test::ownedLines(s.normal.lines);
    size_t next = 0;
    for (Snap::Line& line : lines)
        for (Snap::Run& run : line.runs)
            if (run.isText()) run.style = int64_t(first + next++ % count);
    s.normal.lines = Snap::Lines(lines);
}

// The first line marked as continuing one that was not kept.
void firstLineContinues(Snap& s) {
    std::vector<Snap::Line> lines = snapshot_test::ownedLines(s.normal.lines);
    lines.front().wrap = Snap::Line::Wrap::Joined;
    s.normal.lines = Snap::Lines(lines);
}

std::string malformedBytes() {
    std::string all;
    for (const auto& c : test::malformedUtf8Cases()) all += c.bytes;
    return all;
}

// Coloured output long enough for most of it to go straight into the
// scrollback: wrapped lines, links, colours erased to the end, lines in
// inverse video, one line wrapping in a colour background and one that is
// not ASCII (each stops that, where it is: -1 for none).
std::string longOutput(int lines, int colouredWrap, int notAscii) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        s += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[0m";
        if (i % 7 == 3) s += " " + std::string(40, 'w');
        if (i % 11 == 5) s += " \x1b]8;;https://x.example/" + std::to_string(i) + "\x1b\\link\x1b]8;;\x1b\\";
        if (i % 13 == 6) s += " \x1b[44mblue\x1b[K\x1b[0m";
        if (i % 19 == 9) s += "\x1b[7m" + std::string(50, 'i') + "\x1b[0m";
        if (i == colouredWrap) s += " \x1b[41m" + std::string(35, 'r') + "\x1b[0m";
        if (i == notAscii) s += " caf\xc3\xa9";
        s += "\r\n";
    }
    return s;
}

// Lines exactly as wide as the screen, some in a colour background, some
// continued by the next.
std::string fullWidth(int lines, int cols) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        std::string text = "row " + std::to_string(i) + " ";
        text += std::string(size_t(cols) - text.size(), char('a' + i % 26));
        s += (i % 3 == 0 && i % 4 != 1 ? "\x1b[42m" : "") + text + "\x1b[0m" + (i % 4 == 0 ? "" : "\r\n");
    }
    return s;
}

struct Screen {
    const char* name;
    int cols, rows;
    std::string bytes;
    std::string continuation;                      // fed to both engines after the replay
    std::function<void(vt::Terminal&)> after = {};  // scroll position, selection
    std::function<void(Snap&)> edit = {};           // applied to the decoded snapshot
    int copyScrollback = 10000;                    // lines the replayed engines keep
};

const Screen kScreens[] = {
    {"shell session with colours", 48, 8,
     "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/src\x1b[0m$ ls --color\r\n"
     "\x1b[0m\x1b[01;34mbuild\x1b[0m  \x1b[01;32mconfigure\x1b[0m  README.md  \x1b[01;31mcore.tar.gz\x1b[0m\r\n" +
         numbered(40, "\x1b[33mwarning:\x1b[0m unused variable \x1b[1m'x'\x1b[0m at line") +
         "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/src\x1b[0m$ ",
     "make\r\n\x1b[31merror\x1b[0m: stop\r\n"},
    {"lines filled to the edge and wrapped", 12, 5,
     "exactly12chr\r\nabcdefghijklmnopqrstuvwxyz0123456789\r\n\x1b[1mbold run that wraps twice here\x1b[0m\r\n"
     "twelve chars" "and on\r\n" +
         numbered(6, "x") + "0123456789ab",
     "cd\x1b[6n"},
    {"coloured backgrounds erased to the end of the line", 20, 6,
     "\x1b[44m\x1b[Kblue line\x1b[0m\r\n\x1b[41mred bg\x1b[0m plain\r\n\x1b[7minverse\x1b[K\r\n\x1b[0m"
     "a\x1b[42m\x1b[5X\x1b[5C\x1b[0mb\r\n\x1b[45mmagenta text that fills it\r\nmore\x1b[0m\r\n" +
         numbered(10, "\x1b[46mcyan to the edge\x1b[K\x1b[0m") + "\x1b[43myellow pen left on",
     "\r\nnext \x1b[0mplain\x1b[2K\r\n"},
    {"wide characters and CJK runs", 7, 5,
     "ab\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97x\r\nabcdef\xe4\xb8\xad\r\n\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 ok\r\n" +
         numbered(8, "\xe6\x96\x87\xe5\xad\x97 \xf0\x9f\x9a\x80") + "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
     "\xe4\xb8\xad" "z\x1b[6n"},
    {"combining marks, emoji sequences, flags and jamo", 12, 6,
     "e\xcc\x81t\xc3\xa9 plain\r\n\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ok\r\n"
     "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 family\r\n"
     "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa flag \xe2\x9a\xa0\xef\xb8\x8f warn\r\n"
     "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8 jamo\r\n" +
         numbered(6, "plain") + "0123456789ae\xcc\x81" "continued\r\nabcdefghijk\xe4\xb8\xad" "z",
     "\xcc\x81" "x\r\n\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"},
    {"hyperlinks across wrapped lines", 16, 5,
     "\x1b]8;id=a;https://a.example/\x1b\\a long link that wraps over lines\x1b]8;;\x1b\\ after\r\n"
     "\x1b]8;;https://b.example/\xc3\xa9t\xc3\xa9\x1b\\non-ASCII link\x1b]8;;\x1b\\\r\n" +
         numbered(6, "\x1b]8;;file:///tmp/x\x1b\\file\x1b]8;;\x1b\\ listed") +
         "\x1b]8;;https://c.example/\x1b\\open link",
     " still\x1b]8;;\x1b\\ closed\r\n"},
    {"malformed bytes and controls inside the captured text", 20, 6, numbered(12, "line with text"), "more\r\n",
     {}, appendToRuns(malformedBytes() + "\x07\x1b[31m\x7f\xc2\x9b" "2J\xc2\x85")},
    {"duplicate styles, missing styles and links, odd blank counts", 20, 6,
     "\x1b[1mbold\x1b[0m \x1b[31mred\x1b[0m \x1b]8;;https://a.example/\x1b\\link\x1b]8;;\x1b\\\r\n" +
         numbered(10, "\x1b[1mbold\x1b[0m x \x1b[42m\x1b[3X\x1b[3C\x1b[0m y"),
     "\r\nafter\r\n", {},
     [](Snap& s) {
         s.styles.push_back(s.styles.size() > 1 ? s.styles[1] : Snap::Style{});
         const int64_t duplicate = int64_t(s.styles.size()) - 1;
         int n = 0;
         std::vector<Snap::Line> lines = snapshot_test::ownedLines(s.normal.lines);
         for (Snap::Line& line : lines)
             for (Snap::Run& run : line.runs) {
                 switch (n++ % 7) {
                 case 1: run.style = duplicate; break;
                 case 2: run.style = 999; break;
                 case 3: run.link = 999; break;
                 case 4:
                     if (!run.isText()) run.content = int64_t(0);
                     break;
                 case 5:
                     if (!run.isText()) run.content = int64_t(1) << 40;
                     break;
                 default: break;
                 }
             }
         s.normal.lines = Snap::Lines(lines);
     }},
    {"full-screen program on the alternate screen", 30, 8,
     numbered(20, "\x1b[32mbuild step\x1b[0m done") +
         "\x1b[?1049h\x1b[H\x1b[2J\x1b[1;1H\x1b[7m top - 10:00:00 up 3 days \x1b[K\x1b[0m"
         "\x1b[2;1H  PID USER \x1b[1mCPU\x1b[0m\x1b[3;1H\x1b[44m  101 root  0.3\x1b[K\x1b[0m"
         "\x1b[3;6r\x1b[?1h\x1b=\x1b[?25l\x1b[8;1H\x1b[46m\x1b[K status\x1b[0m\x1b[4;3H",
     "\x1b[5;1Hchanged\x1b[?1049l\x1b[?25h after\x1b[6n"},
    {"scrolled back with a selection and the cursor mid-screen", 24, 6, numbered(40, "output line") + "\x1b[3;5H",
     "typed\x1b[6n",
     [](vt::Terminal& t) {
         t.scrollViewport(-9);
         t.setSelection({3, 20}, {6, 27});
     }},
    {"more lines than the copies keep", 24, 6, numbered(60, "\x1b[35mkept?\x1b[0m line"), "on\r\n",
     [](vt::Terminal& t) {
         t.scrollViewport(-30);
         t.setSelection({1, 10}, {4, 40});
     },
     {}, 25},
    {"agent frame with box drawing, bullets, dim and italic", 40, 10,
     "\xe2\x95\xad\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x95\xae\r\n\xe2\x94\x82 \x1b[1mWelcome\x1b[0m \xe2\x94\x82\r\n"
     "\xe2\x95\xb0\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x95\xaf\r\n" +
         numbered(12, "\x1b[38;2;200;120;40m\xe2\x8f\xba\x1b[0m \x1b[2;3mThinking\xe2\x80\xa6\x1b[0m "
                      "\xe2\x8e\xbf \x1b[4:3;58;5;9mcurly\x1b[0m") +
         "\x1b[38;5;244m> \x1b[0m",
     "answer\r\n"},
    {"modes, regions and margins that replay sets after the lines", 20, 8,
     numbered(12, "row") + "\x1b[2;6r\x1b[?69h\x1b[3;12s\x1b[4h\x1b[?6h\x1b[2;2Hin",
     "abc\nd\x1b[6n"},
    {"pending wrap after a wide character at the end", 10, 3, numbered(5, "ln") + "01234567\xe4\xb8\xad",
     "YZ\x1b[6n"},
    {"long coloured output with wraps and links", 30, 6, longOutput(90, 70, 60) + "prompt$ ", "ls\r\n"},
    {"long coloured output that is ASCII to the end", 30, 6, longOutput(90, -1, -1), "ls\r\n",
     [](vt::Terminal& t) {
         t.scrollViewport(-40);
         t.setSelection({2, 30}, {5, 70});
     }},
    {"coloured wraps just above the screen", 24, 5,
     numbered(30, "x") + longOutput(8, 4, -1) + "\x1b[41m" + std::string(60, 'r') + "\x1b[0m\r\nend", "\r\nmore"},
    {"lines exactly as wide as the screen", 16, 4, fullWidth(40, 16), "x\r\n"},
    // Wrapped at the top of a cleared screen, the row is not filled; written
    // back, the text's wrap scrolls and fills it.
    {"a colour wrap before the screen filled up", 24, 5,
     numbered(30, "x") + "\x1b[H\x1b[2J\x1b[41m" + std::string(40, 'r') + "\x1b[0m\r\n" + numbered(3, "y"),
     "\r\nmore"},
    {"text in every form of style", 30, 5, numbered(120, "styled text"), "after\r\n", {}, everyStyleForm},
    {"long output beyond what the copies keep", 30, 6, longOutput(90, -1, -1), "ls\r\n", {}, {}, 30},
    // Hundreds of lines go to the engine at a time: a line it cannot take
    // after the first hundreds stops there, and so does a colour wrap.
    {"long output that the engine takes in several goes", 30, 6, longOutput(1300, -1, -1), "ls\r\n",
     [](vt::Terminal& t) { t.scrollViewport(-700); }},
    {"a line it cannot take after hundreds it took", 30, 6, longOutput(700, 650, 300), "ls\r\n"},
    {"a colour wrap after hundreds of lines it took", 30, 6, longOutput(700, 520, -1), "ls\r\n"},
    {"a first line continuing one not kept", 30, 6, longOutput(90, -1, -1), "ls\r\n", {}, firstLineContinues},
    {"a first line continuing one not kept, beyond what the copies keep", 30, 6, longOutput(90, -1, -1), "ls\r\n",
     {}, firstLineContinues, 30},
    {"a first line continuing one not kept, not ASCII", 30, 6, "caf\xc3\xa9 " + longOutput(90, -1, -1), "ls\r\n",
     {}, firstLineContinues},
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

class ReplayLines : public ::testing::TestWithParam<Screen> {};

TEST_P(ReplayLines, GiveTheScreenTheTextGives) {
    const Screen& c = GetParam();
    TestTerminal original(c.cols, c.rows);
    original.feed(c.bytes);
    if (c.after) c.after(original.terminal);
    auto decoded = Snap::decode(original.capture().encoded().bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    Snap snapshot = *decoded.snapshot;
    if (c.edit) c.edit(snapshot);

    TestTerminal text(c.cols, c.rows, c.copyScrollback), direct(c.cols, c.rows, c.copyScrollback);
    replayAsText(text.terminal, snapshot);
    direct.replay(snapshot);
    EXPECT_EQ(differences(text.terminal, direct.terminal), "");
    // The oldest line kept is wrapped exactly when its snapshot line says
    // it continues the one before, kept or not.
    const Snap::Lines& lines = snapshot.normal.lines;
    const int64_t offset = direct.terminal.lineCountIn(vt::BufferKind::Normal) - int64_t(lines.size());
    EXPECT_EQ(direct.terminal.lineWrappedIn(vt::BufferKind::Normal, vt::AbsoluteLine(int(std::max<int64_t>(offset, 0)))),
              lines[size_t(std::max<int64_t>(-offset, 0))].wrap == Snap::Line::Wrap::Joined);

    expectAlikeAfter(text, direct, c.continuation);
}

INSTANTIATE_TEST_SUITE_P(Screens, ReplayLines, ::testing::ValuesIn(kScreens), snapshot_test::caseName);

// Lines of plain characters never reach the feed; a line with a cluster,
// and everything that is not a line, still does.
TEST(ReplayLines, OnlyLinesTheEngineCannotTakeAreFed) {
    TestTerminal original(30, 4);
    original.feed(numbered(20, "\x1b[1;31mplainword\x1b[0m and \xe4\xb8\xad\xe6\x96\x87") +
                  "cluster e\xcc\x81 here\r\n\x1b]2;the title\x07");
    Snap snapshot = original.capture();

    TestTerminal copy(30, 4);
    std::string fed;
    replayScreen(copy.terminal, snapshot, [&](std::string_view b) {
        fed += b;
        copy.terminal.feed(b);
    });
    EXPECT_EQ(fed.find("plainword"), std::string::npos);
    EXPECT_NE(fed.find("cluster e\xcc\x81 here"), std::string::npos);
    EXPECT_NE(fed.find("the title"), std::string::npos);
    EXPECT_EQ(differences(original.terminal, copy.terminal), "");
}

}  // namespace
}  // namespace zorvik
