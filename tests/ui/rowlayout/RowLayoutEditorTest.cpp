/*
 * Drives a row layout editor through mouse events, button clicks and settings changes, then checks
 * that the stored layout, the frames the lanes report and the row in the sidebar agree. A gesture
 * goes to the lanes widget, is held as a drag in the editor's state, and reaches the settings on
 * release; lanes and sidebar follow from there. Geometry comes from the latest layout pass, so the
 * tests settle before they read it again, and wait for animations before they look at pixels. The
 * parameterized suite at the end repeats one long scenario on a dark and a light theme and saves
 * pictures of it.
 */
#include "../SidebarTestSupport.h"
#include "../UiTestSupport.h"
#include "RowLayoutTestSupport.h"
#include "ui/kit/HoverPreview.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/rowlayout/RowLayoutLanes.h"
#include "ui/rowlayout/RowLayoutSample.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace zorvik::test {
namespace {

using Lane = RowLayoutLanes::Lane;

// An editor 420 wide over the fixture's settings, beside a sidebar with
// one session showing every part, both following the same settings.
struct RowLayoutEditorTest : ::testing::Test, SidebarFixture {
    // Declared in the derived struct, so it is destroyed before the settings and the store of the
    // base fixture, which it was built on.
    std::unique_ptr<RowLayoutEditor> editor;

    // The status fills in model, context, mode and branch, since a part without a value could be
    // missing from the sidebar's row and sidebarLine() would then have nothing to find.
    RowLayoutEditorTest() {
        Session& s = add("s1");
        StatusSnapshot st;
        st.state = SessionState::working;
        st.agent = AgentKind::claude;
        st.modelName = "Claude Opus 5";
        st.ctxPct = 42;
        st.mode = "plan";
        st.branch = "main";
        s.agent().setStatus(st);
        editor = std::make_unique<RowLayoutEditor>(*config, store);
        // The height is asked for the very width the editor gets, because handles that wrap make
        // the boxes taller. Another width here would give lanes a height that doesn't match their
        // content.
        editor->resize(420, editor->heightForWidth(420));
        editor->show();
        sidebar->show();
        settle();
    }
    // The palette belongs to the whole application, and the picture tests replace it. Putting it
    // back here keeps later tests in the same process from running with theirs.
    ~RowLayoutEditorTest() override { QApplication::setPalette(palette); }

    // Taken while the fixture is constructed, which GoogleTest does before SetUp(), so it holds
    // the palette from before a picture test changes it.
    const QPalette palette = QApplication::palette();

    RowLayoutLanes* lanes() const { return editor->lanes(); }
    // The slot must be in the current pass, as the result of the search is used without a check.
    // Look a lane up again after anything that lays the lanes out anew.
    const Lane& lane(Slot slot) const {
        const auto& all = lanes()->pass().lanes;
        return *std::find_if(all.begin(), all.end(), [&](const Lane& l) { return l.slot == slot; });
    }
    // In the coordinates of the lanes widget, so its points can go straight into press() and
    // move(). The token must have a handle in the current pass.
    QRectF handle(RowToken token) const { return lanes()->pass().frames().at(RowLayoutFrame::handle(token)); }

    // A press, a move in steps and a release of the left button.
    void drag(QPointF from, QPointF to) {
        // Eight equal steps: from x = 100 to x = 180 the moves land on 110, 120 and so on up to
        // 180. The last one is already at the destination, so the target is settled before the
        // release. The assertion at the end leaves this helper but not the test that called it.
        QWidget* w = lanes();
        press(w, from.toPoint());
        for (int i = 1; i <= 8; ++i)
            move(w, (from + (to - from) * (i / 8.0)).toPoint());
        release(w, to.toPoint());
        settle();
        ASSERT_TRUE(settleAnimations(*editor));
    }

