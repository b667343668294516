// Lines written whole (Terminal::writeLine) must leave the engine exactly as
// the output drawing them leaves it: the same cells, pens, links, wraps,
// scrollback and cursor, in every mode that changes how printing lands.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "VtTestSupport.h"

namespace zorvik::vt {
namespace {

// One stretch of a line, either text in one pen and link or a count of blank cells. Non-empty text
// decides which: asOutput reads blanks and erase only when the text is empty. A blank run needs a
// count of at least 1, because a terminal takes a parameter of 0 in these sequences as 1.
struct Run {
    std::string text;  // empty: blanks
    int blanks = 0;
    std::string sgr;   // the pen, as SGR parameters ("" plain)
    // Holds both OSC 8 fields with the semicolon between them, so an address without parameters
    // starts with ";".
    std::string link;  // OSC 8 arguments, "" for none
    bool erase = false;
};
// How a line begins matters as much as its runs. AtCursor and Continued both add no bytes in
// asOutput, but Continued tells writeLine that the line before is full and that this one takes its
// pending wrap.
struct Line {
    LineStart start;
    std::vector<Run> runs;
};
struct Case {
    const char* name;
    int cols, rows;
    std::string before;  // fed to both engines first
    std::vector<Line> lines;
    std::string after;   // fed to both engines last
    int viewBack = 0;    // lines the view is scrolled back before the lines are written
};

// The bytes that draw the same line, as a program would write them.
std::string asOutput(const Line& line) {
    std::string out;
    // The link is closed before the line break but the pen is left alone, since a line feed that
    // scrolls fills the new row with the background of the last pen.
    if (line.start == LineStart::NextLine) out += "\x1b]8;;\x1b\\\r\n";
    for (const Run& run : line.runs) {
        if (run.text.empty()) {
            out += "\x1b]8;;\x1b\\";
            const std::string n = std::to_string(run.blanks);
            // Erasing characters does not move the cursor, so the move that follows is needed for
            // both kinds of blanks. A run that is only passed over sends no SGR, so the pen of the
            // run before stays in force, while an erased run leaves its own pen behind.
            if (run.erase) out += "\x1b[0;" + run.sgr + "m\x1b[" + n + "X";
            out += "\x1b[" + n + "C";
            continue;
        }
        // Each text run states its link, even when it has none: the lone ";" gives empty
        // parameters and an empty address, which closes whatever link the previous run opened.
        out += "\x1b]8;" + (run.link.empty() ? std::string(";") : run.link) + "\x1b\\";
        // The leading 0 resets the pen, so attributes do not add up from run to run: "1" followed
        // by "31" gives plain red, not bold red.
        out += "\x1b[0;" + run.sgr + "m" + run.text;
    }
    return out;
}

void writeLines(Terminal& t, const std::vector<Line>& lines) {
    // A one-cell terminal serves as the SGR parser. Feeding the pens to t instead would change its
    // current pen, and the test could no longer tell whether writeLine sets it.
    Terminal pens(TerminalOptions{1, 1, 0});
    for (const Line& line : lines) {
        std::vector<LineRun> runs;
        for (const Run& run : line.runs) {
            pens.feed("\x1b[0;" + run.sgr + "m");
            LineRun r;
            r.text = run.text;
            r.blanks = run.blanks;
            r.erase = run.erase;
            // Ids belong to the terminal that issued them, so the style parsed by pens is looked
            // up in t.
            r.style = t.styleId(pens.attribute());
            // A link without a semicolon yields no value, so value() throws and a mistyped case
            // fails instead of running without its link.
            r.link = run.link.empty() ? 0 : t.linkIdFor(run.link).value();
            r.ascii = Terminal::textKind(run.text) == TextKind::Ascii;
            // Text of kind Other may hold controls or characters that join their neighbours, which
            // writeLine is not meant to be given. A case using it fails here rather than in a
            // puzzling cell difference.
            EXPECT_NE(Terminal::textKind(run.text), TextKind::Other) << run.text;
            runs.push_back(r);
        }
        t.writeLine(runs, line.start);
    }
}

// Everything printing can change, line by line over the whole buffer.
std::string state(const Terminal& t) {
    std::ostringstream o;
    for (int line = 0; line < t.lineCount(); ++line) {
        LineView lv = t.line(AbsoluteLine(line));
        o << (lv.wrapped ? '>' : '|');
        // Goes over the cells the line holds, not the screen width, so two lines also differ when
        // one keeps fewer cells than the other.
        for (size_t c = 0; c < lv.cells.size(); ++c) {
            const Cell& cell = lv.cells[c];
            const Style& s = t.style(cell.pen);
            // Styles and links are written out by value, because the two engines may have numbered
            // them in a different order. The " u" mark separates an untouched cell from one with
            // the same text and style that was touched.
            o << "[" << t.cellText(cell) << " w" << cell.width() << (cell.untouched() ? " u" : "") << " " << s.fg << "/"
              << s.bg << "/" << s.flags << "/" << int(s.underline) << " " << t.linkPayload(t.linkOf(cell.pen)) << "]";
        }
        o << "\n";
    }
    const CursorState c = t.cursor();
    const Style& a = t.attribute();
    // The display top is included so that a view scrolled back must stay on the same lines in both
    // engines.
    o << "cursor " << c.row << "," << c.col << (c.pendingWrap ? " wrap" : "") << " pen " << a.fg << "/" << a.bg << "/"
      << a.flags << " link " << t.linkPayload(t.currentLinkId()) << " display " << t.displayTop().value;
    return o.str();
}

// The braces follow the order of Run's fields. Since sgr and link are both strings, swapping those
// fields would still compile and would silently exchange pens and links.
Run text(std::string s, std::string sgr = "", std::string link = "") { return Run{std::move(s), 0, std::move(sgr), std::move(link)}; }
// With no pen and erase false, the output only moves the cursor, so the cells passed over keep
// what they held.
Run skip(int n) { return Run{"", n}; }
Run erase(int n, std::string sgr) { return Run{"", n, std::move(sgr), "", true}; }

const Line first(std::vector<Run> runs) { return {LineStart::AtCursor, std::move(runs)}; }
const Line next(std::vector<Run> runs) { return {LineStart::NextLine, std::move(runs)}; }
const Line continued(std::vector<Run> runs) { return {LineStart::Continued, std::move(runs)}; }

// Must stay above the table that uses it: objects in one source file are initialised in the order
// they are defined.
const std::string kWide = "\xe4\xb8\xad";  // 中

// Take the wide character at the margin, on 5 columns. "abcd" fills columns 0 to 3, the wide
// character needs two cells and wraps, leaving column 4 blank, and "x" lands at column 2 of the
// next row. In "ab" with two wide characters the first ends at column 3 and the second wraps
// again, past the third row, so one written line may itself wrap and scroll.
const Case kWriteLineCases[] = {
    {"runs in several pens", 20, 3, "",
     {first({text("plain "), text("bold", "1"), text(" red", "31"), text(" rgb", "38;2;1;2;3;48;5;200")}),
      next({text("under", "4:3;58;5;9")})},
     "x"},
    {"a full line waits to wrap and the continued line takes the wrap", 6, 3, "",
     {first({text("abc", "1"), text("def", "32")}), continued({text("ghi", "32")}), next({text("j")})}, "k"},
    {"a wide character that does not fit at the margin wraps early", 5, 3, "",
     {first({text("abcd")}), continued({text(kWide + "x")}), next({text("ab" + kWide + kWide)})}, "y"},
    {"lines past the bottom scroll into the scrollback", 8, 2, "",
     {first({text("one")}), next({text("two", "44")}), next({text("three")}), next({text("four", "7")}),
      next({text("five")})},
     "\r\nsix"},
    {"a line feed on the bottom row fills the new line in the pen's background", 8, 2, "\x1b[42m",
     {first({text("a"), erase(3, "41")}), next({text("b")}), next({skip(2), text("c")})}, "\r\nd"},
    {"blanks erased in a colour and passed over", 12, 2, "previous text here",
     {first({text("a"), erase(3, "41"), skip(2), text("b", "1"), erase(2, "48;2;9;9;9")})}, "z"},
    {"insert mode pushes what is there", 10, 2, "0123456789\x1b[1;3H\x1b[4h", {first({text("ab", "1")})}, "c"},
    {"left and right margins bound the line", 12, 3, "\x1b[?69h\x1b[3;8s\x1b[1;3H",
     {first({text("abcdefghij")}), next({text("kl")})}, "m"},
    {"line drawing characters come from the character set", 8, 2, "\x1b(0", {first({text("lqqk x")})},
     "\x1b(Bq"},
    {"without autowrap the last column is overwritten", 6, 2, "\x1b[?7l", {first({text("abcdefgh")})}, "ij"},
    {"links open, change and close", 20, 2, "",
     {first({text("a", "", "id=1;https://a.example/"), text("b", "", ";https://b.example/"), text("c")}),
      next({text("d", "", ";https://d.example/")})},
     "e"},
    {"writing over half of a wide character clears the other half", 8, 2, kWide + kWide + kWide + "\x1b[1;2H",
     {first({text("x"), skip(2), text("y")})}, ""},
    {"standalone non-ASCII: accents, CJK, symbols, Hangul syllables", 12, 3, "",
     {first({text("\xc3\xa9t\xc3\xa9 " + kWide)}), next({text("\xe2\x94\x82\xe2\x8f\xba\xed\x95\x9c", "2")})},
     "e\xcc\x81"},
    {"scrolled back: the view stays on the same lines", 10, 2, "1\r\n2\r\n3\r\n4\x1b[1;1H",
     {first({text("top")}), next({text("a")}), next({text("b")}), next({text("c")})}, "", 2},
};

// Found by GoogleTest through argument-dependent lookup; without it a failure would print the raw
// bytes of the case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The plain TEST further down can share this suite name, because the parameterised tests are
// registered with the instantiation prefix, as Cases/WriteLine. The same holds for
// AppendScrollback.
class WriteLine : public ::testing::TestWithParam<Case> {};

TEST_P(WriteLine, LeavesTheEngineAsTheOutputDoes) {
    const Case& c = GetParam();
    Terminal written(TerminalOptions{c.cols, c.rows, 100}), printed(TerminalOptions{c.cols, c.rows, 100});
    written.feed(c.before);
    printed.feed(c.before);
    // Comes after the first feed, which creates the scrollback there is to move back into.
    // Negative amounts go towards older lines.
    written.scrollViewport(-c.viewBack);
    printed.scrollViewport(-c.viewBack);
    writeLines(written, c.lines);
    for (const Line& line : c.lines) printed.feed(asOutput(line));
    EXPECT_EQ(state(written), state(printed));
    // Printing more shows state the dump leaves out. The pen summary has no underline, for
    // example, but the "x" after the underlined run carries it in its own cell.
    written.feed(c.after);
    printed.feed(c.after);
    EXPECT_EQ(state(written), state(printed)) << "after more output";
}

// Test names must be unique and made of letters, digits and underscores. Two cases that differ
// only in punctuation would therefore collide.
INSTANTIATE_TEST_SUITE_P(Cases, WriteLine, ::testing::ValuesIn(kWriteLineCases), [](const auto& info) {
    std::string n;
    // The cast matters where char is signed: a negative value passed to isalnum is undefined
    // behaviour.
    for (char ch : std::string(info.param.name)) n += std::isalnum(uint8_t(ch)) ? ch : '_';
    return n;
});

// Lines put straight into the scrollback of a blank screen must be the rows
// the output drawing them leaves there once later lines push them off.
struct ScrollbackCase {
    const char* name;
    // The number of scrollback lines kept. The last case keeps 3 of its 5 lines, so "1" and "2"
    // must be dropped just as scrolling would drop them.
    int cols, rows, keep;
    std::vector<Line> lines;
};

const ScrollbackCase kScrollbackCases[] = {
    {"pens, erased blanks and passed cells", 12, 2, 100,
     {first({text("ab", "1"), erase(3, "41"), skip(2), text("c", "32")}), next({erase(5, "44"), text("z")}),
      next({skip(3), text("x")}), next({}), next({text("full line 12", "7")}), next({erase(4, "1")})}},
    {"full lines continued by wrapping", 6, 2, 100,
     {first({text("abc", "1"), text("def", "32")}), continued({text("ghijkl", "32")}), continued({text("m")}),
      next({text("n", "38;2;1;2;3")})}},
    {"links", 20, 2, 100,
     {first({text("a", "", "id=1;https://a.example/"), text("b")}),
      next({text("c", "4", ";https://c.example/"), skip(2)}), next({text("d", "", ";https://c.example/")})}},
    {"the pen of the last text run after erases in other pens", 10, 2, 100,
     {first({text("a", "1"), erase(2, "41"), text("b", "32"), erase(2, "43"), text("f", "1")}),
      next({erase(3, "44"), text("x")}), next({text("c", "35"), text("d", "36"), skip(2)}),
      next({erase(2, "45"), text("e", "1;4")})}},
    {"more lines than the scrollback keeps", 8, 2, 3,
     {first({text("1")}), next({text("2")}), next({text("3")}), next({text("4", "7")}), next({text("5")})}},
};

void PrintTo(const ScrollbackCase& c, std::ostream* os) { *os << c.name; }

class AppendScrollback : public ::testing::TestWithParam<ScrollbackCase> {};

// The runs of lines as writeLines makes them, kept alive with their texts.
struct Runs {
    // One vector of runs per line. It must outlive the scrollback entries built from it, which is
    // why both are returned together.
    std::vector<std::vector<LineRun>> lines;
    std::vector<ScrollbackLine> scrollback;
};
Runs runsOf(Terminal& t, const std::vector<Line>& lines) {
    Terminal pens(TerminalOptions{1, 1, 0});
    Runs out;
    for (const Line& line : lines) {
        auto& runs = out.lines.emplace_back();
        for (const Run& run : line.runs) {
            pens.feed("\x1b[0;" + run.sgr + "m");
            LineRun r;
            r.text = run.text;
            r.blanks = run.blanks;
            r.erase = run.erase;
            r.style = t.styleId(pens.attribute());
            r.link = run.link.empty() ? 0 : t.linkIdFor(run.link).value();
            r.ascii = Terminal::textKind(run.text) == TextKind::Ascii;
            runs.push_back(r);
        }
    }
    // Done in a second pass, when every vector of runs is complete, so no later push_back can move
    // the elements an entry was built from.
    for (size_t i = 0; i < lines.size(); ++i) out.scrollback.push_back({out.lines[i], lines[i].start});
    return out;
}

TEST_P(AppendScrollback, LeavesTheRowsTheOutputScrollsOff) {
    const ScrollbackCase& c = GetParam();
    Terminal direct(TerminalOptions{c.cols, c.rows, c.keep}), printed(TerminalOptions{c.cols, c.rows, c.keep});
    const Runs runs = runsOf(direct, c.lines);
    ASSERT_TRUE(direct.scrollbackWritable());
    ASSERT_TRUE(direct.appendScrollback(runs.scrollback));
    for (const Line& line : c.lines) printed.feed(asOutput(line));
    // The pen and link the output leaves, which text after the lines draws with.
    EXPECT_EQ(direct.attribute(), printed.attribute());
    EXPECT_EQ(direct.linkPayload(direct.currentLinkId()), printed.linkPayload(printed.currentLinkId()));
    // Screen lines after them: in the output they push the lines off.
    std::vector<Line> screen{first({text("screen 0")})};
    // As many screen lines as there are rows push off exactly the lines under test: with 6 lines
    // and 2 rows the output draws 8 rows and the first 6 scroll away.
    for (int i = 1; i < c.rows; ++i) screen.push_back(next({text("screen " + std::to_string(i), "1")}));
    writeLines(direct, screen);
    // The printed terminal's cursor is still on the last line under test, so its first screen line
    // needs a line break. The direct one still has a blank screen and starts at its cursor.
    screen.front().start = LineStart::NextLine;
    for (const Line& line : screen) printed.feed(asOutput(line));
    EXPECT_EQ(state(direct), state(printed));
    direct.feed("\r\nmore");
    printed.feed("\r\nmore");
    EXPECT_EQ(state(direct), state(printed)) << "after more output";
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendScrollback, ::testing::ValuesIn(kScrollbackCases), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name)) n += std::isalnum(uint8_t(ch)) ? ch : '_';
    return n;
});

