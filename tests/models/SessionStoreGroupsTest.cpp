/*
 * Drives a store's session groups through create, rename, colour, remove, assign, collapse and the
 * two drag calls, and checks the groups, the order of the sessions and whether a save of the state
 * file is pending. Each test works on a fresh StoreFixture. settle() carries out a pending save,
 * so a test calls it before a step whose own saving it wants to judge. The drag calls change order
 * and membership without asking for a save, while the edits that do take effect ask for one.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::Ids;
using zorvik::test::StoreFixture;

namespace {
// Looks a group up by its id, not by its name, and gives nullptr for an unknown one. Use the
// result at once: creating or removing a group may move the list's elements.
const SessionGroup* groupNamed(const SessionStore& store, const std::string& id) {
    for (const auto& g : store.groups().list())
        if (g.id == id)
            return &g;
    return nullptr;
}
} // namespace

TEST(SessionStoreGroups, CreatedGroupsAreNamedAndNumbered) {
    StoreFixture f;
    f.add("A");
    const std::string first = f.store.groups().create(std::nullopt, std::nullopt);
    EXPECT_EQ(groupNamed(f.store, first)->name, "Group 1");
    EXPECT_TRUE(Uuid::parse(first));
    EXPECT_EQ(first, Uuid::parse(first)->toString()); // upper case
    EXPECT_TRUE(f.parts.stateFile().savePending());
    f.settle();
    EXPECT_FALSE(f.parts.stateFile().savePending());

    const std::string second = f.store.groups().create("  \tBackend  ", "A");
    EXPECT_EQ(groupNamed(f.store, second)->name, "Backend");
    EXPECT_EQ(f.get("A").groupID(), second);
    // A name that is blank after trimming counts as none. Two groups exist already, so the new one
    // is the third and is called "Group 3".
    const std::string blank = f.store.groups().create("   ", "missing"); // a missing member is ignored
    EXPECT_EQ(groupNamed(f.store, blank)->name, "Group 3");
    EXPECT_EQ(f.store.groups().create("line\n", std::nullopt).empty(), false);
    EXPECT_EQ(f.store.groups().list().back().name, "line"); // a line break is a control: not kept

    // Numbering counts the groups that exist, so names may repeat.
    f.store.groups().remove(first);
    f.store.groups().remove(blank);
    f.store.groups().remove(f.store.groups().list().back().id);
    // Of the four groups only "Backend" is left, so the next number is 1 + 1 = 2, although "Group
    // 3" had been given out before.
    EXPECT_EQ(groupNamed(f.store, f.store.groups().create(std::nullopt, std::nullopt))->name, "Group 2");
    EXPECT_EQ(f.store.groups().list().back().colorHex, std::nullopt);
}

TEST(SessionStoreGroups, ColourAndRename) {
    StoreFixture f;
    const std::string g = f.group("G");
    f.settle();
    f.store.groups().setColor(g, "#00ff00");
    EXPECT_EQ(f.store.groups().list()[0].colorHex, "#00ff00");
    EXPECT_TRUE(f.parts.stateFile().savePending());
    f.settle();
    f.store.groups().setColor(g, std::nullopt);
    EXPECT_EQ(f.store.groups().list()[0].colorHex, std::nullopt);
    // The colour changes have left a save pending; it is cleared here so that the check below
    // speaks only of the three calls that should do nothing.
    f.settle();

    f.store.groups().setColor("nope", "#123456");
    f.store.groups().rename("nope", "X");
    f.store.groups().rename(g, "  \t ");
    EXPECT_FALSE(f.parts.stateFile().savePending()); // unknown ids and blank names change and save nothing
    EXPECT_EQ(f.store.groups().list()[0].name, "G");
    f.store.groups().rename(g, "  Renamed ");
    EXPECT_EQ(f.store.groups().list()[0].name, "Renamed");
    EXPECT_TRUE(f.parts.stateFile().savePending());
}

TEST(SessionStoreGroups, DeletingAGroupUngroupsItsMembersInPlace) {
    StoreFixture f;
    const std::string g = f.group("G"), other = f.group("Other");
    f.add("A");
    f.add("B", g);
    f.add("C", g);
    f.add("D", other);
    f.add("E");
    // Collapsed before it is removed, so that the test also sees the group's collapsed mark go
    // with it.
    f.store.groups().toggleCollapsed(g);
    f.settle();
    f.store.groups().remove(g);
    EXPECT_EQ(f.get("B").groupID(), std::nullopt);
    EXPECT_EQ(f.get("C").groupID(), std::nullopt);
    EXPECT_EQ(f.get("D").groupID(), other);
    EXPECT_EQ(f.store.order(), (Ids{"A", "B", "C", "D", "E"}));
    // The stored order is unchanged, yet E is shown before D, because the ungrouped section comes
    // first and gathers its members from the whole order.
    EXPECT_EQ(f.sections(), (Ids{"-: A B C E", "Other: D"}));
    EXPECT_TRUE(f.store.groups().collapsed().empty());
    EXPECT_TRUE(f.parts.stateFile().savePending());
    f.settle();
    f.store.groups().remove("unknown"); // still saves
    EXPECT_TRUE(f.parts.stateFile().savePending());
}

TEST(SessionStoreGroups, AssignExpandsTheTargetAndSkipsNoChanges) {
    StoreFixture f;
    const std::string g = f.group("G"), h = f.group("H");
    f.add("A");
    f.store.groups().toggleCollapsed(g);
    f.store.groups().toggleCollapsed(h);
    f.settle();
    int notices = 0;
    QObject::connect(&f.store, &SessionStore::changed, [&] { ++notices; });

    f.store.groups().assign("A", g);
    EXPECT_EQ(f.get("A").groupID(), g);
    EXPECT_EQ(f.store.groups().collapsed(), std::set<std::string>{h});
    EXPECT_TRUE(f.parts.stateFile().savePending());
    f.settle();

    notices = 0;
    // An assignment that changes nothing must neither notify nor save, and one for a missing
    // session must not expand its target: h is still collapsed further down.
    f.store.groups().assign("A", g); // already there
    f.store.groups().assign("missing", h);
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(f.parts.stateFile().savePending());

    f.store.groups().assign("A", std::nullopt);
    EXPECT_EQ(f.get("A").groupID(), std::nullopt);
    EXPECT_EQ(f.store.groups().collapsed(), std::set<std::string>{h}); // ungrouping expands nothing
    EXPECT_GT(notices, 0);
}

TEST(SessionStoreGroups, ToggleCollapsedFlipsAndSaves) {
    StoreFixture f;
    f.store.groups().toggleCollapsed("X"); // not checked against the groups
    EXPECT_EQ(f.store.groups().collapsed(), std::set<std::string>{"X"});
    EXPECT_TRUE(f.parts.stateFile().savePending());
    f.store.groups().toggleCollapsed("X");
    EXPECT_TRUE(f.store.groups().collapsed().empty());
}

TEST(SessionStoreGroups, DragReorderTable) {
    struct Case {
        const char* moving;
        const char* target;
        bool before;
        Ids order;
    } cases[] = {
        {"A", "C", true, {"B", "A", "C", "D"}},
        {"A", "C", false, {"B", "C", "A", "D"}},
        {"D", "A", true, {"D", "A", "B", "C"}},
        {"A", "D", false, {"B", "C", "D", "A"}}, // after the last: last
        {"A", "A", true, {"A", "B", "C", "D"}},  // onto itself: nothing
        {"A", "gone", true, {"A", "B", "C", "D"}},
        {"gone", "A", true, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        StoreFixture f;
        f.addAll({"A", "B", "C", "D"});
        // Starts from an empty stored order, so the sessions show in the order they were added.
        // The result is read from displaySessions(), which also holds for the rows where nothing
        // is moved.
        f.store.setOrder({});
        f.store.groups().dragReorder(c.moving, c.target, c.before);
        EXPECT_EQ(StoreFixture::ids(f.store.displaySessions()), c.order) << c.moving << "->" << c.target;
        EXPECT_FALSE(f.parts.stateFile().savePending()); // the drag's end saves, not each step
    }
}

TEST(SessionStoreGroups, DroppingNearASessionTakesItsGroup) {
    StoreFixture f;
    const std::string g = f.group("G");
    f.add("A");
    f.add("B", g);
    f.add("C");
    f.store.groups().toggleCollapsed(g);
    f.settle();
    // A lands after B and joins B's group. Unlike assign(), this leaves the group collapsed.
    f.store.groups().dragReorder("A", "B", false);
    EXPECT_EQ(f.get("A").groupID(), g);
    EXPECT_EQ(f.store.order(), (Ids{"B", "A", "C"}));
    EXPECT_EQ(f.store.groups().collapsed(), std::set<std::string>{g}); // untouched
    f.store.groups().dragReorder("A", "C", true);
    EXPECT_EQ(f.get("A").groupID(), std::nullopt);
    EXPECT_EQ(f.sections(), (Ids{"-: A C", "G: B"}));
    EXPECT_FALSE(f.parts.stateFile().savePending());
}

TEST(SessionStoreGroups, DragWritesMissingSessionsIntoTheOrder) {
    StoreFixture f;
    f.addAll({"A", "B", "C"});
    f.store.setOrder({"C"});
    // With only C in the stored order, the sessions show as C, A, B. Moving B before C gives B, C,
    // A, and all three are now written down.
    f.store.groups().dragReorder("B", "C", true);
    EXPECT_EQ(f.store.order(), (Ids{"B", "C", "A"}));
}

TEST(SessionStoreGroups, DragMoveGoesToTheTopOfTheGroup) {
    StoreFixture f;
    const std::string g = f.group("G"), empty = f.group("Empty");
    f.add("A");
    f.add("B", g);
    f.add("C");
    f.add("D", g);
    f.store.groups().toggleCollapsed(g);
    f.store.groups().toggleCollapsed(empty);
    f.settle();

    // The first member of G in the order is B, so C goes just before it: A, B, C, D becomes A, C,
    // B, D.
    f.store.groups().dragMove("C", g);
    EXPECT_EQ(f.store.order(), (Ids{"A", "C", "B", "D"}));
    EXPECT_EQ(f.get("C").groupID(), g);
    EXPECT_EQ(f.store.groups().collapsed(), std::set<std::string>{empty});

    f.store.groups().toggleCollapsed(g);
    f.settle();
    // C now leads G, so B moves in front of it and the order is A, B, C, D again.
    f.store.groups().dragMove("B", g); // already a member: still expands
    EXPECT_EQ(f.store.order(), (Ids{"A", "B", "C", "D"}));
    EXPECT_EQ(f.store.groups().collapsed(), std::set<std::string>{empty});

    f.store.groups().dragMove("A", empty); // no members: the end of the order
    EXPECT_EQ(f.store.order(), (Ids{"B", "C", "D", "A"}));
    EXPECT_EQ(f.sections(), (Ids{"G: B C D", "Empty: A"}));
    EXPECT_TRUE(f.store.groups().collapsed().empty());

    f.store.groups().dragMove("D", std::nullopt); // no ungrouped session left: the end
    EXPECT_EQ(f.store.order(), (Ids{"B", "C", "A", "D"}));
    f.store.groups().dragMove("C", std::nullopt); // to the top of the ungrouped: just before D
    EXPECT_EQ(f.store.order(), (Ids{"B", "A", "C", "D"}));
    EXPECT_EQ(f.sections(), (Ids{"-: C D", "G: B", "Empty: A"}));
    f.store.groups().dragMove("missing", g);
    EXPECT_EQ(f.store.order(), (Ids{"B", "A", "C", "D"}));
    EXPECT_FALSE(f.parts.stateFile().savePending()); // a cancelled drag leaves the order unsaved
}