    // Gives an empty list for a line the row doesn't have, so a missing line shows up as a failed
    // comparison and not as a read past the end.
    std::vector<RowToken> sidebarLine(size_t i) {
        std::vector<RowToken> out;
        const auto& plan = sidebar->row("s1")->linePlan();
        if (i < plan.size())
            for (const RowPart& p : plan[i].parts)
                out.push_back(p.token);
        return out;
    }

    // Returns the picture as well, so a test can check pixels of exactly what was saved. Its
    // coordinates are those of the whole editor, not of the lanes.
    QImage shoot(const std::string& name) {
        QImage image = editor->grab().toImage();
        const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string())));
        return image;
    }
};

// The default layout has four lines, and Hidden makes the fifth lane.
TEST_F(RowLayoutEditorTest, ThePassReportsTheLanesAndHandlesItDraws) {
    const auto& pass = lanes()->pass();
    ASSERT_EQ(pass.lanes.size(), 5u);
    const RowLayoutFrames& frames = editor->state().frames();
    EXPECT_EQ(frames, pass.frames());
    // Stops before Hidden, so i runs from 0 to 3. The gap is compared for i = 0 to 2, the three
    // gaps between four lines; what follows the fourth line is "Add Line", checked separately
    // below.
    for (size_t i = 0; i + 1 < pass.lanes.size(); ++i) {
        const Lane& l = pass.lanes[i];
        EXPECT_EQ(l.frame.width(), lanes()->width());
        EXPECT_GE(l.box.height(), RowLayoutLanes::minBoxHeight);
        EXPECT_EQ(l.box.left(), 74);
        if (i + 2 < pass.lanes.size()) // line lanes stand 6 apart
            EXPECT_EQ(pass.lanes[i + 1].frame.top() - l.frame.bottom(), 6);
        // Handles keep 6 px of padding to the box on every side.
        for (const auto& [token, rect] : l.handles)
            EXPECT_TRUE(l.box.adjusted(6, 6, -6, -6).contains(rect)) << toString(token);
    }
    // "Add Line" lines up with the boxes, between the last line and Hidden.
    EXPECT_EQ(pass.addLine.left(), 74);
    // The usual gap of 6 and 2 more on either side of the button. These are QRectF edges, where
    // bottom() is top plus height, so no pixel has to be added as with QRect.
    EXPECT_EQ(pass.addLine.top(), pass.lanes[3].frame.bottom() + 6 + 2);
    EXPECT_EQ(pass.lanes[4].frame.top(), pass.addLine.bottom() + 2 + 6);
    // The button is a real widget with whole-pixel geometry, hence the rounding outwards of the
    // reported rectangle.
    EXPECT_EQ(lanes()->addLineButton()->geometry(), pass.addLine.toAlignedRect());
    // Nothing lies in the band of "Add Line".
    EXPECT_EQ(editor->state().target(RowToken::model, pass.addLine.center()), std::nullopt);
}

// Slots count from zero: Slot::line(3) is the fourth line, which holds model, context, mode and
// subagents. Its lane is fetched after the resize has settled, because the wrapping belongs to the
// new pass.
TEST_F(RowLayoutEditorTest, NarrowBoxesWrapTheirHandlesInReadingOrder) {
    editor->resize(260, editor->heightForWidth(260));
    settle();
    const Lane& models = lane(Slot::line(3));
    ASSERT_EQ(models.handles.size(), 4u);
    EXPECT_GT(models.handles.back().second.top(), models.handles.front().second.top());
    EXPECT_GT(models.box.height(), RowLayoutLanes::minBoxHeight);
    // A point below the wrapped rows, at the far right, drops after the last.
    const QPointF below(models.box.right() - 8, models.box.bottom() - 1);
    // Index 4 is the place behind the last of the four handles. The title comes from another line,
    // so taking it out shifts nothing here.
    EXPECT_EQ(editor->state().target(RowToken::title, below), (RowLayoutTarget{Slot::line(3), 4}));
}

