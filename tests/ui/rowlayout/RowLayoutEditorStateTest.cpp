/*
 * Checks the state behind the row layout editor without any widgets: where a point drops a part or
 * a line, where the caret and the bar stand, and when a change is written. The tests hand it a
 * layout through the config and frames for lanes and handles as plain rectangles, then call the
 * drag and edit methods. During a drag shownLayout() previews the result while layout() keeps the
 * saved one; the end of the drag writes, and only if something changed. Frames do not follow a
 * changed layout by themselves, so they stay as last set.
 */
#include "RowLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <optional>
#include <string>

namespace zorvik::test {
namespace {

// Three line lanes 400 × 36 at y 0, 42 and 84, the "Add Line" band below
// them, and Hidden at y 156. Line 1 holds status, detail and waited; line 2
// is empty.
RowLayout threeLines() {
    return layoutOf({{T::agent, T::title}, {T::status, T::detail, T::waited}, {}},
                    RowLayout::Line{T::branch, T::model, T::context, T::mode, T::subagents});
}

RowLayoutFrames threeLineFrames() {
    return framesOf({{Slot::line(0), {0, 0, 400, 36}},
                     {Slot::line(1), {0, 42, 400, 36}},
                     {Slot::line(2), {0, 84, 400, 36}},
                     {Slot::hidden(), {0, 156, 400, 36}}},
                    {{T::agent, {80, 6, 40, 24}},
                     {T::title, {126, 6, 60, 24}},
                     {T::status, {80, 48, 34, 24}},
                     {T::detail, {120, 48, 60, 24}},
                     {T::waited, {186, 48, 40, 24}},
                     {T::branch, {80, 162, 50, 24}},
                     {T::model, {136, 162, 50, 24}}});
}

struct RowLayoutStateTest : ::testing::Test, CountingConfig {
    RowLayoutEditorState state{*config};

