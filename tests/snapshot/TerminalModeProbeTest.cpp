// The DECRQM probe: its queries, the parse of DECRPM answers and the modes.
#include <gtest/gtest.h>

#include "SnapshotTestSupport.h"

namespace zorvik {
namespace {

using Modes = ScreenSnapshot::Modes;
using snapshot_test::TestTerminal;

// Counting "$p" counts the queries, as each one ends with it. The three ANSI modes 4, 8 and 20
// carry no "?" and close the list after the last DEC private mode, 2501.
TEST(TerminalModeProbe, QueriesAreTheTwentyOneModesInOrder) {
    std::string q = ScreenSnapshot::modeQueries();
    // With a start position of 0, rfind can match only at the front, so this is a prefix check.
    EXPECT_EQ(q.rfind("\x1b[?4$p\x1b[?5$p", 0), 0u);
    const std::string tail = "\x1b[?2501$p\x1b[4$p\x1b[8$p\x1b[20$p";
    EXPECT_EQ(q.substr(q.size() - tail.size()), tail);
    size_t count = 0;
    for (size_t i = q.find("$p"); i != std::string::npos; i = q.find("$p", i + 1)) ++count;
    EXPECT_EQ(count, 21u);
}

// The engine answers every query, and each answer is parsed to its mode.
TEST(TerminalModeProbe, EveryQueryIsAnsweredAndParsed) {
    TestTerminal t;
    // These settings move modes both ways: "h" sets and "l" resets, and 4 and 20 go without "?"
    // because they are ANSI modes. The parsed answers must follow each change.
    t.feed("\x1b[?6h\x1b[?25l\x1b[?1006h\x1b[?69h\x1b[4h\x1b[20h");
    std::string replies = t.exchange()(ScreenSnapshot::modeQueries());
    auto reports = ScreenSnapshot::parseModeReports(replies);
    EXPECT_EQ(reports.dec.size(), 18u);
    EXPECT_EQ(reports.ansi.size(), 3u);
    // The engine's own state is the reference. value() throws for a mode the engine does not know,
    // so an unknown mode cannot pass as reset.
    for (auto [mode, set] : reports.dec) EXPECT_EQ(set, t.terminal.decMode(int(mode)).value()) << mode;
    for (auto [mode, set] : reports.ansi) EXPECT_EQ(set, t.terminal.ansiMode(int(mode)).value()) << mode;

    Modes m = ScreenSnapshot::readModes(t.terminal, replies);
    EXPECT_EQ(m.originMode, true);
    EXPECT_EQ(m.cursorVisible, false);
    EXPECT_EQ(m.leftRightMargins, true);
    EXPECT_EQ(m.insertMode, true);
    EXPECT_EQ(m.newLineMode, true);
    EXPECT_EQ(m.autowrap, true);
    EXPECT_EQ(m.mouseEncoding, Modes::MouseEncoding::Sgr);
    // These fields are optionals, and an absent value does not equal false. The check therefore
    // proves that each mode was answered as well as reset.
    for (auto v : {m.reverseVideo, m.cursorBlink, m.reverseWraparound, m.applicationKeypad, m.smoothScroll,
                   m.allow80To132, m.focusReports, m.bidiImplicit, m.bidiBoxMirroring, m.bidiAutodetect,
                   m.bidiArrowSwap})
        EXPECT_EQ(v, false);
}

TEST(TerminalModeProbe, StateReadFromTheEngine) {
    TestTerminal t;
    t.feed("\x1b[?1h\x1b[?2004h\x1b[?1007h\x1b[?1003h");
    // The replies are empty, so these four fields can come only from the terminal object.
    Modes m = ScreenSnapshot::readModes(t.terminal, "");
    EXPECT_TRUE(m.applicationCursor);
    EXPECT_TRUE(m.bracketedPaste);
    EXPECT_TRUE(m.alternateScroll);
    EXPECT_EQ(m.mouseTracking, Modes::MouseTracking::AnyEvent);
    // Nothing answered: every reported mode stays absent.
    EXPECT_TRUE(m == (Modes{true, true, true, Modes::MouseTracking::AnyEvent}));
}

// The two maps are the complete expected result, so a case with both empty states that nothing may
// be recorded.
struct ParseCase {
    const char* name;
    std::string replies;
    std::map<int64_t, bool> dec;
    std::map<int64_t, bool> ansi;
};

// The number after the semicolon is the status: 1 records true, 2 records false, and 0, 3 and 4
// leave no entry. In the noise case "?1;2;3" has one number too many and is skipped, so only modes
// 6 and 7 remain.
const ParseCase kParseCases[] = {
    {"hidden cursor", "\x1b[?25;2$y", {{25, false}}, {}},
    {"status 0 records nothing", "\x1b[?25;0$y", {}, {}},
    {"permanent states record nothing", "\x1b[?25;3$y\x1b[?7;4$y", {}, {}},
    {"ANSI report", "\x1b[4;1$y", {}, {{4, true}}},
    {"later report replaces", "\x1b[?7;1$y\x1b[?7;2$y", {{7, false}}, {}},
    {"noise between reports",
     "junk\x1b[?6;1$y\x1b[31mtext\x1b[?1;2;3$y\x1b]0;t\x07\x1b[?7;2$y\x1b[", {{6, true}, {7, false}}, {}},
    {"truncated report", "\x1b[?6;1$", {}, {}},
    {"single byte", "\x1b", {}, {}},
    {"empty", "", {}, {}},
};

class ParseReports : public ::testing::TestWithParam<ParseCase> {};

// Whole maps are compared, so an extra entry fails just as a missing one does.
TEST_P(ParseReports, Case) {
    auto r = ScreenSnapshot::parseModeReports(GetParam().replies);
    EXPECT_EQ(r.dec, GetParam().dec);
    EXPECT_EQ(r.ansi, GetParam().ansi);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseReports, ::testing::ValuesIn(kParseCases), snapshot_test::caseName);

// The number 4 means insert mode as an ANSI mode and smooth scroll as a DEC mode. Only the "?"
// tells them apart, and this reply has none.
TEST(TerminalModeProbe, InsertModeIsNotSmoothScroll) {
    TestTerminal t;
    Modes m = ScreenSnapshot::readModes(t.terminal, "\x1b[4;1$y");
    EXPECT_EQ(m.insertMode, true);
    EXPECT_FALSE(m.smoothScroll.has_value());
}

// One encoding is derived from modes 1005, 1006, 1015 and 1016. A set mode selects its encoding,
// and all four reset mean Normal. An answer about mode 25 alone says nothing of the mouse, so the
// result is absent.
TEST(TerminalModeProbe, MouseEncodingFromFourAnswers) {
    TestTerminal t;
    auto enc = [&](const std::string& r) { return ScreenSnapshot::readModes(t.terminal, r).mouseEncoding; };
    EXPECT_EQ(enc("\x1b[?1006;1$y\x1b[?1005;2$y"), Modes::MouseEncoding::Sgr);
    EXPECT_EQ(enc("\x1b[?1005;2$y\x1b[?1006;2$y\x1b[?1015;2$y\x1b[?1016;2$y"), Modes::MouseEncoding::Normal);
    EXPECT_EQ(enc("\x1b[?1016;1$y"), Modes::MouseEncoding::SgrPixel);
    EXPECT_EQ(enc("\x1b[?25;1$y"), std::nullopt);
}

// A terminal that leaves one mode unanswered: that mode alone is absent.
TEST(TerminalModeProbe, UnansweredModeIsAbsent) {
    TestTerminal t;
    std::string replies = t.exchange()(ScreenSnapshot::modeQueries());
    std::string withoutOrigin = replies;
    // The reply for origin mode is 8 bytes long: ESC, "[?6;2$y". If it were not found, erase would
    // throw instead of cutting elsewhere.
    withoutOrigin.erase(withoutOrigin.find("\x1b[?6;2$y"), 8);
    Modes all = ScreenSnapshot::readModes(t.terminal, replies);
    Modes some = ScreenSnapshot::readModes(t.terminal, withoutOrigin);
    EXPECT_EQ(all.originMode, false);
    EXPECT_FALSE(some.originMode.has_value());
    // Once the one missing field is filled in, comparing the whole struct shows that no other mode
    // was affected.
    some.originMode = false;
    EXPECT_TRUE(some == all);
}

}  // namespace
}  // namespace zorvik
