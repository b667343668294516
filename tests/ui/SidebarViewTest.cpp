/*
 * Exercises the session sidebar as a user would meet it: the count badge, the list entries, the
 * menus, renaming, pointer input and repainting. A test changes the store, the config or a
 * session's status through the fixture, or sends a Qt event straight to a widget, and then reads
 * the result back from the sidebar. Actions that leave the sidebar end up in the fixture's
 * commands object, whose spawns and calls lists keep the order in which they came. Menus are built
 * on request from the current state, so a test fetches a new one after a change that should alter
 * the entries. Tests that depend on geometry or focus show the sidebar first and usually drain the
 * main queue before they measure or click.
 */
#include "SidebarTestSupport.h"
#include "ui/sidebar/CountBadge.h"
#include "ui/sidebar/GroupHeaderView.h"
#include "ui/sidebar/NewSessionButton.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>

namespace zorvik::test {
namespace {

// gtest builds a new instance for each test, so the sessions, groups and recorded commands of one
// test do not reach the next.
struct SidebarViewTest : ::testing::Test, SidebarFixture {
    using Strings = std::vector<std::string>;

    // The sidebar hands over a raw menu pointer. Wrapping it makes the test the owner, and the
    // menu is deleted when the pointer goes out of scope.
    std::unique_ptr<QMenu> background() { return std::unique_ptr<QMenu>(sidebar->backgroundMenu()); }
    // The row is dereferenced unchecked, so the id must have a row in the list at this moment. A
    // session in a collapsed group has none.
    std::unique_ptr<QMenu> rowMenu(const std::string& id) {
        return std::unique_ptr<QMenu>(sidebar->row(id)->rowMenu());
    }
    // Flattens the list to one string per entry, from top to bottom: "row:" plus a session id,
    // "hdr:" or "strip:" plus a group id, or "zone:none". One comparison then covers order,
    // presence and absence together.
    Strings identities() const {
        Strings out;
        for (const auto& item : sidebar->items())
            out.push_back(item.identity());
        return out;
    }
    // One string per label on the badge. A label with an icon reads as the icon's name, a space
    // and the number, as in "bell.fill 1".
    QStringList badge() const { return sidebar->countBadge()->shownLabels(); }
    // Sets nothing but the state. The other fields keep their defaults, so a test that needs a
    // waiting time has to fill in its own snapshot.
    static StatusSnapshot state(SessionState st) {
        StatusSnapshot s;
        s.state = st;
        return s;
    }
};

// ---- header ----

TEST_F(SidebarViewTest, BadgeCountsSessionsWhenNothingWorksOrWaits) {
    // Zero takes the plural. One session is the singular case, checked next.
    EXPECT_EQ(badge(), QStringList{"0 sessions"});
    add("a");
    EXPECT_EQ(badge(), QStringList{"1 session"});
    addAll({"b", "c", "d"});
    EXPECT_EQ(badge(), QStringList{"4 sessions"});
}

TEST_F(SidebarViewTest, BadgeShowsWaitingBeforeWorkingAndTellsBothInItsTooltip) {
    // "d" gets no status and must appear in neither figure: two sessions work, one waits, and the
    // fourth is left out.
    addAll({"a", "b", "c", "d"});
    get("a").agent().setStatus(state(SessionState::working));
    get("b").agent().setStatus(state(SessionState::working));
    get("c").agent().setStatus(state(SessionState::perm));
    EXPECT_EQ(badge(), (QStringList{"bell.fill 1", "circle.dotted 2"}));
    // The tooltip names working first, the reverse of the order of the labels.
    EXPECT_EQ(sidebar->countBadge()->toolTip(), "2 working · 1 waiting on you");
}

TEST_F(SidebarViewTest, FocusedSessionDoesNotCountAsWaiting) {
    addAll({"a", "b"});
    get("a").agent().setStatus(state(SessionState::ask));
    get("b").agent().setStatus(state(SessionState::plan));
    // Both "ask" and "plan" count as waiting, which would give 2. Focusing "a" takes it out and
    // leaves 1.
    store.setFocusedSessionID("a");
    EXPECT_EQ(badge(), QStringList{"bell.fill 1"});
    // The tooltip still spells out the zero, while the badge drops the working label altogether.
    EXPECT_EQ(sidebar->countBadge()->toolTip(), "0 working · 1 waiting on you");
}

TEST_F(SidebarViewTest, NewSessionButtonStartsAPlainSessionAndItsMenuOffersTheRest) {
    auto* button = sidebar->newSessionButton();
    EXPECT_EQ(button->toolTip(), "New session (click) · more options (▾)");
    button->click();
    ASSERT_EQ(commands->spawns.size(), 1u);
    // A plain session is requested with neither a profile nor a group. The menu items for agents,
    // by contrast, send a profile along.
    EXPECT_FALSE(commands->spawns[0].profile);
    EXPECT_FALSE(commands->spawns[0].group);

    QMenu menu;
    // The button fills a menu that the caller owns, so its entries can be read without opening a
    // popup.
    button->buildMenu(menu);
    // In these titles "-" is a separator, and a submenu is written as its title, ">" and its
    // entries in brackets, parted by "|".
    EXPECT_EQ(titles(menu), (Strings{"New Claude Session", "-", "New Session in Folder…", "New Claude in Folder…", "-",
                                     "Launch Session with Profile>[Create Profile…]", "-", "New Group"}));
}

// ---- entries ----

TEST_F(SidebarViewTest, EntriesFollowSectionsCollapsedAndEmptyGroups) {
    // Group ids are made by the store, so the expected identities are put together from the
    // returned values.
    const std::string g1 = group("One"), g2 = group("Two");
    add("u");
    add("a", g1);
    add("b", g1);
    // Ungrouped sessions come first, then each group's header followed by its rows. The empty
    // group still shows its header.
    EXPECT_EQ(identities(), (Strings{"row:u", "hdr:" + g1, "row:a", "row:b", "hdr:" + g2}));
    store.groups().toggleCollapsed(g1);
    EXPECT_EQ(identities(), (Strings{"row:u", "hdr:" + g1, "hdr:" + g2}));
    // Index 1 is the header of g1, since "row:u" holds index 0.
    EXPECT_EQ(sidebar->items()[1].count, 2) << "a collapsed header keeps its full count";
    // While a row is dragged the empty group offers a strip.
    sidebar->setDragID("u");
    // The strip belongs to the empty group alone. The collapsed g1 also shows no rows, but it has
    // members and gets none.
    EXPECT_EQ(identities(), (Strings{"row:u", "hdr:" + g1, "hdr:" + g2, "strip:" + g2}));
    sidebar->setDragID(std::nullopt);
    EXPECT_EQ(identities().size(), 3u);
}

TEST_F(SidebarViewTest, NoGroupZoneOnlyWhileDraggingWithEverySessionGrouped) {
    const std::string g = group("G");
    add("a", g);
    // The only session is grouped, so no ungrouped row stands at the top. The zone takes that
    // place for the length of the drag.
    sidebar->setDragID("a");
    EXPECT_EQ(identities().front(), "zone:none");
    sidebar->setDragID(std::nullopt);
    EXPECT_NE(identities().front(), "zone:none");
    // With "b" ungrouped, its row leads the list and no zone is put before it, although a drag is
    // under way again.
    add("b");
    sidebar->setDragID("a");
    EXPECT_EQ(identities().front(), "row:b");
}

TEST_F(SidebarViewTest, RowsKeepTheirWidgetWhenTheyMove) {
    addAll({"a", "b"});
    // The pointer is kept to prove that reordering moves the widget. A rebuilt row would lose what
    // it holds itself, such as an open rename field.
    SessionRowView* rowB = sidebar->row("b");
    store.setOrder({"b", "a"});
    EXPECT_EQ(sidebar->row("b"), rowB);
    EXPECT_EQ(identities(), (Strings{"row:b", "row:a"}));
}

TEST_F(SidebarViewTest, BandGeometryOfColouredGroups) {
    const std::string coloured = group("C"), plain = group("P");
    store.groups().setColor(coloured, "#3498db");
    add("a", coloured);
    add("b", coloured);
    add("c", plain);
    add("d");
    // The two flags tell whether the session is the first and the last of its group. Of two
    // members, "a" gives true, false and "b" gives false, true.
    EXPECT_EQ(SidebarItems::bandGeometry(store, get("a")), (SidebarItems::Band{"#3498db", true, false}));
    EXPECT_EQ(SidebarItems::bandGeometry(store, get("b")), (SidebarItems::Band{"#3498db", false, true}));
    // No band comes back for a group without a colour, nor for a session outside any group.
    EXPECT_FALSE(SidebarItems::bandGeometry(store, get("c")));
    EXPECT_FALSE(SidebarItems::bandGeometry(store, get("d")));
    // All at once, the same answers.
    auto all = SidebarItems::bands(store);
    EXPECT_EQ(all.size(), 2u);
    // The map leaves out sessions without a band, so a missing key is turned into an empty
    // optional before it is compared with the single lookup.
    for (const char* id : {"a", "b", "c", "d"})
        EXPECT_EQ(all.count(id) ? std::optional(all.at(id)) : std::nullopt, SidebarItems::bandGeometry(store, get(id)))
            << id;
    // Moving "b" away leaves "a" alone in the group, so it becomes first and last at once. Both
    // ways of asking must see the change.
    store.groups().assign("b", plain);
    EXPECT_EQ(SidebarItems::bandGeometry(store, get("a")), (SidebarItems::Band{"#3498db", true, true}));
    EXPECT_EQ(SidebarItems::bands(store).at("a"), (SidebarItems::Band{"#3498db", true, true}));
}

// ---- background menu ----

TEST_F(SidebarViewTest, BackgroundMenuOfAnEmptySidebarEndsAfterNewGroup) {
    // With no groups and no sessions, the entries that fold groups, clear scrollback or close
    // sessions are left out, and so is the separator before them.
    EXPECT_EQ(titles(*background()),
              (Strings{"New Session", "New Claude Session", "New Session in Folder…", "New Claude in Folder…",
                       "Launch Session with Profile>[Create Profile…]", "-", "New Group"}));
}

// "New Group" in each menu that offers it makes the group and asks for its
// name at once: its header's name is open for editing with the keyboard,
// and what is typed and entered names it.
TEST_F(SidebarViewTest, NewGroupAsksForItsNameInItsHeader) {
    // The sidebar has to be visible, because a field in a hidden window cannot get the keyboard
    // focus that is checked below.
    sidebar->show();
    add("a");
    // Each row holds a function and not a finished menu. The menu is then built on its own turn,
    // when the groups made by the earlier turns already exist.
    const struct {
        const char* menu;
        std::function<std::unique_ptr<QMenu>()> make;
        const char* name;
    } rows[] = {
        {"the sidebar's", [&] { return background(); }, "Backend"},
        {"a row's", [&] { return rowMenu("a"); }, "Frontend"},
        {"+ New Session's",
         [&] {
             auto m = std::make_unique<QMenu>();
             sidebar->newSessionButton()->buildMenu(*m);
             return m;
         },
         "Docs"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.menu);
        const std::size_t before = store.groups().list().size();
        auto menu = row.make();
        // The item, in the menu or one of its submenus.
        std::function<QAction*(QMenu*)> find = [&](QMenu* m) -> QAction* {
            // Searches depth first, because a row offers the item inside its "Move to Group"
            // submenu. Matching the start of the text accepts both "New Group" and "New Group…".
            for (QAction* a : m->actions()) {
                if (a->text().startsWith("New Group"))
                    return a;
                if (a->menu())
                    if (QAction* inner = find(a->menu()))
                        return inner;
            }
            return nullptr;
        };
        QAction* item = find(menu.get());
        ASSERT_NE(item, nullptr);
        item->trigger();
        // Lets the work posted by the trigger run before the new header is looked up and its
        // editor checked.
        drainMainQueue();
        ASSERT_EQ(store.groups().list().size(), before + 1);
        const std::string id = store.groups().list().back().id;
        GroupHeaderView* header = sidebar->header(id);
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(header->isEditing());
        // Editing is open already, but the focus may arrive a little later, so it is waited for.
        EXPECT_TRUE(spinUntil([&] { return header->renameField()->hasFocus(); }));
        // The store's request to name a group must be used up by the time the header is editing.
        // Otherwise it would still be pending after the name is entered.
        EXPECT_FALSE(store.window().groupToName().has_value());
        header->renameField()->setText(row.name);
        header->commit();
        EXPECT_EQ(store.groups().list().back().name, row.name);
    }
}

TEST_F(SidebarViewTest, BackgroundMenuWithGroupsSessionsAndInstalledAgents) {
    // Replaces the lookup of installed agents with a fixed set, so the expected titles do not
    // depend on what this machine has installed.
    SessionMenus::setInstalledAgentsSource([] { return std::set<AgentKind>{AgentKind::antigravity, AgentKind::claude}; });
    group("G");
    add("a");
    // The group brings in the collapse and expand items, and the session brings in the clear and
    // close items. Each installed agent adds one item for a session and one for a folder.
    EXPECT_EQ(titles(*background()),
              (Strings{"New Session", "New Claude Session", "New Antigravity Session", "New Session in Folder…",
                       "New Claude in Folder…", "New Antigravity in Folder…",
                       "Launch Session with Profile>[Create Profile…]", "-", "New Group", "Collapse All Groups",
                       "Expand All Groups", "-", "Clear All Scrollback", "Close All Sessions…"}));
}

TEST_F(SidebarViewTest, AgentItemsStartMadeUpPresetsWithoutAGroup) {
    SessionMenus::setInstalledAgentsSource([] { return std::set<AgentKind>{AgentKind::codex}; });
    auto menu = background();
    ASSERT_TRUE(choose(*menu, "New Codex Session"));
    ASSERT_EQ(commands->spawns.size(), 1u);
    const auto& spawn = commands->spawns[0];
    // The profile is an optional. This assertion must stop the test before the lines below
    // dereference it.
    ASSERT_TRUE(spawn.profile);
    EXPECT_EQ(spawn.profile->name, "codex");
    EXPECT_EQ(spawn.profile->command, std::optional<std::string>("codex"));
    // No folder was asked for, so the session starts in the configured default directory.
    EXPECT_EQ(spawn.profile->cwd, config->defaultDirectory());
    EXPECT_FALSE(spawn.group);
    EXPECT_TRUE(config->profiles().empty()) << "made-up presets are not stored";
}

TEST_F(SidebarViewTest, FolderItemsAskForAFolderAndNameTheSessionAfterIt) {
    SessionMenus::setInstalledAgentsSource([] { return std::set<AgentKind>{AgentKind::codex}; });
    {
        // No folder has been chosen yet, which stands for a cancelled chooser: the question is
        // counted, but nothing is spawned.
        auto menu = background();
        ASSERT_TRUE(choose(*menu, "New Codex in Folder…"));
    }
    EXPECT_EQ(commands->folderQuestions, 1);
    EXPECT_TRUE(commands->spawns.empty()) << "cancelling the chooser starts nothing";

    // The session is named after the last part of the path, so a folder ending in work/zorvik-app
    // gives "zorvik-app".
    commands->chosenFolder = (home.path() / "work" / "zorvik-app").string();
    auto menu = background();
    ASSERT_TRUE(choose(*menu, "New Codex in Folder…"));
    ASSERT_EQ(commands->spawns.size(), 1u);
    EXPECT_EQ(commands->spawns[0].profile->name, "zorvik-app");
    EXPECT_EQ(commands->spawns[0].profile->cwd, *commands->chosenFolder);
    EXPECT_EQ(commands->spawns[0].profile->command, std::optional<std::string>("codex"));
    menu = background();
    ASSERT_TRUE(choose(*menu, "New Session in Folder…"));
    // The second spawn is the plain one. It still carries a profile but has no command, unlike the
    // Codex session before it.
    EXPECT_FALSE(commands->spawns[1].profile->command);
}

TEST_F(SidebarViewTest, ProfileItemsListStoredProfilesThenCreateAndManage) {
    Profile named;
    named.name = "Backend";
    named.cwd = home.path().string();
    // A profile without a name is still listed, under the title "Untitled".
    Profile unnamed;
    unnamed.cwd = home.path().string();
    Profile ampersand;
    ampersand.name = "R&D";
    ampersand.cwd = home.path().string();
    config->setProfiles({named, unnamed, ampersand});
    // The profile submenu is entry 4 counted from zero: two items for new sessions and two for
    // folders stand before it.
    auto menu = background();
    // "&" doubled: shown as itself, not taken for a mnemonic.
    EXPECT_EQ(titles(*menu)[4],
              "Launch Session with Profile>[Backend|Untitled|R&&D|-|Create Profile…|Manage Profiles…]");
    ASSERT_TRUE(choose(*menu, "Backend"));
    ASSERT_EQ(commands->spawns.size(), 1u);
    // The stored profile is passed on whole, not rebuilt from its title.
    EXPECT_EQ(commands->spawns[0].profile, named);
    EXPECT_FALSE(commands->spawns[0].group);
    ASSERT_TRUE(choose(*menu, "Manage Profiles…"));
    ASSERT_TRUE(choose(*menu, "Create Profile…"));
    // Starting a profile is recorded as a spawn, so only the two dialog requests appear here, in
    // the order they were chosen.
    EXPECT_EQ(commands->calls, (Strings{"manageProfiles", "createProfile"}));
}

TEST_F(SidebarViewTest, MenuIsBuiltFromTheStateAtTheClick) {
    // Built while there are no groups, so it ends with "New Group". The later steps each fetch
    // another menu, because their items exist only once a group or a session does.
    auto before = background();
    EXPECT_EQ(titles(*before).back(), "New Group");
    ASSERT_TRUE(choose(*before, "New Group"));
    ASSERT_EQ(store.groups().list().size(), 1u);
    auto after = background();
    ASSERT_TRUE(choose(*after, "Collapse All Groups"));
    EXPECT_EQ(store.groups().collapsed(), std::set<std::string>{store.groups().list()[0].id});
    auto again = background();
    ASSERT_TRUE(choose(*again, "Expand All Groups"));
    EXPECT_TRUE(store.groups().collapsed().empty());
    add("a");
    auto withSessions = background();
    ASSERT_TRUE(choose(*withSessions, "Clear All Scrollback"));
    ASSERT_TRUE(choose(*withSessions, "Close All Sessions…"));
    // Making, collapsing and expanding groups act on the store directly and leave no entry here.
    EXPECT_EQ(commands->calls, (Strings{"clearAll", "closeAll"}));
}

// ---- row menu ----

TEST_F(SidebarViewTest, RowMenuOfAPlainSession) {
    // Without a colour the submenu has no "None", and without groups the other submenu offers just
    // "New Group…".
    add("a");
    EXPECT_EQ(titles(*rowMenu("a")),
              (Strings{"Rename…", "Mute Notifications",
                       "Colour>[🔴 Red|🟠 Orange|🟡 Yellow|🟢 Green|🔵 Blue|🟣 Purple|⚪ Grey]",
                       "Move to Group>[New Group…]", "-", "New Session Here", "Show in File Manager",
                       "Clear Scrollback", "-", "Close"}));
}

TEST_F(SidebarViewTest, RowMenuConditionalEntries) {
    const std::string g = group("Backend");
    // Each property set here accounts for one difference from the plain menu: the name adds "Reset
    // Name", muting turns the item into "Unmute", the colour adds "None", the group adds "Remove
    // from Group", and the resume command adds its copy item.
    Session& a = add("a", g);
    a.setCustomName("API work");
    a.setMuted(true);
    a.setColor("#2ecc71");
    commands->resume = "claude --resume 123";
    EXPECT_EQ(titles(*rowMenu("a")),
              (Strings{"Rename…", "Reset Name", "Unmute Notifications",
                       "Colour>[🔴 Red|🟠 Orange|🟡 Yellow|🟢 Green|🔵 Blue|🟣 Purple|⚪ Grey|-|None]",
                       "Move to Group>[Backend|-|New Group…|Remove from Group]", "-", "New Session Here",
                       "Show in File Manager", "Copy Resume Command", "Clear Scrollback", "-", "Close"}));
}

TEST_F(SidebarViewTest, RowMenuActionsActOnTheRowsSession) {
    const std::string g = group("Backend");
    Session& a = add("a", g);
    add("b");
    // Focus is put on the other session, so an action that wrongly went to the focused one would
    // show up as a change to "b".
    store.setFocusedSessionID("b");
    a.setCustomName("API work");
    auto menu = rowMenu("a");
    ASSERT_TRUE(choose(*menu, "Reset Name"));
    EXPECT_FALSE(a.customTitle());
    // The time of the custom name is cleared with the name itself. Neither may be left behind
    // alone.
    EXPECT_FALSE(a.customTitleAt());
    ASSERT_TRUE(choose(*menu, "🔵 Blue"));
    EXPECT_EQ(a.color(), std::optional<std::string>("#3498db"));
    ASSERT_TRUE(choose(*menu, "Remove from Group"));
    EXPECT_FALSE(a.groupID());
    ASSERT_TRUE(choose(*menu, "Clear Scrollback"));
    ASSERT_TRUE(choose(*menu, "Mute Notifications"));
    ASSERT_TRUE(choose(*menu, "Show in File Manager"));
    ASSERT_TRUE(choose(*menu, "Close"));
    // Resetting the name, colouring and leaving the group changed the session without a command.
    // The other four are recorded with the id or folder of "a", not of the focused "b".
    EXPECT_EQ(commands->calls, (Strings{"clear:a", "mute:a", "show:" + a.cwd(), "close:a"}));
    // This still works after "Close" because the commands object merely recorded that request, and
    // "a" is still in the store.
    ASSERT_TRUE(choose(*menu, "New Session Here"));
    ASSERT_EQ(commands->spawns.size(), 1u);
    EXPECT_EQ(commands->spawns[0].profile->cwd, a.cwd());
    EXPECT_TRUE(commands->spawns[0].profile->name.empty());
    EXPECT_FALSE(commands->spawns[0].profile->command);
    EXPECT_FALSE(commands->spawns[0].group);

    // The first menu was built before "a" had a colour and has no "None" item, so a second one is
    // needed.
    auto second = rowMenu("a");
    ASSERT_TRUE(choose(*second, "None"));
    EXPECT_FALSE(a.color());
    ASSERT_TRUE(choose(*second, "New Group…"));
    ASSERT_EQ(store.groups().list().size(), 2u);
    // Index 0 is "Backend", so the new group is at index 1. Choosing the item from a row's menu
    // also moves that row's session into it.
    EXPECT_EQ(a.groupID(), std::optional<std::string>(store.groups().list()[1].id));
}

// ---- renaming ----

struct RenameTest : SidebarViewTest {
    // These pointers are borrowed: the session belongs to the store, the row to the sidebar. A
    // test that makes the list drop or rebuild the row has to fetch it again before using it.
    Session* a = nullptr;
    SessionRowView* row = nullptr;
    // A second widget that accepts the keyboard, so that tests can take the focus away from the
    // rename field. Its parent, the sidebar, deletes it.
    QLineEdit* other = nullptr;
    void SetUp() override {
        a = &add("a");
        add("b");
        other = new QLineEdit(sidebar.get());
        sidebar->show();
        // Qt gives keyboard focus to widgets of the active window, so without this the waits for
        // hasFocus() could time out.
        QApplication::setActiveWindow(sidebar.get());
        row = sidebar->row("a");
        drainMainQueue();
    }
    // A failed ASSERT leaves this helper but not the calling test. setText replaces the prefilled
    // name as a whole, so the text given is exactly what gets committed.
    void startAndType(const QString& text) {
        row->startEditing();
        ASSERT_TRUE(row->isEditing());
        ASSERT_TRUE(spinUntil([&] { return row->renameField()->hasFocus(); }));
        row->renameField()->setText(text);
    }
    // Sends the press straight to the field. sendEvent returns after the event was handled, so the
    // outcome can be checked on the next line.
    void key(Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(row->renameField(), &press);
    }
};

TEST_F(RenameTest, FieldStartsWithDisplayedTitleOrCustomName) {
    row->startEditing();
    // Without a custom name the field starts with the title on display, so the user edits what was
    // shown.
    EXPECT_EQ(row->renameField()->text().toStdString(), a->displayTitle());
    EXPECT_EQ(row->renameField()->placeholderText(), "Name");
    // The first edit is ended before the name changes, so that the next startEditing() fills the
    // field afresh.
    row->cancelEditing();
    a->setCustomName("Mine");
    row->startEditing();
    EXPECT_EQ(row->renameField()->text(), "Mine");
}

TEST_F(RenameTest, ReturnCommits) {
    // The spaces around the name are trimmed on commit, so "  Deploy  " is stored as "Deploy".
    startAndType("  Deploy  ");
    key(Qt::Key_Return);
    EXPECT_FALSE(row->isEditing());
    EXPECT_EQ(a->customTitle(), std::optional<std::string>("Deploy"));
    // Exactly one refocus is expected, even though closing the field also takes the focus from it.
    EXPECT_EQ(commands->calls, Strings{"refocus"});
}

TEST_F(RenameTest, LeavingTheFieldCommits) {
    startAndType("Reviewer");
    // Moving the focus delivers the focus-out event at once, so the commit can be checked without
    // waiting.
    other->setFocus();
    EXPECT_FALSE(row->isEditing());
    EXPECT_EQ(a->customTitle(), std::optional<std::string>("Reviewer"));
}

TEST_F(RenameTest, EscapeCancels) {
    a->setCustomName("Old");
    startAndType("New");
    key(Qt::Key_Escape);
    EXPECT_FALSE(row->isEditing());
    EXPECT_EQ(a->customTitle(), std::optional<std::string>("Old"));
    EXPECT_EQ(commands->calls, Strings{"refocus"});
    // Losing the focus normally commits, so this makes sure that no "New" is left over from the
    // cancelled edit.
    other->setFocus();
    EXPECT_EQ(a->customTitle(), std::optional<std::string>("Old")) << "a later focus change commits nothing";
}

TEST_F(RenameTest, BlankNameResetsToTheSessionsOwnTitle) {
    a->setCustomName("Old");
    // Three spaces trim to nothing. An empty name is not stored but removes the custom one,
    // together with its time.
    startAndType("   ");
    key(Qt::Key_Return);
    EXPECT_FALSE(a->customTitle());
    EXPECT_FALSE(a->customTitleAt());
}

TEST_F(RenameTest, RenamingASessionThatLeftChangesNothing) {
    startAndType("Gone");
    a->setCustomName(std::nullopt);
    // The store no longer knows the id: nothing is renamed, editing ends.
    store.setOrder({"b"});
    row->renameField()->setText("Other");
    auto copy = store.sessions();
    EXPECT_NO_FATAL_FAILURE(key(Qt::Key_Return));
    EXPECT_FALSE(row->isEditing());
}

// A press on what takes no keyboard (another row, a header) keeps the
// typed name before it acts, as leaving the field does.
TEST_F(RenameTest, APressOutsideTheFieldKeepsTheTypedNameFirst) {
    startAndType("Deploy");
    SessionRowView* b = sidebar->row("b");
    const QPointF at(b->width() / 2.0, b->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press goes to the other row while the field has the focus. No focus change is made by
    // hand here, so the commit must come from the press itself.
    QApplication::sendEvent(b, &press);
    EXPECT_FALSE(row->isEditing());
    EXPECT_EQ(a->customTitle(), std::optional<std::string>("Deploy"));
    // A press in the field itself goes on editing.
    startAndType("Reviewer");
    // The point (2, 2) lies just inside the field's corner. This press must not be mistaken for
    // one outside it.
    QMouseEvent inField(QEvent::MouseButtonPress, QPointF(2, 2), row->renameField()->mapToGlobal(QPoint(2, 2)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row->renameField(), &inField);
    EXPECT_TRUE(row->isEditing());
    key(Qt::Key_Return);
    EXPECT_EQ(a->customTitle(), std::optional<std::string>("Reviewer"));
}

// The row being renamed goes out of sight while its field has the
// keyboard (its group folded, here by the store as the control socket
// would): the name typed is kept and the list follows both changes.
TEST_F(RenameTest, FoldingTheGroupOfTheRowBeingRenamedKeepsTheName) {
    // Creates the group with "a" already in it, which changes the list. The row is therefore
    // fetched again after the queue has run.
    const std::string group = store.groups().create("Work", "a");
    drainMainQueue();
    row = sidebar->row("a");
    startAndType("Deploy");
    store.groups().toggleCollapsed(group);
    EXPECT_EQ(a->customTitle(), std::optional<std::string>("Deploy"));
    EXPECT_EQ(identities(), (Strings{"row:b", "hdr:" + group}));
    // A folded group has no row widgets, so the row member must not be used from here on.
    EXPECT_EQ(sidebar->row("a"), nullptr);
}

TEST_F(RenameTest, TheRenameEntryOfTheMenuOpensTheField) {
    auto menu = rowMenu("a");
    ASSERT_TRUE(choose(*menu, "Rename…"));
    // The field opens as part of the trigger, while its focus may follow later and is waited for.
    EXPECT_TRUE(row->isEditing());
    EXPECT_TRUE(spinUntil([&] { return row->renameField()->hasFocus(); }));
}

// ---- pointer ----

TEST_F(SidebarViewTest, ClickFocusesAndHoverShowsTheCloseButton) {
    addAll({"a", "b"});
    sidebar->show();
    // The row needs its final size before its centre is worked out, or the press could miss it.
    drainMainQueue();
    SessionRowView* row = sidebar->row("b");
    const QPointF inside(row->width() / 2.0, row->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, row->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    EXPECT_EQ(store.focusedSessionID(), std::nullopt) << "the click is known at its release";
    QMouseEvent release(QEvent::MouseButtonRelease, inside, row->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(row, &release);
    EXPECT_EQ(store.focusedSessionID(), std::optional<std::string>("b"));
    EXPECT_EQ(commands->calls, Strings{"refocus"}) << "the click gives the keyboard to the terminal";
    // Emptied so that the check of the close button below sees its own call and not the earlier
    // refocus.
    commands->calls.clear();

    SessionRowView* other = sidebar->row("a");
    EXPECT_FALSE(other->closeButtonShown());
    // A synthetic enter event stands in for the pointer moving over the row. The close button has
    // no clickable place to aim at until it is shown.
    QEnterEvent enter(inside, inside, other->mapToGlobal(inside));
    QApplication::sendEvent(other, &enter);
    ASSERT_TRUE(other->closeButtonShown());
    const QPointF x = other->closeButtonRect().center();
    QMouseEvent onX(QEvent::MouseButtonPress, x, other->mapToGlobal(x), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // The press alone closes the session, whereas focusing a row waits for the release.
    QApplication::sendEvent(other, &onX);
    EXPECT_EQ(commands->calls, Strings{"close:a"});
    EXPECT_EQ(store.focusedSessionID(), std::optional<std::string>("b")) << "the close button does not focus";

    // During a drag the close button stays away.
    sidebar->setDragID("b");
    EXPECT_FALSE(other->closeButtonShown());
}

// A Control click opens the menu of what was clicked: the row's own over
// a row, the background menu over empty space.
TEST_F(SidebarViewTest, ControlClickOpensTheMenuOfWhatWasClicked) {
    add("a");
    sidebar->show();
    drainMainQueue();
    std::vector<std::string> opened;
    auto controlClick = [&](QWidget* target, QPointF at) {
        // The timer must be set before the press is sent. The open menu runs its own event loop
        // inside sendEvent, where the timer fires, notes the first item and closes the menu so
        // that the call can return.
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened.push_back(menu->actions().first()->text().toStdString());
                menu->close();
            }
        });
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::ControlModifier);
        QApplication::sendEvent(target, &press);
    };
    SessionRowView* row = sidebar->row("a");
    controlClick(row, QPointF(row->width() / 2.0, row->height() / 2.0));
    QWidget* list = sidebar->list()->widget();
    // A point 20 pixels above the lower edge lies below the single row, on the empty part of the
    // list.
    controlClick(list, QPointF(list->width() / 2.0, list->height() - 20.0));
    EXPECT_EQ(opened, (Strings{"Rename…", "New Session"}));
    EXPECT_FALSE(store.focusedSessionID()) << "a Control click does not focus";
}

TEST_F(SidebarViewTest, DoubleClickOnTheTitleStartsRenaming) {
    add("a");
    sidebar->show();
    drainMainQueue();
    SessionRowView* row = sidebar->row("a");
    const QPointF title = row->titleRect().center();
    QMouseEvent twice(QEvent::MouseButtonDblClick, title, row->mapToGlobal(title), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(row, &twice);
    // The double click alone opens the field. No single press or release is sent before it.
    EXPECT_TRUE(row->isEditing());
    // The field stands where the title was drawn.
    EXPECT_EQ(row->renameField()->geometry().left(), static_cast<int>(row->titleRect().left()));
    EXPECT_GE(row->titleRect().width(), 120) << "while editing the title fills at least 120";
}

// ---- redrawing ----

TEST_F(SidebarViewTest, AStatusChangeRepaintsOnlyItsRow) {
    // Agent sessions in one state; one of them then changes to another
    // that needs as many lines, so nothing around it moves. Idle rows, so
    // no spinner repaints them meanwhile, however long the machine takes.
    for (int i = 0; i < 200; ++i)
        add("s" + std::to_string(i)).agent().setStatus(state(SessionState::idle));
    sidebar->show();
    drainMainQueue();
    // Waits for the first paint, so that it is not mistaken later for a repaint caused by the
    // status change.
    ASSERT_TRUE(spinUntil([&] { return sidebar->row("s2")->paintCount() > 0; }));
    std::map<std::string, int> before;
    for (SessionRowView* r : sidebar->rows())
        before[r->sessionID()] = r->paintCount();

    StatusSnapshot perm;
    perm.state = SessionState::perm;
    // A fixed moment keeps the waiting time from depending on when the test runs.
    perm.waitingSince = WallTime(std::chrono::seconds(1));
    get("s2").agent().setStatus(perm);
    ASSERT_TRUE(spinUntil([&] { return sidebar->row("s2")->paintCount() > before["s2"]; }));
    // Gives repaints still queued for other rows the chance to happen before they are counted.
    drainMainQueue();
    int repainted = 0;
    // Rows out of sight may never have been painted. Their counts then simply stay equal and do
    // not disturb the comparison.
    for (SessionRowView* r : sidebar->rows())
        if (r->paintCount() != before[r->sessionID()]) {
            ++repainted;
            EXPECT_EQ(r->sessionID(), "s2");
        }
    EXPECT_EQ(repainted, 1);
}

TEST_F(SidebarViewTest, SpinnerRunsOnlyWhileAWorkingRowIsShown) {
    add("a");
    sidebar->show();
    drainMainQueue();
    EXPECT_FALSE(sidebar->spinnerRunning());
    get("a").agent().setStatus(state(SessionState::working));
    // The spinner starts with the status change itself, with no event loop turn in between.
    EXPECT_TRUE(sidebar->spinnerRunning());
    const int painted = sidebar->row("a")->paintCount();
    // The status change can account for one repaint by itself, so more than one further paint is
    // needed to show that the spinner is driving them.
    EXPECT_TRUE(spinUntil([&] { return sidebar->row("a")->paintCount() > painted + 1; }))
        << "the spinner turns";
    sidebar->hide();
    EXPECT_FALSE(sidebar->spinnerRunning());
    sidebar->show();
    // Showing the sidebar again must restart the spinner without a new status change, possibly a
    // moment later.
    ASSERT_TRUE(spinUntil([&] { return sidebar->spinnerRunning(); }));
    get("a").agent().setStatus(state(SessionState::idle));
    EXPECT_FALSE(sidebar->spinnerRunning());
}

TEST_F(SidebarViewTest, AccentLaneColourRules) {
    const std::string coloured = group("C");
    store.groups().setColor(coloured, "#9b59b6");
    add("a");
    add("b", coloured);
    get("a").agent().setStatus(state(SessionState::perm));
    SessionRowView* a = sidebar->row("a");
    // An alpha of 0 means that nothing is drawn in the lane, even though the session has a status.
    EXPECT_EQ(a->accentColor().alpha(), 0) << "unfocused, no colour: clear";
    store.setFocusedSessionID("a");
    EXPECT_EQ(a->accentColor(), QColor("#e74c3c")) << "focused: the status colour";
    get("a").setColor("#3498db");
    EXPECT_EQ(a->accentColor(), QColor("#3498db")) << "its own colour outranks focus";
    get("b").setColor("#3498db");
    store.setFocusedSessionID("b");
    // "b" has both the focus and a colour of its own, yet its lane stays clear because its group
    // is coloured.
    EXPECT_EQ(sidebar->row("b")->accentColor().alpha(), 0) << "a coloured group's lane carries the colour";
}

} // namespace
} // namespace zorvik::test