// All or nothing: a line it cannot put whole, or a screen a replay would not
// start from, leaves the engine as it was.
TEST(AppendScrollback, TakesNothingItCannotPutWhole) {
    // All are tried on 6 columns, so "ab" and 5 blanks make 7 and do not fit. In the last entry
    // two good lines come before the bad one, and neither may be kept.
    const std::vector<std::vector<Line>> refused = {
        {first({text("abcdefg")})},                                  // wider than the screen
        {first({text("ab"), skip(5)})},                              // blanks past the edge
        {first({text("\xc3\xa9t\xc3\xa9")})},                        // not ASCII
        {first({text("abc")}), continued({text("d")})},              // continues a line that does not reach the margin
        {first({text("abcdef")}), continued({skip(1), text("d")})},  // continued by blanks
        {first({text("abcdef")}), continued({text("d", "44")})},     // a wrap that scrolls would fill it
        {first({text("ok")}), next({text("fine")}), next({text("too wide")})},
    };
    for (const auto& lines : refused) {
        Terminal t(TerminalOptions{6, 2, 100});
        // Taken before the runs are made, so registering their styles and links must not show in
        // the state either.
        const std::string before = state(t);
        const Runs runs = runsOf(t, lines);
        EXPECT_FALSE(t.appendScrollback(runs.scrollback)) << lines.front().runs.front().text;
        EXPECT_EQ(state(t), before);
    }
    // The same lines are accepted at the end of this test, so each refusal in between comes from
    // the terminal and not from them. The continued line changes only the foreground, unlike the
    // refused one with a background.
    const std::vector<Line> fine = {first({text("abcdef")}), continued({text("g", "31")})};
    const std::string notFresh[] = {"x", "\x1b[2;1H", "\x1b[1;2r", "\x1b[?7l", "\x1b(0", "\x1b[?1049h", "abcdef"};
    for (const std::string& bytes : notFresh) {
        // Three rows rather than two, so that the scroll region over rows 1 to 2 is really smaller
        // than the screen.
        Terminal t(TerminalOptions{6, 3, 100});
        t.feed(bytes);
        const std::string before = state(t);
        const Runs runs = runsOf(t, fine);
        EXPECT_FALSE(t.scrollbackWritable()) << bytes;
        EXPECT_FALSE(t.appendScrollback(runs.scrollback)) << bytes;
        EXPECT_EQ(state(t), before) << bytes;
    }
    Terminal none(TerminalOptions{6, 2, 0});
    // With a scrollback limit of 0 there is nowhere to put the lines.
    EXPECT_FALSE(none.appendScrollback(runsOf(none, fine).scrollback));
    Terminal t(TerminalOptions{6, 2, 100});
    EXPECT_TRUE(t.appendScrollback(runsOf(t, fine).scrollback));
    // The full line and its continuation make two scrollback lines, on top of the two screen rows.
    EXPECT_EQ(t.lineCount(), 4);
}