TEST_F(RowLayoutEditorTest, OnlyEmptyLinesBesideOthersHaveTheRemoveButton) {
    // The title stands alone on the first line and the second is empty; the parts named nowhere go
    // to Hidden. That gives one lane of each kind: filled, empty and Hidden.
    config->setRowLayout(layoutOf({{T::title}, {}}));
    settle();
    ASSERT_TRUE(lane(Slot::line(1)).removeButton);
    EXPECT_FALSE(lane(Slot::line(0)).removeButton);
    EXPECT_FALSE(lane(Slot::hidden()).removeButton);
    EXPECT_EQ(lanes()->tooltipAt(lane(Slot::line(1)).removeButton->center()), "Remove this line");
    // Clicking it removes the line; the only line left has none.
    const QPoint at = lane(Slot::line(1)).removeButton->center().toPoint();
    press(lanes(), at);
    release(lanes(), at);
    settle();
    EXPECT_EQ(config->rowLayout().lines(), (Lines{{T::title}}));
    EXPECT_FALSE(lane(Slot::line(0)).removeButton);
}

TEST_F(RowLayoutEditorTest, EmptyLanesSayWhatTheyDoAndHiddenIsDashed) {
    // With all ten parts on the first line and an empty hidden list, the second line and Hidden
    // are both empty and show their placeholders.
    config->setRowLayout(layoutOf({{T::title, T::agent, T::status, T::detail, T::waited, T::branch, T::model,
                                    T::context, T::mode, T::subagents},
                                   {}},
                                  RowLayout::Line{}));
    settle();
    // The edges are compared pixel by pixel below, so no lane may still be moving or fading.
    ASSERT_TRUE(settleAnimations(*editor));
    EXPECT_EQ(lane(Slot::line(1)).placeholder, QString::fromUtf8("Empty — takes no space"));
    EXPECT_EQ(lane(Slot::hidden()).placeholder, "Drag a part here to leave it out");
    EXPECT_TRUE(lane(Slot::line(0)).placeholder.isEmpty());

    // Along the top edge of a box: one unbroken line, or dashes with gaps.
    const QImage image = lanes()->grab().toImage();
    // Counts the places where a pixel differs from its right neighbour, staying 12 px clear of
    // both corners. A plain edge has none, while a dash adds at least two, one where it starts and
    // one where it ends. Widget coordinates serve as pixel coordinates, which needs a device pixel
    // ratio of 1.
    auto changes = [&](const QRectF& box) {
        const int y = static_cast<int>(box.top());
        int n = 0;
        for (int x = static_cast<int>(box.left()) + 12; x < static_cast<int>(box.right()) - 12; ++x)
            n += image.pixelColor(x, y) != image.pixelColor(x + 1, y);
        return n;
    };
    EXPECT_EQ(changes(lane(Slot::line(1)).box), 0);
    EXPECT_GT(changes(lane(Slot::hidden()).box), 20);
}

TEST_F(RowLayoutEditorTest, TooltipsOfHandlesAndLabels) {
    // Just the end is compared, so whatever a handle's tooltip says before the hint is left open.
    // The title has its own wording because it can't be dropped on Hidden.
    EXPECT_TRUE(lanes()->tooltipAt(handle(T::title).center()).endsWith("Drag to another line. The title can't be hidden."));
    EXPECT_TRUE(lanes()->tooltipAt(handle(T::model).center())
                    .endsWith("Drag to another line, or onto Hidden to leave it out."));
    EXPECT_EQ(lanes()->tooltipAt(lane(Slot::line(0)).label.center()), "Drag to move this line, with everything on it.");
    EXPECT_EQ(lanes()->tooltipAt(lane(Slot::hidden()).label.center()), "Parts here are left out of the row.");
    EXPECT_EQ(lanes()->addLineButton()->toolTip(), "A new line takes no space until a part is on it.");
}

