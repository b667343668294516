// A snapshot's lines as stored: runs kept small, numbers kept whole, and
// lists joined by taking over their storage.
#include <gtest/gtest.h>

#include "SnapshotTestSupport.h"

#include <cstdint>
#include <limits>

namespace zorvik {
namespace {

using Line = ScreenSnapshot::Line;
using snapshot_test::ownedLines;

ScreenSnapshot::Run linesText(int64_t style, int64_t link, std::string t) { return {style, link, std::move(t)}; }
ScreenSnapshot::Run linesBlanks(int64_t style, int64_t link, int64_t n) { return {style, link, n}; }

// Numbers only a malformed document holds come back as they went in,
// beside ordinary ones in the same line.
TEST(SnapshotLines, NumbersBeyondTheCompactFormComeBackWhole) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    const std::vector<Line> lines = {
        {Line::Wrap::None, {linesText(kMax, 0, "big style"), linesText(1, 2, "plain"), linesBlanks(0, kMin, 3)}},
        {Line::Wrap::Joined, {linesBlanks(2, 0, int64_t(1) << 40), linesText(3, 1, "x"), linesBlanks(0, 0, -7)}},
        {Line::Wrap::Broken, {linesBlanks(0, 0, (int64_t(1) << 30) - 1), linesText(int64_t(1) << 31, -1, "y")}},
        {Line::Wrap::None, {}},
    };
    EXPECT_EQ(ownedLines(ScreenSnapshot::Lines(lines)), lines);
}

// A run grown past the compact form's size keeps its size and its place.
TEST(SnapshotLines, ARunGrownPastTheCompactSizeKeepsCounting) {
    ScreenSnapshot::Lines lines;
    lines.startLine(Line::Wrap::None);
    lines.addText(4, 0, "ab", true);
    lines.addBlanks(5, 0, (int64_t(1) << 30) - 2);
    lines.extendBlanks(1);
    lines.extendBlanks(5);
    lines.addText(6, 0, "c");
    lines.extendText("de");
    const Line expected{Line::Wrap::None, {linesText(4, 0, "ab"), linesBlanks(5, 0, (int64_t(1) << 30) + 4), linesText(6, 0, "cde")}};
    EXPECT_EQ(ownedLines(lines), std::vector<Line>{expected});
    EXPECT_TRUE(lines[0].runs[0].knownAscii());
    EXPECT_FALSE(lines[0].runs[2].knownAscii());
}

// Lists built apart and joined read as one, and lines added after the
// join follow the joined ones; renumbering reaches every part.
TEST(SnapshotLines, JoinedListsReadAsOne) {
    const std::vector<Line> first = {{Line::Wrap::None, {linesText(1, 0, "one"), linesBlanks(0, 0, 2)}},
                                     {Line::Wrap::Joined, {linesText(2, 1, "two")}}};
    const std::vector<Line> second = {{Line::Wrap::None, {}}, {Line::Wrap::Broken, {linesText(0, 0, "three")}}};
    const std::vector<Line> third = {{Line::Wrap::None, {linesText(2, 0, "four"), linesBlanks(1, 0, int64_t(1) << 40)}}};
    ScreenSnapshot::Lines joined(first), rest(second), more(third);
    joined.append(std::move(rest));
    joined.append(std::move(more));
    EXPECT_TRUE(rest.empty());
    joined.push_back({Line::Wrap::None, {linesText(1, 1, "five")}});
    joined.startLine(Line::Wrap::Joined);
    joined.addText(2, 0, "six");

    std::vector<Line> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), third.begin(), third.end());
    expected.push_back({Line::Wrap::None, {linesText(1, 1, "five")}});
    expected.push_back({Line::Wrap::Joined, {linesText(2, 0, "six")}});
    EXPECT_EQ(ownedLines(joined), expected);
    EXPECT_EQ(joined.runCount(), 8u);
    EXPECT_EQ(joined.textBytes(), std::string("onetwothreefourfivesix").size());

    const std::vector<int64_t> styles = {10, 11, 12}, links = {0, 20};
    joined.renumber(styles, links);
    for (Line& line : expected)
        for (ScreenSnapshot::Run& run : line.runs) {
            run.style = styles[size_t(run.style)];
            run.link = links[size_t(run.link)];
        }
    EXPECT_EQ(ownedLines(joined), expected);
}

}  // namespace
}  // namespace zorvik
