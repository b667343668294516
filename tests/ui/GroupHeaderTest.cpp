/*
 * Drives one sidebar group header with synthetic mouse, key and focus events and through its menu,
 * then checks what reaches the store, the header and the recorded commands. The fixture starts
 * each test with "a" and "b" in the group and "u" outside it, the sidebar shown and its queued
 * work done. A click beside the name toggles the group at once, while a click on the name waits
 * for a possible second one that would start a rename. Tests that type into the rename field first
 * go through startRenaming(), which also lets the field take the keyboard.
 */
#include "catalog/Contrast.h"
#include "SidebarTestSupport.h"
#include "ui/sidebar/GroupHeaderView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

namespace zorvik::test {
namespace {

struct GroupHeaderTest : ::testing::Test, SidebarFixture {
    using Strings = std::vector<std::string>;
    // The helpers find the group by this id and not by its name, so they go on working after a
    // rename.
    std::string gid;

    GroupHeaderTest() {
        gid = group("Backend");
        add("a", gid);
        add("b", gid);
        add("u");
        sidebar->show();
        drainMainQueue();
    }

    // Null once the group is deleted. The mouse, menu and position helpers dereference it, so they
    // need the group to exist.
    GroupHeaderView* header() const { return sidebar->header(gid); }
    // Reads the store and not the view, so a test sees whether the toggle reached the model.
    bool collapsed() const { return store.groups().collapsed().count(gid) > 0; }
    // The caller owns the menu. In choose(*menu(), …) the temporary lives to the end of the
    // statement, long enough for the chosen action to run.
    std::unique_ptr<QMenu> menu() const { return std::unique_ptr<QMenu>(header()->groupMenu()); }