TEST(WriteLine, TextKinds) {
    // One unsuitable character makes the whole text Other, wherever it stands. Text that is valid
    // UTF-8 is still Other when a character could join a neighbour, as a mark, a joiner or a
    // regional indicator does, while a single emoji stands alone. Empty text counts as Ascii.
    const struct {
        std::string text;
        TextKind kind;
    } cases[] = {
        {"", TextKind::Ascii},
        {"plain words, 0-9 ~", TextKind::Ascii},
        {"eight by eight bytes then a tail", TextKind::Ascii},
        {"caf\xc3\xa9", TextKind::StandsAlone},
        {"\xe4\xb8\xad\xe6\x96\x87 \xed\x95\x9c \xe2\x94\x82 \xf0\x9f\x9a\x80", TextKind::StandsAlone},
        {"tab\there", TextKind::Other},
        {"escape\x1b[m", TextKind::Other},
        {"del\x7f", TextKind::Other},
        {"c1 \xc2\x85", TextKind::Other},
        {"e\xcc\x81", TextKind::Other},                                  // combining mark
        {"\xe2\x9a\xa0\xef\xb8\x8f", TextKind::Other},                   // emoji presentation selector
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", TextKind::Other},  // joiner
        {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", TextKind::Other},           // regional indicators
        {"\xe1\x84\x80", TextKind::Other},                               // Hangul leading jamo
        {"\xe2\x80\x8b", TextKind::Other},                               // zero width
        {"cut \xe4\xb8", TextKind::Other},
        {"bad \xff", TextKind::Other},
        {"overlong \xc0\xaf", TextKind::Other},
        {"surrogate \xed\xa0\x80", TextKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(Terminal::textKind(c.text), c.kind) << c.text;
}

TEST(WriteLine, LinkArgumentsAsAnOscWouldTakeThem) {
    Terminal t;
    // No value means the text is not a link argument at all, whereas 0 means it was understood and
    // gives no link.
    EXPECT_EQ(t.linkIdFor("no separator"), std::nullopt);
    EXPECT_EQ(t.linkIdFor(";"), uint16_t(0));
    // An address this long is not stored, and the text simply gets no link.
    EXPECT_EQ(t.linkIdFor("id=1;" + std::string(3000, 'x')), uint16_t(0));
    const auto id = t.linkIdFor("id=1;https://a.example/");
    ASSERT_TRUE(id && *id != 0);
    EXPECT_EQ(t.linkPayload(*id), "id=1;https://a.example/");
    // Asking again with the same arguments returns the same id, so repeated runs of one link share
    // it.
    EXPECT_EQ(t.linkIdFor("id=1;https://a.example/"), id);
}

}  // namespace
}  // namespace zorvik::vt