TEST_F(RowLayoutEditorTest, TheModelDraggedFromLineFourOntoLineOne) {
    // Both points are worked out before the drag, while the pass still shows the model on line
    // four. The drop point is 10 px inside the right edge, past the last handle, so the model is
    // appended behind agent and title.
    const QPointF from = handle(T::model).center();
    const QPointF to(lane(Slot::line(0)).box.right() - 10, lane(Slot::line(0)).box.center().y());
    drag(from, to);
    EXPECT_EQ(config->rowLayout().lines()[0], (RowLayout::Line{T::agent, T::title, T::model}));
    EXPECT_EQ(config->rowLayout().lines()[3], (RowLayout::Line{T::context, T::mode, T::subagents}));
    EXPECT_FALSE(editor->state().drag());
    // The sidebar's row follows the drop.
    const auto first = sidebarLine(0);
    EXPECT_NE(std::find(first.begin(), first.end(), T::model), first.end());
    // So do the lanes, and the frames with them.
    EXPECT_EQ(lane(Slot::line(0)).handles.back().first, T::model);
    EXPECT_EQ(editor->state().frames(), lanes()->pass().frames());
}

TEST_F(RowLayoutEditorTest, AWholeLineDraggedUpwards) {
    // Pressing the label, not a handle, lifts the whole line. The drop is 2 px below the top of
    // the first lane, which inserts before it, so the old first line becomes the second.
    const QPointF from = lane(Slot::line(3)).label.center();
    const QPointF to(from.x(), lane(Slot::line(0)).frame.top() + 2);
    drag(from, to);
    EXPECT_EQ(config->rowLayout().lines()[0], (RowLayout::Line{T::model, T::context, T::mode, T::subagents}));
    EXPECT_EQ(config->rowLayout().lines()[1], (RowLayout::Line{T::agent, T::title}));
    EXPECT_FALSE(editor->state().lineDrag());
    const auto first = sidebarLine(0);
    EXPECT_EQ(first.front(), T::model);
}

// Brackets the distance that starts a drag: about 1.4 px from the press is too little, 3 px is
// enough.
TEST_F(RowLayoutEditorTest, APressThatBarelyMovesStartsNoDrag) {
    const QPointF at = handle(T::branch).center();
    press(lanes(), at.toPoint());
    move(lanes(), (at + QPointF(1, 1)).toPoint());
    EXPECT_FALSE(editor->state().drag());
    move(lanes(), (at + QPointF(0, 3)).toPoint());
    EXPECT_TRUE(editor->state().drag());
    // The drag has begun by now, but the branch is let go where it was picked up, so the layout
    // comes out unchanged.
    release(lanes(), at.toPoint());
    EXPECT_EQ(config->rowLayout(), RowLayout::defaultLayout());
}

// There is no settle() between a change and the check, so the button has to follow the setting at
// once and not on a later turn of the event loop.
TEST_F(RowLayoutEditorTest, ResetIsEnabledOnlyAwayFromTheDefault) {
    EXPECT_FALSE(editor->resetButton()->isEnabled());
    RowLayout moved = RowLayout::defaultLayout();
    moved.move(T::mode, Slot::hidden(), 0);
    config->setRowLayout(moved);
    EXPECT_TRUE(editor->resetButton()->isEnabled());
    editor->resetButton()->click();
    EXPECT_EQ(config->rowLayout(), RowLayout::defaultLayout());
    EXPECT_FALSE(editor->resetButton()->isEnabled());
}

// The default has four lines, so a single click reaches the limit.
TEST_F(RowLayoutEditorTest, AddLineStopsAtFive) {
    QToolButton* add = lanes()->addLineButton();
    add->click();
    EXPECT_EQ(config->rowLayout().lines().size(), 5u);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->toolTip(), "A row has at most 5 lines.");
}

