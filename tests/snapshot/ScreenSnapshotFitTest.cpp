// A snapshot fitted within the bounds of the version that reads it: what
// fits stays as it is; what does not loses its oldest lines, and a mark
// takes their place; what cannot fit at all is left alone and said so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnapshotTestSupport.h"
#include "snapshot/ScreenSnapshot.h"

namespace zorvik {
namespace {

using Snap = ScreenSnapshot;
using snapshot_test::caseName;

// `lines` lines of `cols` columns on a screen of `rows` rows, each of
// `runs` runs of their own style, every run's text naming its line: "L12.3".
Snap fitScreen(int lines, int runs, int cols = 120, int rows = 10) {
    Snap s;
    s.cols = cols;
    s.rows = rows;
    s.styles.push_back({});
    for (int i = 0; i < runs; ++i) s.styles.push_back({int64_t(16 + i), int64_t(100 + i), 0, 0, std::nullopt});
    for (int i = 0; i < lines; ++i) {
        s.normal.lines.startLine(Snap::Line::Wrap::None);
        for (int r = 0; r < runs; ++r) s.normal.lines.addText(r + 1, 0, "L" + std::to_string(i) + "." + std::to_string(r) + " ");
    }
    s.normal.scrollBottom = rows - 1;
    s.normal.marginRight = cols - 1;
    return s;
}

// The text of a line, its runs end to end.
std::string fitLineText(const Snap::Lines& lines, size_t i) {
    std::string out;
    for (const Snap::Lines::RunRef r : lines[i].runs) out += r.isText() ? std::string(r.text()) : std::string(size_t(r.blankCount()), ' ');
    return out;
}

// The mark's sentence read back from the first lines of a screen.
std::string markRead(const Snap::Lines& lines, size_t markLines) {
    std::string out;
    for (size_t i = 0; i < markLines; ++i) out += fitLineText(lines, i);
    return out;
}

TEST(ScreenSnapshotFit, TheMarkSaysHowManyLinesWentInASentence) {
    EXPECT_EQ(Snap::cutMark(200000), "The oldest 200000 lines of this session could not be kept.");
    EXPECT_EQ(Snap::cutMark(1), "The oldest 1 line of this session could not be kept.");
}

TEST(ScreenSnapshotFit, AScreenWithinItsBoundsStaysAsItIs) {
    Snap s = fitScreen(1000, 8);
    const Snap before = s;
    ASSERT_TRUE(s.fitWithin(Snap::kFixedBounds));
    EXPECT_EQ(s, before);
}

// Each bound alone makes the cut: what is kept are the newest lines, in
// order, after the mark; the document then decodes within those bounds,
// where the uncut one is refused.
struct CutCase {
    const char* name;
    Snap::Bounds bounds;
};

class ScreenSnapshotFitCut : public testing::TestWithParam<CutCase> {};

TEST_P(ScreenSnapshotFitCut, KeepsTheNewestLinesAfterAMarkAndDecodesWithinTheBounds) {
    const CutCase& c = GetParam();
    Snap s = fitScreen(20000, 12);
    ASSERT_FALSE(Snap::decode(s.encoded().bytes, c.bounds).ok()) << "the case's bounds must refuse the whole screen";
    ASSERT_TRUE(s.fitWithin(c.bounds));

    const Snap::Lines& lines = s.normal.lines;
    ASSERT_GT(s.linesCut, 0);
    EXPECT_EQ(s.droppedLines, s.linesCut);
    const size_t markLines = 1;  // 120 columns hold the sentence
    EXPECT_EQ(markRead(lines, markLines), Snap::cutMark(s.linesCut));
    EXPECT_EQ(lines.size(), 20000u - size_t(s.linesCut) + markLines);
    for (size_t i = markLines; i < lines.size(); ++i) {
        const std::string first = "L" + std::to_string(s.linesCut + int64_t(i - markLines)) + ".0 ";
        ASSERT_EQ(fitLineText(lines, i).rfind(first, 0), 0u) << "line " << i << ": " << fitLineText(lines, i);
    }
    EXPECT_EQ(fitLineText(lines, lines.size() - 1).rfind("L19999.0 ", 0), 0u);

    Snap::Decoded decoded = Snap::decode(s.encoded().bytes, c.bounds);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(*decoded.snapshot, s);
    EXPECT_EQ(decoded.snapshot->linesCut, s.linesCut);
}

INSTANTIATE_TEST_SUITE_P(
    EachBound, ScreenSnapshotFitCut,
    testing::Values(CutCase{"values", {Snap::kMaxScrollbackLines, 500'000, Snap::kMaxDecodedBytes}},
                    CutCase{"bytes", {Snap::kMaxScrollbackLines, Snap::kMaxJsonValues, 2 << 20}},
                    CutCase{"scrollback lines", {5000, Snap::kMaxJsonValues, Snap::kMaxDecodedBytes}}),
    caseName);

// On a narrow screen the sentence takes several lines, each continuing the
// one before; the first line kept no longer continues a line cut; the
// view's top follows its line, and a selection that started in what was
// cut goes while one below it follows its lines.
TEST(ScreenSnapshotFit, TheMarkWrapsOnANarrowScreenAndTheViewFollowsItsLines) {
    Snap s = fitScreen(3000, 2, 20, 5);
    s.normal.lines = [&] {
        std::vector<Snap::Line> all = snapshot_test::ownedLines(s.normal.lines);
        for (size_t i = 0; i < all.size(); ++i) all[i].wrap = i % 2 ? Snap::Line::Wrap::Joined : Snap::Line::Wrap::None;
        return Snap::Lines(all);
    }();
    s.view = Snap::View{int64_t(2990), Snap::View::Selection{0, 2995, 3, 2996}};
    Snap withEarlySelection = s;
    withEarlySelection.view->selection = Snap::View::Selection{0, 10, 3, 2996};

    const Snap::Bounds bounds{1001, Snap::kMaxJsonValues, Snap::kMaxDecodedBytes};
    ASSERT_TRUE(s.fitWithin(bounds));
    const std::string mark = Snap::cutMark(s.linesCut);
    const size_t markLines = (mark.size() + 19) / 20;
    ASSERT_GT(markLines, 1u);
    EXPECT_EQ(markRead(s.normal.lines, markLines), mark);
    for (size_t i = 0; i < markLines; ++i)
        EXPECT_EQ(s.normal.lines[i].wrap, i == 0 ? Snap::Line::Wrap::None : Snap::Line::Wrap::Joined) << i;
    EXPECT_EQ(s.normal.lines[markLines].wrap, Snap::Line::Wrap::None) << "the first line kept continued one cut";
    EXPECT_LE(s.normal.lines.size(), 1001u + 5u);
    EXPECT_GE(s.normal.lines.size(), 1001u + 5u - 1u);
    const int64_t shift = int64_t(markLines) - s.linesCut;
    EXPECT_EQ(s.view->top, 2990 + shift);
    ASSERT_TRUE(s.view->selection);
    EXPECT_EQ(s.view->selection->startLine, 2995 + shift);
    EXPECT_EQ(s.view->selection->endLine, 2996 + shift);
    Snap::Decoded decoded = Snap::decode(s.encoded().bytes, bounds);
    ASSERT_TRUE(decoded.ok()) << decoded.error;

    ASSERT_TRUE(withEarlySelection.fitWithin(bounds));
    EXPECT_FALSE(withEarlySelection.view->selection);
}

// Bounds too small for the screen's own rows: nothing is cut, and the
// caller hears so.
TEST(ScreenSnapshotFit, ScreensThatCannotFitEvenWithoutScrollbackAreLeftAlone) {
    Snap s = fitScreen(2000, 12);
    const Snap before = s;
    EXPECT_FALSE(s.fitWithin({Snap::kMaxScrollbackLines, 200, Snap::kMaxDecodedBytes}));
    EXPECT_EQ(s, before);
}

// A count of lines cut that the document cannot have had is refused.
TEST(ScreenSnapshotFit, ACountOfLinesCutBeyondTheLinesLeftOutIsRefused) {
    Snap s = fitScreen(20, 2);
    s.linesCut = 5;
    s.droppedLines = 4;
    Snap::Decoded decoded = Snap::decode(s.encoded().bytes);
    EXPECT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error.find("lines cut"), std::string::npos) << decoded.error;
}

}  // namespace
}  // namespace zorvik
