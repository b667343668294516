/*
 * Checks the commands of the row layout editor: which items a part's or a line's menu offers,
 * which are off, what they do and what the tooltips say. RowLayoutCommands builds the items from
 * the editor state, and running one changes the layout in the config that the state was given. The
 * tests therefore set a layout on the config, ask for a menu and read the result back from the
 * config. A menu shows the layout of the moment it is built, so it is asked for again after each
 * change.
 */
#include "RowLayoutTestSupport.h"
#include "ui/rowlayout/RowLayoutCommands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::test {
namespace {

// "Text" for an enabled item, "(Text)" for a disabled one, "-" for a divider.
std::vector<std::string> shown(const std::vector<RowLayoutCommands::Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        const std::string text = item.text.toStdString();
        // The empty text is tested first, so a divider reads as a dash whether or not it is
        // enabled.
        out.push_back(text.empty() ? "-" : item.enabled ? text : "(" + text + ")");
    }
    return out;
}

using Texts = std::vector<std::string>;

struct RowLayoutCommandsTest : ::testing::Test, CountingConfig {
    // Bound to the config of the CountingConfig base. Bases are built before members, so the
    // config exists by the time this line uses it.
    RowLayoutEditorState state{*config};
};

TEST_F(RowLayoutCommandsTest, HandleMenusFollowThePartsPlace) {
    config->setRowLayout(layoutOf({{T::agent, T::title}, {T::status, T::detail, T::waited}, {T::branch}},
                                  RowLayout::Line{T::model, T::context, T::mode, T::subagents}));
    struct Case {
        RowToken token;
        Texts expected;
    };
    // A part's own line is off as a target, Move Left is off for the first part and Move Right for
    // the last. Detail stands between two others and has both, branch is alone on its line and has
    // neither. Hide is off only for the title.
    const std::vector<Case> cases{
        {T::agent, {"(Move to Line 1)", "Move to Line 2", "Move to Line 3", "-", "(Move Left)", "Move Right", "-", "Hide"}},
        {T::title, {"(Move to Line 1)", "Move to Line 2", "Move to Line 3", "-", "Move Left", "(Move Right)", "-", "(Hide)"}},
        {T::detail, {"Move to Line 1", "(Move to Line 2)", "Move to Line 3", "-", "Move Left", "Move Right", "-", "Hide"}},
        {T::branch, {"Move to Line 1", "Move to Line 2", "(Move to Line 3)", "-", "(Move Left)", "(Move Right)", "-", "Hide"}},
        // A hidden part only moves onto a line.
        {T::mode, {"Move to Line 1", "Move to Line 2", "Move to Line 3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(RowLayoutCommands::handleMenu(state, c.token)), c.expected) << toString(c.token);
}

TEST_F(RowLayoutCommandsTest, HandleCommandsMoveThePart) {
    config->setRowLayout(layoutOf({{T::agent, T::title}, {T::status, T::detail, T::waited}}));
    // Finds an item by its text in a newly built menu and runs it, without asking whether it is
    // enabled. FAIL leaves only this lambda, so the test goes on after a text that was not found.
    auto run = [&](RowToken token, const char* text) {
        for (const auto& item : RowLayoutCommands::handleMenu(state, token))
            if (item.text == text)
                return item.run();
        FAIL() << text;
    };
    // Each step starts from the layout the step before it left, so their order matters.
    run(T::detail, "Move Left");
    EXPECT_EQ(config->rowLayout().lines()[1], (RowLayout::Line{T::detail, T::status, T::waited}));
    run(T::detail, "Move Right");
    EXPECT_EQ(config->rowLayout().lines()[1], (RowLayout::Line{T::status, T::detail, T::waited}));
    run(T::agent, "Move to Line 2"); // at the end
    EXPECT_EQ(config->rowLayout().lines()[1], (RowLayout::Line{T::status, T::detail, T::waited, T::agent}));
    run(T::status, "Hide"); // at the end of Hidden
    EXPECT_EQ(config->rowLayout().hidden().back(), T::status);
    run(T::status, "Move to Line 1");
    EXPECT_EQ(config->rowLayout().lines()[0], (RowLayout::Line{T::title, T::status}));
}

TEST_F(RowLayoutCommandsTest, LineMenusFollowTheLinesPlaceAndContents) {
    config->setRowLayout(layoutOf({{T::title}, {}, {T::status}}));
    EXPECT_EQ(shown(RowLayoutCommands::lineMenu(state, 0)),
              (Texts{"(Move Line Up)", "Move Line Down", "-", "(Remove Line)"}));
    EXPECT_EQ(shown(RowLayoutCommands::lineMenu(state, 1)), (Texts{"Move Line Up", "Move Line Down", "-", "Remove Line"}));
    EXPECT_EQ(shown(RowLayoutCommands::lineMenu(state, 2)),
              (Texts{"Move Line Up", "(Move Line Down)", "-", "(Remove Line)"}));

    // The items are picked by position: 0 is Move Line Up, 1 Move Line Down, 2 the divider and 3
    // Remove Line. After this move the empty line is at index 2, which is why the removal below
    // asks for that line.
    RowLayoutCommands::lineMenu(state, 2)[0].run();
    EXPECT_EQ(config->rowLayout().lines(), (Lines{{T::title}, {T::status}, {}}));
    RowLayoutCommands::lineMenu(state, 2)[3].run();
    EXPECT_EQ(config->rowLayout().lines(), (Lines{{T::title}, {T::status}}));

    // For the only line, moving and removing are both off, although removing is on for an empty
    // line among others.
    config->setRowLayout(layoutOf({{}}, RowLayout::Line{}));
    EXPECT_EQ(shown(RowLayoutCommands::lineMenu(state, 0)),
              (Texts{"(Move Line Up)", "(Move Line Down)", "-", "(Remove Line)"}));
}

TEST_F(RowLayoutCommandsTest, AddLineSaysWhyItIsOffOrWhatItDoes) {
    EXPECT_EQ(RowLayoutCommands::addLineTooltip(RowLayout::defaultLayout()),
              "A new line takes no space until a part is on it.");
    // Empty lines count towards the limit: four of these five hold nothing, and no further line
    // can be added.
    const RowLayout five = layoutOf({{T::title}, {}, {}, {}, {}});
    EXPECT_FALSE(RowLayoutEditorState::canAddLine(five));
    EXPECT_EQ(RowLayoutCommands::addLineTooltip(five), "A row has at most 5 lines.");
}

TEST_F(RowLayoutCommandsTest, TooltipsSayHowEachPartMoves) {
    for (RowToken t : allRowTokens()) {
        // The text of explanation() is handed on as a bare pointer, so it has to end in a zero
        // byte; fromUtf8 reads up to that.
        const QString tip = RowLayoutCommands::handleTooltip(t);
        EXPECT_TRUE(tip.startsWith(QString::fromUtf8(explanation(t).data()) + "\n\n")) << toString(t);
        EXPECT_TRUE(tip.endsWith(t == T::title ? "Drag to another line. The title can't be hidden."
                                               : "Drag to another line, or onto Hidden to leave it out."))
            << toString(t);
    }
}

TEST_F(RowLayoutCommandsTest, MenusCarryTheItemsAndTheirStates) {
    config->setRowLayout(RowLayout::defaultLayout());
    // Made without a parent, so nothing else deletes the menu and the test has to own it.
    std::unique_ptr<QMenu> menu(RowLayoutCommands::menu(RowLayoutCommands::handleMenu(state, T::title), nullptr));
    const QList<QAction*> actions = menu->actions();
    // The default layout has four lines: four moves, a divider, Move Left, Move Right, a divider
    // and Hide make nine. The first divider is at index 4 and Hide at index 8. An assert, because
    // the lines below index into the list.
    ASSERT_EQ(actions.size(), 9);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[8]->text(), "Hide");
    EXPECT_FALSE(actions[8]->isEnabled());
    actions[1]->trigger();
    EXPECT_EQ(config->rowLayout().lines()[1].back(), T::title);
}

} // namespace
} // namespace zorvik::test