TEST_F(RowLayoutEditorTest, TheSampleIsADisplayOnlySession) {
    RowLayoutSampleCard* card = editor->sampleCard();
    const Session& s = card->sample().session();
    EXPECT_EQ(store.session(s.id()), nullptr);
    // The terminal is asked about its process just when the session counts as running; otherwise
    // the && stops before it.
    EXPECT_FALSE(s.isRunning() && s.terminal().isProcessRunning());
    EXPECT_EQ(s.displayTitle(), "Refactor auth middleware");
    EXPECT_EQ(s.agent().status().branch, "feature/auth");
    // Card and row both let mouse events through, so pointing at the sample can't select it or
    // open a hover preview.
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(card->row()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(card->hoverPreview().sessionID(), std::nullopt);
    // The sub-agent chip always has something to show.
    bool subagents = false;
    for (const auto& line : card->row()->linePlan())
        for (const RowPart& p : line.parts)
            subagents = subagents || (p.token == T::subagents && p.text == "2");
    EXPECT_TRUE(subagents);
}

TEST_F(RowLayoutEditorTest, ATallerPreviewKeepsTheCardsHeightAndFitsInIt) {
    RowLayoutSampleCard* card = editor->sampleCard();
    const int cardHeight = card->height();
    const int rowHeight = card->row()->height();
    // The saved layout with the sub-agent chip on a fifth line of its own.
    std::vector<RowLayout::Line> lines = RowLayout::defaultLayout().lines();
    // Moved and not copied: the part leaves the fourth line before it gets a fifth of its own,
    // which makes the row one line taller while its parts stay the same.
    std::erase(lines[3], T::subagents);
    lines.push_back({T::subagents});
    card->showLayout(RowLayout(lines, RowLayout::Line{}));
    EXPECT_GT(card->row()->height(), rowHeight);
    EXPECT_EQ(card->height(), cardHeight);
    EXPECT_LE(card->row()->y() + card->row()->height(), card->height());
    EXPECT_TRUE(card->fading());
}

TEST_F(RowLayoutEditorTest, DuringAPartDragTheSamplePreviewsAndTheLanesKeepTheSaved) {
    const QPointF from = handle(T::branch).center();
    const QPointF over(lane(Slot::hidden()).box.center());
    press(lanes(), from.toPoint());
    // The first move of 4 px turns the press into a drag, the second carries it over Hidden.
    // Nothing is released yet, so what the sample shows is a preview.
    move(lanes(), (from + QPointF(0, 4)).toPoint());
    move(lanes(), over.toPoint());
    EXPECT_EQ(editor->sampleCard()->row()->layoutOverride(), editor->state().shownLayout());
    EXPECT_TRUE(editor->sampleCard()->row()->layoutOverride()->hidden().size() == 1);
    // The lanes still have the branch on its saved line, although the sample already leaves it
    // out.
    EXPECT_EQ(lane(Slot::line(2)).parts, (RowLayout::Line{T::branch}));
    // Off every lane: the saved layout again.
    move(lanes(), QPoint(lanes()->width() + 40, -40));
    EXPECT_EQ(editor->sampleCard()->row()->layoutOverride(), RowLayout::defaultLayout());
    // Letting go outside every lane drops the part nowhere and leaves the setting as it was.
    release(lanes(), QPoint(lanes()->width() + 40, -40));
    EXPECT_EQ(config->rowLayout(), RowLayout::defaultLayout());
}

// ---- pictures ----

struct Look {
    bool light;
    // Ends up in the file names and in the name of the test instance, so it must be unique and
    // made of letters and digits.
    const char* suffix;
};

// The base fixture is a ::testing::Test already, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RowLayoutEditorPictures : public RowLayoutEditorTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        const Theme& theme = GetParam().light ? Theme::solarizedLight() : Theme::zorvikDark();
        QApplication::setPalette(theme.appearancePalette());
        config->setThemeID(theme.id);
        settle();
        ASSERT_TRUE(settleAnimations(*editor));
    }
    std::string name(const char* what) const { return std::string("rowlayout-") + what + "-" + GetParam().suffix + ".png"; }
};

