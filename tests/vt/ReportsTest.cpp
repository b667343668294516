// Every answer the terminal gives goes through the delegate's one byte path.
#include <gtest/gtest.h>

#include "VtTestSupport.h"

namespace zorvik::vt {
namespace {

struct Fixture : testing::Test {
    Terminal t{TerminalOptions{20, 10, 100}};
    test::RecordingDelegate d;
    void SetUp() override { t.setDelegate(&d); }
    std::string ask(std::string_view query) {
        d.sent.clear();
        t.feed(query);
        return d.take();
    }
};

using Reports = Fixture;

TEST_F(Reports, DecrqmAnswersSetResetAndUnknown) {
    struct Case {
        const char* setup;
        const char* query;
        const char* answer;
    };
    const Case cases[] = {
        {"", "\x1b[?7$p", "\x1b[?7;1$y"},                 // autowrap on at start
        {"\x1b[?7l", "\x1b[?7$p", "\x1b[?7;2$y"},
        {"", "\x1b[?25$p", "\x1b[?25;1$y"},
        {"\x1b[?25l", "\x1b[?25$p", "\x1b[?25;2$y"},
        {"\x1b[?1h", "\x1b[?1$p", "\x1b[?1;1$y"},
        {"\x1b[?6h", "\x1b[?6$p", "\x1b[?6;1$y"},
        {"\x1b[?69h", "\x1b[?69$p", "\x1b[?69;1$y"},
        {"\x1b[?1002h", "\x1b[?1002$p", "\x1b[?1002;1$y"},
        {"\x1b[?1002h", "\x1b[?1000$p", "\x1b[?1000;2$y"},
        {"\x1b[?1006h", "\x1b[?1006$p", "\x1b[?1006;1$y"},
        {"\x1b[?1016h", "\x1b[?1006$p", "\x1b[?1006;2$y"},
        {"\x1b[?1049h", "\x1b[?1049$p", "\x1b[?1049;1$y"},
        {"\x1b[?2004h", "\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"\x1b[?2026h", "\x1b[?2026$p", "\x1b[?2026;1$y"},
        {"\x1b[?2500h", "\x1b[?2500$p", "\x1b[?2500;1$y"},
        {"", "\x1b[?1243$p", "\x1b[?1243;2$y"},
        {"", "\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"\x1b[4h", "\x1b[4$p", "\x1b[4;1$y"},            // ANSI insert mode
        {"", "\x1b[4$p", "\x1b[4;2$y"},
        {"\x1b[20h", "\x1b[20$p", "\x1b[20;1$y"},
        {"\x1b[8h", "\x1b[8$p", "\x1b[8;1$y"},
        {"", "\x1b[77$p", "\x1b[77;0$y"},
    };
    for (const Case& c : cases) {
        Terminal fresh({20, 10, 100});
        test::RecordingDelegate rd;
        fresh.setDelegate(&rd);
        fresh.feed(c.setup);
        rd.sent.clear();
        fresh.feed(c.query);
        EXPECT_EQ(rd.sent, c.answer) << testing::PrintToString(std::string(c.query));
    }
}

TEST_F(Reports, EveryModeTheSnapshotStoresIsKnown) {
    for (int m : {1, 4, 5, 6, 7, 9, 12, 25, 40, 45, 47, 66, 69, 1000, 1002, 1003, 1004, 1005, 1006, 1007, 1015, 1016,
                  1047, 1048, 1049, 1243, 2004, 2026, 2500, 2501})
        EXPECT_TRUE(t.decMode(m).has_value()) << m;
    for (int m : {4, 8, 20}) EXPECT_TRUE(t.ansiMode(m).has_value()) << m;
}

TEST_F(Reports, CursorPositionReports) {
    EXPECT_EQ(ask("\x1b[5n"), "\x1b[0n");
    EXPECT_EQ(ask("\x1b[3;7H\x1b[6n"), "\x1b[3;7R");
    EXPECT_EQ(ask("\x1b[?6n"), "\x1b[?3;7;1R");
    // Origin mode counts from the scroll region and the left margin.
    EXPECT_EQ(ask("\x1b[4;8r\x1b[?6h\x1b[2;3H\x1b[6n"), "\x1b[2;3R");
    EXPECT_EQ(t.cursor().row, 4);
    EXPECT_EQ(ask("\x1b[?69h\x1b[5;15s\x1b[1;1H\x1b[6n"), "\x1b[1;1R");
    EXPECT_EQ(t.cursor().col, 4);
    // The pending-wrap state reports the last column.
    EXPECT_EQ(ask("\x1b[?6l\x1b[?69l\x1b[r\x1b[1;1H12345678901234567890\x1b[6n"), "\x1b[1;20R");
}

TEST_F(Reports, DeviceAttributesAndVersion) {
    EXPECT_EQ(ask("\x1b[>c"), "\x1b[>1;10;0c");
    EXPECT_EQ(ask("\x1b[>q"), "\x1bP>|Zorvik\x1b\\");
}

// Queries programs read to learn what the terminal is, each beside the bytes
// xterm (version 379, default resources) answers with on a fresh screen. Where
// the answer here differs, `ours` holds it and the comment says why.
TEST_F(Reports, QueryAnswersAgainstXterm) {
    struct Case {
        const char* query;
        const char* xterm;
        const char* ours;  // nullptr: the same as xterm's
    };
    const Case cases[] = {
        // DA1 and DECID: xterm's level and form; of its attributes only those
        // built here (national and technical sets, locator, state
        // interrogation, windowing, horizontal scrolling and rectangular
        // editing are not).
        {"\x1b[c", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "\x1b[?64;1;2;6;22c"},
        {"\x1b[0c", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "\x1b[?64;1;2;6;22c"},
        {"\x1bZ", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "\x1b[?64;1;2;6;22c"},
        {"\x1bP$q\"p\x1b\\", "\x1bP1$r64;1\"p\x1b\\", nullptr},
        // DSR and the DEC-private DSR variants.
        {"\x1b[5n", "\x1b[0n", nullptr},
        {"\x1b[6n", "\x1b[1;1R", nullptr},
        {"\x1b[?6n", "\x1b[?1;1;1R", nullptr},  // DECXCPR
        {"\x1b[?15n", "\x1b[?13n", nullptr},
        {"\x1b[?25n", "\x1b[?20n", nullptr},
        {"\x1b[?26n", "\x1b[?27;1;0;0n", nullptr},
        // xterm is built with a locator; without one it answers "none".
        {"\x1b[?53n", "\x1b[?53n", "\x1b[?50n"},
        {"\x1b[?55n", "\x1b[?53n", "\x1b[?50n"},
        {"\x1b[?56n", "\x1b[?57;0n", nullptr},
        {"\x1b[?62n", "\x1b[0000*{", nullptr},                      // DECMSR
        {"\x1b[?63;1n", "\x1bP1!~0000\x1b\\", nullptr},           // DECCKSR
        {"\x1b[?63n", "\x1bP0!~0000\x1b\\", nullptr},
        {"\x1b[?75n", "\x1b[?70n", nullptr},
        {"\x1b[?85n", "\x1b[?83n", nullptr},
        {"\x1b[?99n", "", nullptr},
        // DECRQM for ANSI modes: the ones that can change, the ones that are
        // fixed, and the ones that do not exist.
        {"\x1b[0$p", "\x1b[0;0$y", nullptr},
        {"\x1b[1$p", "\x1b[1;4$y", nullptr},
        {"\x1b[2$p", "\x1b[2;2$y", nullptr},
        {"\x1b[3$p", "\x1b[3;2$y", nullptr},
        {"\x1b[4$p", "\x1b[4;2$y", nullptr},
        {"\x1b[5$p", "\x1b[5;4$y", nullptr},
        {"\x1b[6$p", "\x1b[6;0$y", nullptr},
        {"\x1b[7$p", "\x1b[7;4$y", nullptr},
        {"\x1b[8$p", "\x1b[8;0$y", "\x1b[8;2$y"},  // bidirectional text is built here
        {"\x1b[9$p", "\x1b[9;0$y", nullptr},
        {"\x1b[10$p", "\x1b[10;4$y", nullptr},
        {"\x1b[11$p", "\x1b[11;4$y", nullptr},
        {"\x1b[12$p", "\x1b[12;1$y", nullptr},
        {"\x1b[13$p", "\x1b[13;4$y", nullptr},
        {"\x1b[14$p", "\x1b[14;4$y", nullptr},
        {"\x1b[15$p", "\x1b[15;4$y", nullptr},
        {"\x1b[16$p", "\x1b[16;4$y", nullptr},
        {"\x1b[17$p", "\x1b[17;4$y", nullptr},
        {"\x1b[18$p", "\x1b[18;4$y", nullptr},
        {"\x1b[19$p", "\x1b[19;4$y", nullptr},
        {"\x1b[20$p", "\x1b[20;2$y", nullptr},
        {"\x1b[21$p", "\x1b[21;0$y", nullptr},
        {"\x1b[34$p", "\x1b[34;0$y", nullptr},
    };
    for (const Case& c : cases) {
        Terminal fresh({20, 10, 100});
        test::RecordingDelegate rd;
        fresh.setDelegate(&rd);
        fresh.feed(c.query);
        EXPECT_EQ(rd.sent, c.ours ? c.ours : c.xterm) << testing::PrintToString(std::string(c.query));
    }
}

TEST_F(Reports, WindowReports) {
    t.setPixelSize(200, 150);
    EXPECT_EQ(ask("\x1b[18t"), "\x1b[8;10;20t");
    EXPECT_EQ(ask("\x1b[14t"), "\x1b[4;150;200t");
    EXPECT_EQ(ask("\x1b[16t"), "\x1b[6;15;10t");
    EXPECT_EQ(ask("\x1b[8;50;50t"), "");  // programs do not resize the window
    EXPECT_EQ(t.cols(), 20);
}

TEST_F(Reports, StatusStrings) {
    EXPECT_EQ(ask("\x1b[1;3;4:3;38;5;100;48;2;1;2;3;58;5;9m\x1bP$qm\x1b\\"),
              "\x1bP1$r0;1;3;4:3;38;5;100;48;2;1;2;3;58;5;9m\x1b\\");
    EXPECT_EQ(ask("\x1b[0;31;104m\x1bP$qm\x1b\\"), "\x1bP1$r0;31;104m\x1b\\");
    EXPECT_EQ(ask("\x1b[3;7r\x1bP$qr\x1b\\"), "\x1bP1$r3;7r\x1b\\");
    EXPECT_EQ(ask("\x1b[?69h\x1b[2;9s\x1bP$qs\x1b\\"), "\x1bP1$r2;9s\x1b\\");
    EXPECT_EQ(ask("\x1b[5 q\x1bP$q q\x1b\\"), "\x1bP1$r5 q\x1b\\");
    EXPECT_EQ(ask("\x1bP$qz\x1b\\"), "\x1bP0$r\x1b\\");
}

TEST_F(Reports, RectangleChecksumOfAKnownScreen) {
    // "AB" then "C" and an empty cell below: -(0x41 + 0x42 + 0x43 + 0x20) & 0xFFFF.
    t.feed("AB\r\nC");
    EXPECT_EQ(ask("\x1b[7;1;1;1;2;2*y"), "\x1bP7!~FF1A\x1b\\");
    // Empty cells count as spaces; bold adds 0x80.
    EXPECT_EQ(ask("\x1b[1;1;3;1;3;2*y"), "\x1bP1!~FFC0\x1b\\");
    t.feed("\x1b[1m\x1b[3;1HZ");
    EXPECT_EQ(ask("\x1b[2;1;3;1;3;1*y"), "\x1bP2!~FF26\x1b\\");
}

TEST_F(Reports, KittyFlagsStackPerScreen) {
    EXPECT_EQ(ask("\x1b[?u"), "\x1b[?0u");
    EXPECT_EQ(ask("\x1b[>1u\x1b[?u"), "\x1b[?1u");
    EXPECT_EQ(ask("\x1b[>5u\x1b[?u"), "\x1b[?5u");
    t.feed("\x1b[?1049h");
    EXPECT_EQ(ask("\x1b[?u"), "\x1b[?0u");  // the alternate screen has its own stack
    EXPECT_EQ(ask("\x1b[>3u\x1b[?u"), "\x1b[?3u");
    EXPECT_EQ(t.kittyFlagsIn(BufferKind::Normal), 5);
    t.feed("\x1b[?1049l");
    EXPECT_EQ(t.kittyFlags(), 5);
    EXPECT_EQ(ask("\x1b[<u\x1b[?u"), "\x1b[?1u");
    EXPECT_EQ(ask("\x1b[=6;2u\x1b[?u"), "\x1b[?7u");  // or
    EXPECT_EQ(ask("\x1b[=2;3u\x1b[?u"), "\x1b[?5u");  // and-not
    EXPECT_EQ(ask("\x1b[=8u\x1b[?u"), "\x1b[?8u");    // set
    EXPECT_EQ(ask("\x1b[<10u\x1b[?u"), "\x1b[?0u");   // popping past the bottom clears
}

TEST_F(Reports, ColourQueriesAndChanges) {
    Palette p = Palette::xterm();
    p.background = {0x12, 0x34, 0x56};
    t.setDefaultPalette(p);
    EXPECT_EQ(ask("\x1b]11;?\x1b\\"), "\x1b]11;rgb:1212/3434/5656\x1b\\");
    EXPECT_EQ(ask("\x1b]11;?\x07"), "\x1b]11;rgb:1212/3434/5656\x07");
    t.feed("\x1b]11;#ff8000\x07");
    EXPECT_EQ(t.palette().background, (Rgb{0xFF, 0x80, 0x00}));
    t.feed("\x1b]111\x07");
    EXPECT_EQ(t.palette().background, (Rgb{0x12, 0x34, 0x56}));
    EXPECT_EQ(ask("\x1b]4;1;?\x07"), "\x1b]4;1;rgb:cdcd/0000/0000\x07");
    t.feed("\x1b]4;1;rgb:f/8/0\x07");
    EXPECT_EQ(t.palette().colors[1], (Rgb{0xFF, 0x88, 0x00}));
    t.feed("\x1b]104;1\x07");
    EXPECT_EQ(t.palette().colors[1], (Rgb{0xCD, 0x00, 0x00}));
    EXPECT_EQ(ask("\x1b]10;?;?\x07").substr(0, 5), "\x1b]10;");
}

TEST_F(Reports, ClipboardReadsAreRefusedUnlessTheDelegateAnswers) {
    EXPECT_EQ(ask("\x1b]52;c;?\x07"), "");
    EXPECT_EQ(d.clipboardReads, 1);
    // With no delegate override at all, the default refuses too.
    Terminal bare({10, 2, 0});
    struct Plain : TerminalDelegate {
        std::string sent;
        void sendToChild(std::string_view b) override { sent.append(b); }
    } plain;
    bare.setDelegate(&plain);
    bare.feed("\x1b]52;c;?\x07");
    EXPECT_EQ(plain.sent, "");
    d.clipboardAnswer = "hi";
    EXPECT_EQ(ask("\x1b]52;c;?\x07"), "\x1b]52;c;aGk=\x07");
}

TEST_F(Reports, ClipboardWritesReachTheDelegate) {
    t.feed("\x1b]52;c;aGVsbG8=\x07\x1b]52;c;!!!\x07");  // the second is not base64
    ASSERT_EQ(d.clipboardWrites.size(), 1u);
    EXPECT_EQ(d.clipboardWrites[0].first, "c");
    EXPECT_EQ(d.clipboardWrites[0].second, "hello");
}

TEST_F(Reports, TitleDirectoryAndInlineContent) {
    t.feed("\x1b]0;both\x07\x1b]2;main\x1b\\\x1b]7;file://host/tmp/a%20b\x07\x1b]1337;File=x\x07");
    EXPECT_EQ(t.title(), "main");
    EXPECT_EQ(t.iconTitle(), "both");
    EXPECT_EQ(d.titles, (std::vector<std::string>{"both", "main"}));
    ASSERT_TRUE(t.workingDirectory());
    EXPECT_EQ(*t.workingDirectory(), "file://host/tmp/a%20b");
    EXPECT_EQ(d.inline1337, (std::vector<std::string>{"File=x"}));
    // Title stack (vim saves and restores the title around its session).
    t.feed("\x1b[22;0t\x1b]2;vim\x07\x1b[23;0t");
    EXPECT_EQ(t.title(), "main");
}

TEST_F(Reports, HyperlinksOnCells) {
    t.feed("a\x1b]8;id=7;http://one\x1b\\bc\x1b]8;;http://two\x1b\\d\x1b]8;;\x1b\\e");
    EXPECT_FALSE(t.linkAt(0, AbsoluteLine(0)));
    auto b = t.linkAt(1, AbsoluteLine(0)), c = t.linkAt(2, AbsoluteLine(0)), dd = t.linkAt(3, AbsoluteLine(0));
    ASSERT_TRUE(b && c && dd);
    EXPECT_EQ(b->id, c->id);
    EXPECT_EQ(b->payload, "id=7;http://one");
    EXPECT_EQ(b->uri, "http://one");
    EXPECT_NE(dd->id, b->id);
    EXPECT_EQ(dd->uri, "http://two");
    EXPECT_FALSE(t.linkAt(4, AbsoluteLine(0)));
    // A wide character's second half belongs to the same link.
    t.feed("\r\n\x1b]8;;http://w\x1b\\\xe4\xb8\xad\x1b]8;;\x1b\\");
    ASSERT_TRUE(t.linkAt(1, AbsoluteLine(1)));
    EXPECT_EQ(t.linkAt(1, AbsoluteLine(1))->uri, "http://w");
}

// A title, a link or a clipboard write cut off by CAN or SUB does not
// happen: the string is cancelled, and the text after it prints as usual.
TEST_F(Reports, StringsCancelledByCanOrSubChangeNothing) {
    t.feed("\x1b]2;kept\x07");
    for (const char* cancel : {"\x18", "\x1a"}) {
        SCOPED_TRACE(int(cancel[0]));
        t.feed(std::string("\x1b]2;lost") + cancel + "\x1b]8;;http://lost" + cancel + "ab\x1b]52;c;aGk=" + cancel +
               "\x1b]7;file://host/lost" + cancel + "\r\n");
        EXPECT_EQ(t.title(), "kept");
        EXPECT_EQ(d.titles, (std::vector<std::string>{"kept"}));
        EXPECT_TRUE(d.clipboardWrites.empty());
        EXPECT_FALSE(t.workingDirectory());
        EXPECT_FALSE(t.linkAt(0, AbsoluteLine(t.cursor().row - 1)));
        EXPECT_FALSE(t.linkAt(1, AbsoluteLine(t.cursor().row - 1)));
    }
    EXPECT_EQ(t.lineText(AbsoluteLine(0)), "ab");
}

TEST_F(Reports, CursorShapeAndInputModes) {
    EXPECT_EQ(t.cursorShape(), CursorShape::SteadyBlock);
    t.feed("\x1b[5 q");
    EXPECT_EQ(t.cursorShape(), CursorShape::BlinkBar);
    t.feed("\x1b[0 q");
    EXPECT_EQ(t.cursorShape(), CursorShape::SteadyBlock);  // back to the configured shape
    t.feed("\x1b[?1004h\x1b[?2004h\x1b[?1007h\x1b[?1h\x1b=\x1b[?1003h\x1b[?1006h");
    EXPECT_TRUE(t.focusReporting());
    EXPECT_TRUE(t.bracketedPaste());
    EXPECT_TRUE(t.alternateScroll());
    EXPECT_TRUE(t.applicationCursorKeys());
    EXPECT_TRUE(t.applicationKeypad());
    EXPECT_EQ(t.mouseTracking(), MouseTracking::AnyEvent);
    EXPECT_EQ(t.mouseEncoding(), MouseEncoding::Sgr);
    t.feed("\x1b[?1003l\x1b>");
    EXPECT_EQ(t.mouseTracking(), MouseTracking::Off);
    EXPECT_FALSE(t.applicationKeypad());
}

TEST_F(Reports, RepliesNeverGrowWithoutBound) {
    // A palette query listing thousands of entries answers a bounded number.
    std::string q = "\x1b]4";
    for (int i = 0; i < 5000; ++i) q += ";" + std::to_string(i % 256) + ";?";
    q += "\x07";
    std::string r = ask(q);
    EXPECT_LT(r.size(), 16000u);
    EXPECT_GT(r.size(), 0u);
}

}  // namespace
}  // namespace zorvik::vt