    // Reading settledWrites() starts its count again, so the call at the end discards the write
    // made by setting the layout. Without it a test that expects 0 or 1 would count that one too.
    void arrange(const RowLayout& layout, const RowLayoutFrames& frames) {
        config->setRowLayout(layout);
        state.setFrames(frames);
        settledWrites();
    }
};

// ---- where a point drops a part ----

struct TargetCase {
    // Used in messages only. It holds spaces and punctuation, which GoogleTest does not accept in
    // test names, so the suites number their cases instead.
    std::string name;
    RowToken token;
    QPointF point;
    std::optional<RowLayoutTarget> expected;
    // Whether the target is the place the part already has; looked at only when there is a target.
    bool current = false;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes of the case.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class TargetTable : public RowLayoutStateTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTable, HitTestsTheGrownLanes) {
    const TargetCase& c = GetParam();
    arrange(threeLines(), threeLineFrames());
    const auto target = state.target(c.token, c.point);
    EXPECT_EQ(target, c.expected) << c.name;
    if (target)
        EXPECT_EQ(state.isCurrent(c.token, *target), c.current) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    RowLayoutEditor, TargetTable,
    ::testing::Values(
        // The gap between two lanes belongs to the nearer; halfway to the lower.
        TargetCase{"y 38.9 is line 0's, clamped into its handles' band", T::branch, {300, 38.9},
                   RowLayoutTarget{Slot::line(0), 2}},
        TargetCase{"y 39 is line 1's", T::branch, {300, 39}, RowLayoutTarget{Slot::line(1), 3}},
        TargetCase{"3 points above the first lane still count", T::branch, {90, -3}, RowLayoutTarget{Slot::line(0), 0}},
        TargetCase{"further above is nowhere", T::branch, {90, -3.1}, std::nullopt},
        TargetCase{"the right edge is outside", T::branch, {400, 60}, std::nullopt},
        TargetCase{"x right of a handle's centre counts it", T::branch, {150.5, 60}, RowLayoutTarget{Slot::line(1), 2}},
        TargetCase{"x on the centre does not", T::branch, {150, 60}, RowLayoutTarget{Slot::line(1), 1}},
        TargetCase{"the Add Line band is no lane", T::branch, {300, 140}, std::nullopt},
        TargetCase{"the title has no place in Hidden", T::title, {300, 170}, std::nullopt},
        TargetCase{"another part goes to Hidden", T::agent, {300, 170}, RowLayoutTarget{Slot::hidden(), 2}},
        TargetCase{"an empty line takes index 0", T::model, {300, 100}, RowLayoutTarget{Slot::line(2), 0}},
        // Counted without the dragged part: detail over its own place.
        TargetCase{"the part's own place is current", T::detail, {150, 60}, RowLayoutTarget{Slot::line(1), 1}, true},
        TargetCase{"past the last other part is not", T::detail, {300, 60}, RowLayoutTarget{Slot::line(1), 2}},
        TargetCase{"first in its own lane is current", T::agent, {90, 20}, RowLayoutTarget{Slot::line(0), 0}, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(RowLayoutStateTest, LanesWithoutFramesTakeNoDrop) {
    config->setRowLayout(threeLines());
    state.setFrames(framesOf({{Slot::line(1), {0, 42, 400, 36}}}, {}));
    EXPECT_EQ(state.target(T::branch, {300, 10}), std::nullopt);
    EXPECT_EQ(state.target(T::branch, {300, 60}), (RowLayoutTarget{Slot::line(1), 0}));
}

// ---- the caret ----

struct CaretCase {
    std::string name;
    RowLayout layout;
    RowLayoutFrames frames;
    RowToken token;
    RowLayoutTarget target;
    // Empty when there is no place to draw a caret.
    std::optional<QRectF> expected;
};

void PrintTo(const CaretCase& c, std::ostream* os) { *os << c.name; }

class CaretTable : public RowLayoutStateTest, public ::testing::WithParamInterface<CaretCase> {};

TEST_P(CaretTable, StandsInTheGapOrAtTheBoxStart) {
    const CaretCase& c = GetParam();
    arrange(c.layout, c.frames);
    EXPECT_EQ(state.caretFrame(c.token, c.target), c.expected) << c.name;
}

// The name counts from 0: the empty line is the second one.
RowLayout emptyLineOne() { return layoutOf({{T::agent, T::title}, {}, {T::status}}); }

// The caret is 2 wide and sits in the middle of a gap of 6. Between 114 and 120 that gives x 116,
// and after the last handle, which ends at 226, it gives 228. In an empty lane it starts at x 80,
// 20 high and centred in the lane: 42 + (36 - 20) / 2 = 50.
INSTANTIATE_TEST_SUITE_P(
    RowLayoutEditor, CaretTable,
    ::testing::Values(
        CaretCase{"before the handle at (120, 48, 60, 24)", threeLines(), threeLineFrames(), T::branch,
                  {Slot::line(1), 1}, QRectF(116, 48, 2, 24)},
        CaretCase{"after the last handle", threeLines(), threeLineFrames(), T::branch, {Slot::line(1), 3},
                  QRectF(228, 48, 2, 24)},
        CaretCase{"an empty lane at (0, 42, 400, 36)", emptyLineOne(),
                  framesOf({{Slot::line(1), {0, 42, 400, 36}}}, {}), T::branch, {Slot::line(1), 0},
                  QRectF(80, 50, 2, 20)},
        CaretCase{"an empty lane without a frame has none", emptyLineOne(), framesOf({}, {}), T::branch,
                  {Slot::line(1), 0}, std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- line drags ----

TEST_F(RowLayoutStateTest, LineTargetsAndBarsFollowTheOtherLanes) {
    arrange(threeLines(), threeLineFrames());
    struct Case {
        int from;
        double y;
        int target;
    };
    for (const Case& c : {Case{0, 100, 1}, Case{0, -50, 0}, Case{0, 500, 2}, Case{2, 18, 0}, Case{2, 18.5, 1}})
        EXPECT_EQ(state.lineTarget(c.from, c.y), c.target) << c.from << " at " << c.y;

    EXPECT_EQ(state.lineBarFrame({2, {}, 0, 0}), QRectF(74, -4, 326, 2));
    EXPECT_EQ(state.lineBarFrame({0, {}, 0, 2}), QRectF(74, 122, 326, 2));
    EXPECT_EQ(state.lineBarFrame({0, {}, 0, 1}), QRectF(74, 80, 326, 2));
}

TEST_F(RowLayoutStateTest, TheOnlyLineHasNoBarAndNoDrag) {
    arrange(layoutOf({{T::title, T::status}}), framesOf({{Slot::line(0), {0, 0, 400, 36}}}, {}));
    EXPECT_EQ(state.lineBarFrame({0, {}, 0, 1}), std::nullopt);
    // With no other line to move past, the drag does not even start.
    state.lineDragChanged(Slot::line(0), {10, 18}, {10, 60});
    EXPECT_FALSE(state.lineDrag());
}

TEST_F(RowLayoutStateTest, ALineDraggedUpwardsMovesOnceOnRelease) {
    arrange(threeLines(), threeLineFrames());
    // Taken 4 points below line 2's centre; Hidden's label starts nothing.
    state.lineDragChanged(Slot::hidden(), {10, 174}, {10, 150});
    EXPECT_FALSE(state.lineDrag());
    // Lane 2 has its centre at 84 + 18 = 102, so taking it at 106 gives a grab of 4. The other
    // centres are 18 and 60 and the line is held between them, hence target 1.
    state.lineDragChanged(Slot::line(2), {10, 106}, {10, 40});
    ASSERT_TRUE(state.lineDrag());
    EXPECT_EQ(state.lineDrag()->grab, 4);
    EXPECT_EQ(state.lineDrag()->target, 1);
    EXPECT_EQ(state.shownLayout().lines()[1], RowLayout::Line{});
    EXPECT_EQ(state.layout(), threeLines());
    EXPECT_EQ(settledWrites(), 0);

    // The release point decides, not the last move: target 1 was shown, but letting go at y 10 is
    // above the centre at 18 and makes the empty line the first.
    state.lineDragEnded({10, 10});
    EXPECT_FALSE(state.lineDrag());
    EXPECT_EQ(state.layout().lines()[0], RowLayout::Line{});
    EXPECT_EQ(settledWrites(), 1);

    // Released where it started: nothing is written.
    state.lineDragChanged(Slot::line(1), {10, 60}, {10, 70});
    state.lineDragEnded({10, 60});
    EXPECT_EQ(settledWrites(), 0);
}

// ---- part drags ----

TEST_F(RowLayoutStateTest, DropsWriteOnlyWhenTheyChangeSomething) {
    arrange(threeLines(), threeLineFrames());
    const RowLayout saved = threeLines();

    // Lifted from its centre plus (3, 2), dropped back in its own place.
    state.dragChanged(T::detail, {153, 62}, {155, 62});
    ASSERT_TRUE(state.drag());
    EXPECT_EQ(state.drag()->grab, QPointF(3, 2));
    EXPECT_EQ(state.drag()->target, (RowLayoutTarget{Slot::line(1), 1}));
    state.dragEnded(T::detail, {150, 62});
    EXPECT_FALSE(state.drag());
    EXPECT_EQ(settledWrites(), 0);

    // Over Hidden the sample previews, the lanes keep the saved layout.
    state.dragChanged(T::detail, {150, 60}, {300, 170});
    RowLayout previewed = saved;
    // Index 2 because the point lies to the right of both hidden handles that have frames, branch
    // and model.
    previewed.move(T::detail, Slot::hidden(), 2);
    EXPECT_EQ(state.shownLayout(), previewed);
    EXPECT_EQ(state.layout(), saved);
    // Off every lane the sample shows the saved layout again.
    state.dragChanged(T::detail, {150, 60}, {300, 140});
    EXPECT_EQ(state.drag()->target, std::nullopt);
    EXPECT_EQ(state.shownLayout(), saved);
    EXPECT_EQ(settledWrites(), 0);

    // The last move had no target, yet the drop lands in Hidden: the target is worked out again
    // from the release point.
    state.dragEnded(T::detail, {300, 170});
    EXPECT_EQ(state.layout(), previewed);
    EXPECT_EQ(settledWrites(), 1);
}

TEST_F(RowLayoutStateTest, TheTitleDroppedOnHiddenChangesNothing) {
    arrange(threeLines(), threeLineFrames());
    // The title is refused already during the drag, so there is no preview of it in Hidden and
    // nothing to write at the end.
    state.dragChanged(T::title, {150, 18}, {300, 170});
    EXPECT_EQ(state.drag()->target, std::nullopt);
    EXPECT_EQ(state.shownLayout(), threeLines());
    state.dragEnded(T::title, {300, 170});
    EXPECT_EQ(state.layout(), threeLines());
    EXPECT_EQ(settledWrites(), 0);
}

TEST_F(RowLayoutStateTest, TheLastPartDraggedOffALineLeavesItEmpty) {
    arrange(layoutOf({{T::title}, {T::branch}}), framesOf({{Slot::line(0), {0, 0, 400, 36}},
                                                          {Slot::line(1), {0, 42, 400, 36}}},
                                                         {{T::title, {80, 6, 50, 24}}, {T::branch, {80, 48, 50, 24}}}));
    // The pointer at x 200 is past the title's centre at 105, so branch goes behind it. Its old
    // line stays as an empty one; dragging a part away does not remove a line.
    state.dragChanged(T::branch, {100, 60}, {200, 20});
    state.dragEnded(T::branch, {200, 20});
    EXPECT_EQ(state.layout().lines(), (Lines{{T::title, T::branch}, {}}));
}

TEST_F(RowLayoutStateTest, ADragGoneWithItsHostWritesNothing) {
    arrange(threeLines(), threeLineFrames());
    {
        // A second editor on the same config that goes out of scope in the middle of a drag. Its
        // preview lived only in the editor, so the config must still hold the saved layout.
        RowLayoutEditorState host(*config);
        host.setFrames(threeLineFrames());
        host.dragChanged(T::detail, {150, 60}, {300, 170});
        ASSERT_TRUE(host.drag());
    }
    EXPECT_EQ(config->rowLayout(), threeLines());
    EXPECT_EQ(settledWrites(), 0);
}

// ---- edits ----

TEST_F(RowLayoutStateTest, LinesAreAddedUpToFiveAndOnlyEmptyOnesRemoved) {
    arrange(layoutOf({{T::title, T::status}}), {});
    // One line and six calls: the first four bring it to five lines and the last two change
    // nothing.
    for (int i = 0; i < 6; ++i)
        state.addLine();
    EXPECT_EQ(state.layout().lines().size(), 5u);
    EXPECT_FALSE(RowLayoutEditorState::canAddLine(state.layout()));

    // The lines are now title, empty, empty, status, empty. Removing index 3 is refused because of
    // status, and removing index 1 takes out one of the empty lines before it, so status moves up
    // to index 2.
    state.move(T::status, Slot::line(3), 0);
    state.removeLine(3); // holds a part
    EXPECT_EQ(state.layout().lines().size(), 5u);
    state.removeLine(1);
    EXPECT_EQ(state.layout().lines(), (Lines{{T::title}, {}, {T::status}, {}}));

    arrange(layoutOf({{T::title}, {}}), {});
    state.move(T::title, Slot::line(1), 0);
    state.removeLine(0);
    EXPECT_EQ(state.layout().lines(), (Lines{{T::title}}));
    state.removeLine(0); // the only line stays, even empty
    EXPECT_EQ(state.layout().lines().size(), 1u);
}

TEST_F(RowLayoutStateTest, ResetIsOfferedExactlyWhenLinesOrHiddenDiffer) {
    RowLayout moved = RowLayout::defaultLayout();
    // Changes only where a part stands on the lines, whereas the other layout also changes what is
    // hidden; either must be enough to offer the reset.
    moved.move(T::waited, Slot::line(1), 0);
    RowLayout hidden = RowLayout::defaultLayout();
    hidden.move(T::mode, Slot::hidden(), 0);
    EXPECT_FALSE(RowLayoutEditorState::canReset(RowLayout::defaultLayout()));
    EXPECT_TRUE(RowLayoutEditorState::canReset(moved));
    EXPECT_TRUE(RowLayoutEditorState::canReset(hidden));

    arrange(hidden, {});
    // Lines and Hidden go back together in a single write. No frames are set, since a reset needs
    // none.
    state.resetToDefault();
    EXPECT_EQ(state.layout(), RowLayout::defaultLayout());
    EXPECT_EQ(settledWrites(), 1);
}

} // namespace
} // namespace zorvik::test
