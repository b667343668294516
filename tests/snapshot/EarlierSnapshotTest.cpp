// A screen saved by the build before pens held styles and links together
// (fixture made with that build from the output below) reads and writes
// back into this engine with every colour, link and character in place,
// the same as that output fed here directly.
#include <fstream>
#include <iterator>

#include "SnapshotTestSupport.h"

namespace zorvik {
namespace {

using snapshot_test::TestTerminal;

// The output the fixture's screen was captured from, in a 20 x 6 terminal
// with 1,000 lines of scrollback.
std::string fixtureOutput() {
    std::string s = "\x1b[38;2;10;200;30;48;2;250;5;100mfirst line\x1b[0m\r\n";
    char buf[80];
    for (int l = 0; l < 150; ++l) {
        for (int c = 0; c < 12; ++c) {
            const int n = l * 12 + c;
            std::snprintf(buf, sizeof buf, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm%c", n % 256, n / 256, 7, 255 - n % 256,
                          3, n / 256, char('a' + n % 26));
            s += buf;
        }
        s += "\x1b[0m\r\n";
    }
    for (int l = 0; l < 20; ++l) {
        std::snprintf(buf, sizeof buf, "\x1b]8;;https://example.com/%d/a\x1b\\A%d\x1b]8;;\x1b\\ ", l, l);
        s += buf;
        std::snprintf(buf, sizeof buf, "\x1b]8;id=x%d;https://example.com/%d/b\x1b\\B%d\x1b]8;;\x1b\\\r\n", l, l, l);
        s += buf;
    }
    s += "e\xcc\x81\xcc\x82 o\xcc\x88 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\r\n";
    s += "\x1b[1;3;4:3;58;2;1;2;3;38;5;200;48;5;17mstyled\x1b[0m end";
    return s;
}

TEST(EarlierSnapshot, ReadsAndWritesBackEveryColourLinkAndCharacter) {
    std::ifstream in(ZORVIK_FIXTURES_DIR "/snapshot/screen-colours-links-clusters.lzfse", std::ios::binary);
    ASSERT_TRUE(in) << "fixture missing";
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto decoded = ScreenSnapshot::decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error;

    TestTerminal restored(20, 6, 1000);
    restored.replay(*decoded.snapshot);
    TestTerminal direct(20, 6, 1000);
    direct.feed(fixtureOutput());
    EXPECT_EQ(snapshot_test::differences(restored.terminal, direct.terminal), "");

    // Spot checks that do not lean on the comparison: the first line's
    // colours, a link's target and a cluster.
    const vt::LineView first = restored.terminal.line(vt::AbsoluteLine(0));
    ASSERT_EQ(restored.terminal.lineText(vt::AbsoluteLine(0)), "first line");
    EXPECT_EQ(restored.terminal.style(first.cells[0].pen).fg, vt::directColor(10, 200, 30));
    EXPECT_EQ(restored.terminal.style(first.cells[0].pen).bg, vt::directColor(250, 5, 100));
    const int linkLine = 1 + 150 + 7;
    const auto link = restored.terminal.linkAt(0, vt::AbsoluteLine(linkLine));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->uri, "https://example.com/7/a");
    EXPECT_EQ(restored.terminal.lineText(vt::AbsoluteLine(1 + 150 + 20)).substr(0, 9), "e\xcc\x81\xcc\x82 o\xcc\x88");

    // What this build writes for it reads back to the same screen.
    const auto again = ScreenSnapshot::decode(restored.capture().encoded().bytes);
    ASSERT_TRUE(again.ok()) << again.error;
    TestTerminal second(20, 6, 1000);
    second.replay(*again.snapshot);
    EXPECT_EQ(snapshot_test::differences(second.terminal, direct.terminal), "");
}

}  // namespace
}  // namespace zorvik