TEST_P(RowLayoutEditorPictures, IdlePartDragAndLineDrag) {
    // A hidden part, so the Hidden box shows a handle too.
    RowLayout layout = RowLayout::defaultLayout();
    layout.move(T::mode, Slot::hidden(), 0);
    config->setRowLayout(layout);
    settle();
    ASSERT_TRUE(settleAnimations(*editor));
    const QImage idle = shoot(name("idle"));
    // The grip of Hidden is not drawn: its label column holds only text.
    const QRectF hiddenGrip = lane(Slot::hidden()).label;
    const QRectF lineGrip = lane(Slot::line(0)).label;
    // The picture was grabbed from the editor, while labels are measured in the lanes, so their
    // origin has to be added to every pixel looked up.
    const QPoint offset = lanes()->mapTo(editor.get(), QPoint());
    // Counts the pixels in the first 10 columns of a label that differ from a background sample
    // near its top left corner. That sample must itself be free of drawing, or the count means
    // nothing.
    auto inked = [&](QRectF label) {
        int n = 0;
        const QColor bg = idle.pixelColor(offset + QPoint(1, static_cast<int>(label.top()) + 1));
        for (int y = static_cast<int>(label.top()); y < static_cast<int>(label.bottom()); ++y)
            for (int x = 0; x < 10; ++x)
                n += idle.pixelColor(offset + QPoint(x, y)) != bg;
        return n;
    };
    EXPECT_GT(inked(lineGrip), 0);
    EXPECT_EQ(inked(hiddenGrip), 0);

    // A part lifted over line 2, past its last part: the lane highlights
    // and the caret shows after "Time Waiting".
    const QPointF from = handle(T::branch).center();
    const QPointF to(handle(T::waited).right() + 44, handle(T::waited).center().y());
    press(lanes(), from.toPoint());
    move(lanes(), (from + QPointF(0, -4)).toPoint());
    move(lanes(), to.toPoint());
    ASSERT_TRUE(editor->state().drag());
    ASSERT_TRUE(editor->state().drag()->target);
    // Index 3 is behind the third part of the second line. The branch comes from the third line,
    // so lifting it doesn't shift the index.
    EXPECT_EQ(editor->state().drag()->target, (RowLayoutTarget{Slot::line(1), 3}));
    ASSERT_TRUE(settleAnimations(*editor));
    shoot(name("part-drag"));
    // This drop is saved and takes the only part off the third line. The steps below still name
    // the line with the model Slot::line(3), so the emptied line has to stay in the layout.
    release(lanes(), to.toPoint());
    ASSERT_TRUE(settleAnimations(*editor));

    // Line 4 lifted past the top of the column: the floating lane is drawn
    // whole, on the layer over the editor.
    const QPointF label = lane(Slot::line(3)).label.center();
    press(lanes(), label.toPoint());
    move(lanes(), (label + QPointF(0, -4)).toPoint());
    // Six pixels above the lanes widget, where it couldn't draw by itself. The layer checked below
    // spans the whole editor and so has room for the floating lane, and the target stays at the
    // first place.
    move(lanes(), QPoint(static_cast<int>(label.x()), -6));
    ASSERT_TRUE(editor->state().lineDrag());
    EXPECT_EQ(editor->state().lineDrag()->target, 0);
    EXPECT_EQ(lanes()->dragLayer()->geometry(), editor->rect());
    ASSERT_TRUE(settleAnimations(*editor));
    shoot(name("line-drag"));
    release(lanes(), label.toPoint());
}

INSTANTIATE_TEST_SUITE_P(RowLayoutEditor, RowLayoutEditorPictures,
                         ::testing::Values(Look{false, "dark"}, Look{true, "light"}),
                         [](const auto& info) { return std::string(info.param.suffix); });

} // namespace
} // namespace zorvik::test