    // Takes a point in header coordinates. A release names the left button as its cause but no
    // longer lists it as held, as Qt does for a real one.
    void mouse(QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, header()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header(), &e);
    }
    void click(QPointF at) {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    // Keeps Qt's order, in which the second press arrives as the double-click event. The header
    // has therefore already seen one whole click on the name and must hold back the toggle that
    // click asks for.
    void doubleClick(QPointF at) {
        click(at);
        mouse(QEvent::MouseButtonDblClick, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    QPointF onName() const { return header()->nameRect().center(); }
    // Near the right edge, clear of the short name, where a click toggles without waiting.
    QPointF offName() const { return {header()->width() - 10.0, header()->backgroundRect().center().y()}; }
    void key(QWidget* w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // Returns void because ASSERT_TRUE needs it; a failure there leaves this helper only, and the
    // calling test runs on.
    void startRenaming() {
        doubleClick(onName());
        ASSERT_TRUE(header()->isEditing());
        drainMainQueue(); // the field takes the keyboard on the next turn
    }
};

TEST_F(GroupHeaderTest, ShowsTheNameInCapitalsWithTheCountInTheGroupColour) {
    EXPECT_EQ(header()->shownName(), "BACKEND");
    EXPECT_EQ(header()->count(), 2);
    QColor muted = Theme::color(config->theme().foreground);
    muted.setAlphaF(0.55f);
    // The colours keep their hue and fade, moved just far enough from the
    // column to read.
    const QColor column = config->theme().surface();
    EXPECT_EQ(header()->groupColor(), Contrast::readable(muted, column)) << "uncoloured: the muted foreground";
    store.groups().setColor(gid, "#3498db");
    EXPECT_EQ(header()->groupColor(), Contrast::readable(QColor("#3498db"), column));
    // The count takes the group's colour at 65 %, while the name starts from it at full strength.
    QColor count("#3498db");
    count.setAlphaF(0.65f);
    EXPECT_EQ(header()->countColor(), Contrast::readable(count, column));
    // The equalities above would also hold if readable() changed nothing, so the ratio itself is
    // measured too.
    for (const QColor& text : {header()->groupColor(), header()->countColor()})
        EXPECT_GE(Contrast::ratio(text, column), Contrast::textMinimum);
    // Collapsed, the count still tells the whole group.
    store.groups().toggleCollapsed(gid);
    EXPECT_EQ(header()->count(), 2);
    EXPECT_EQ(sidebar->row("a"), nullptr);
}

TEST_F(GroupHeaderTest, AClickCollapsesAndExpands) {
    click(offName());
    EXPECT_TRUE(collapsed());
    // The collapsed state is kept in the state file, so a toggle has to leave a save pending.
    EXPECT_TRUE(parts.stateFile().savePending());
    click(offName());
    EXPECT_FALSE(collapsed());
    // On the name the click waits out a possible second one.
    click(onName());
    // Checked before the event loop runs again: the toggle must still be waiting here, and
    // spinUntil then lets it fall due.
    EXPECT_FALSE(collapsed());
    EXPECT_TRUE(spinUntil([&] { return collapsed(); }));
}

TEST_F(GroupHeaderTest, DoubleClickOnTheNameRenamesWithoutCollapsing) {
    startRenaming();
    EXPECT_FALSE(collapsed());
    QLineEdit* field = header()->renameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Backend") << "the stored name, not the capitals";
    // Where no window has the focus, as on a headless platform, the field cannot have it either,
    // so that case passes.
    EXPECT_TRUE(field->hasFocus() || !QApplication::focusWindow());
    // While renaming a click on the header does nothing.
    click(offName());
    // A toggle the click started would fall due after the double-click
    // interval, before a timer of the same interval started after it.
    bool waitedOut = false;
    QTimer::singleShot(QApplication::doubleClickInterval(), [&] { waitedOut = true; });
    ASSERT_TRUE(spinUntil([&] { return waitedOut; }));
    EXPECT_FALSE(collapsed());
    EXPECT_TRUE(header()->isEditing());
}

// The field draws the name as the header does, in the group's colour.
TEST_F(GroupHeaderTest, RenameFieldDrawsInTheGroupColour) {
    store.groups().setColor(gid, "#e74c3c");
    drainMainQueue();
    startRenaming();
    QLineEdit* field = header()->renameField();
    ASSERT_NE(field, nullptr);
    // A selection would paint its own colours over the name and spoil the pixel count.
    field->deselect();
    const QImage shot = field->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // #e74c3c is 231, 76, 60 and passes all three limits. A grey has equal channels, so it
            // can't be over 150 in red and under 110 in the others.
            if (c.alpha() > 128 && c.red() > 150 && c.green() < 110 && c.blue() < 110)
                ++red;
        }
    // Drawn in the theme's text colour, no pixel of the name would be red.
    EXPECT_GT(red, 10);
}

TEST_F(GroupHeaderTest, ReturnCommitsTheTrimmedName) {
    startRenaming();
    header()->renameField()->setText("  Front end\t");
    key(header()->renameField(), Qt::Key_Return);
    EXPECT_FALSE(header()->isEditing());
    EXPECT_EQ(store.groups().list().front().name, "Front end");
    EXPECT_EQ(header()->shownName(), "FRONT END");
    // The whole list is compared, so giving the focus back twice would fail as well.
    EXPECT_EQ(commands->calls, Strings{"refocus"});
}

TEST_F(GroupHeaderTest, ABlankNameKeepsTheOldOneAndEndsEditing) {
    startRenaming();
    header()->renameField()->setText("   ");
    key(header()->renameField(), Qt::Key_Return);
    EXPECT_FALSE(header()->isEditing());
    EXPECT_EQ(store.groups().list().front().name, "Backend");
}

TEST_F(GroupHeaderTest, LeavingTheFieldCommitsEscapeCancels) {
    startRenaming();
    header()->renameField()->setText("Infra");
    // Sent straight to the field, so the result does not depend on which window really has the
    // focus.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(header()->renameField(), &out);
    EXPECT_FALSE(header()->isEditing());
    EXPECT_EQ(store.groups().list().front().name, "Infra");

    startRenaming();
    header()->renameField()->setText("Discarded");
    key(header()->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(header()->isEditing());
    EXPECT_EQ(store.groups().list().front().name, "Infra");
    // The list runs on over both renames: one refocus for the commit and one for the cancel.
    EXPECT_EQ(commands->calls, (Strings{"refocus", "refocus"}));
}

TEST_F(GroupHeaderTest, TheRenameItemOfTheMenuOpensTheField) {
    auto m = menu();
    ASSERT_TRUE(choose(*m, "Rename…"));
    EXPECT_TRUE(header()->isEditing());
}

TEST_F(GroupHeaderTest, MenuOfAnUncolouredAndOfAColouredGroup) {
    // Left without its closing bracket, so that each case can add its own ending: "]" without a
    // colour, "|-|None]" with one.
    const std::string colours = "Colour>[🔴 Red|🟠 Orange|🟡 Yellow|🟢 Green|🔵 Blue|🟣 Purple|⚪ Grey";
    EXPECT_EQ(titles(*menu()),
              (Strings{"New Session in Group", "New Claude Session in Group", "New Session in Folder…",
                       "Launch Session with Profile>[Create Profile…]", "-", "Rename…", colours + "]",
                       "Collapse Group", "-", "Delete Group"}));
    store.groups().setColor(gid, "#2ecc71");
    store.groups().toggleCollapsed(gid);
    const Strings t = titles(*menu());
    // Separators count as entries: 4 is the first "-", 5 is Rename, 6 the colours and 7 the
    // collapse item.
    EXPECT_EQ(t[6], colours + "|-|None]");
    EXPECT_EQ(t[7], "Expand Group");
}

TEST_F(GroupHeaderTest, AgentItemsFollowWhatIsInstalled) {
    // With one agent installed the folder item stands at index 2; with three, the agent items fill
    // 1 to 3 and push it down.
    SessionMenus::setInstalledAgentsSource([] { return std::set<AgentKind>{AgentKind::codex}; });
    Strings t = titles(*menu());
    EXPECT_EQ(t[1], "New Codex Session in Group");
    EXPECT_EQ(t[2], "New Session in Folder…");
    SessionMenus::setInstalledAgentsSource(
        [] { return std::set<AgentKind>{AgentKind::claude, AgentKind::codex, AgentKind::antigravity}; });
    t = titles(*menu());
    EXPECT_EQ((Strings{t[1], t[2], t[3]}), (Strings{"New Claude Session in Group", "New Codex Session in Group",
                                                    "New Antigravity Session in Group"}));
}

TEST_F(GroupHeaderTest, NewSessionItemsStartSessionsInTheGroup) {
    ASSERT_TRUE(choose(*menu(), "New Session in Group"));
    ASSERT_TRUE(choose(*menu(), "New Claude Session in Group"));
    commands->chosenFolder = "/srv/project";
    ASSERT_TRUE(choose(*menu(), "New Session in Folder…"));
    commands->chosenFolder.reset();
    ASSERT_TRUE(choose(*menu(), "New Session in Folder…")); // cancelled: nothing
    // Four choices but three spawns: the cancelled folder question starts nothing, though it still
    // counts among the two questions asked.
    ASSERT_EQ(commands->spawns.size(), 3u);
    for (const auto& s : commands->spawns)
        EXPECT_EQ(s.group, std::optional<std::string>(gid));
    // A plain session carries no profile at all. The agent item sends one with a command and the
    // default directory, the folder item one named after the last part of its path, with no
    // command.
    EXPECT_FALSE(commands->spawns[0].profile.has_value());
    EXPECT_EQ(commands->spawns[1].profile->command, std::optional<std::string>("claude"));
    EXPECT_EQ(commands->spawns[1].profile->cwd, config->defaultDirectory());
    EXPECT_EQ(commands->spawns[2].profile->cwd, "/srv/project");
    EXPECT_EQ(commands->spawns[2].profile->name, "project");
    EXPECT_FALSE(commands->spawns[2].profile->command.has_value());
    EXPECT_EQ(commands->folderQuestions, 2);
}

TEST_F(GroupHeaderTest, ProfilesLaunchIntoTheGroup) {
    Profile p;
    p.name = "Server";
    p.cwd = "/srv";
    config->setProfiles({p});
    EXPECT_EQ(titles(*menu())[3], "Launch Session with Profile>[Server|-|Create Profile…|Manage Profiles…]");
    ASSERT_TRUE(choose(*menu(), "Server"));
    ASSERT_EQ(commands->spawns.size(), 1u);
    EXPECT_EQ(commands->spawns[0].group, std::optional<std::string>(gid));
    EXPECT_EQ(commands->spawns[0].profile->name, "Server");
}

TEST_F(GroupHeaderTest, ColourNoneCollapseAndDeleteAct) {
    // The steps build on each other: "None" is offered only once a colour is set, and the group is
    // collapsed before its deletion so that the collapsed set has an id to lose.
    ASSERT_TRUE(choose(*menu(), "🔵 Blue"));
    EXPECT_EQ(store.groups().list().front().colorHex, std::optional<std::string>("#3498db"));
    ASSERT_TRUE(choose(*menu(), "None"));
    EXPECT_FALSE(store.groups().list().front().colorHex.has_value());
    ASSERT_TRUE(choose(*menu(), "Collapse Group"));
    EXPECT_TRUE(collapsed());
    // Deleting asks nothing and ungroups the members in place.
    ASSERT_TRUE(choose(*menu(), "Delete Group"));
    EXPECT_TRUE(store.groups().list().empty());
    EXPECT_TRUE(store.groups().collapsed().empty());
    EXPECT_EQ(sections(), (Strings{"-: a b u"}));
    EXPECT_EQ(sidebar->header(gid), nullptr);
    EXPECT_TRUE(commands->calls.empty());
}

} // namespace
} // namespace zorvik::test
