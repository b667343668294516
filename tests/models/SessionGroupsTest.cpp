// The groups alone, over a list of sessions: what they change is the
// sessions' and the order's, published as the list's change, and what the
// user changes asks for one save.
#include "StorePartRig.h"
#include "models/SessionGroups.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

struct GroupsRig : StorePartRig {
    SessionGroups groups{sessions, *config};
};

TEST(SessionGroupsAlone, AUsersChangeMovesTheSessionsPublishesAndAsksForASave) {
    GroupsRig r;
    for (const char* id : {"a", "b", "c"})
        r.add(id);
    const std::string agents = r.groups.create("  Agents ", "b");
    EXPECT_EQ(r.groups.list().front().name, "Agents");
    EXPECT_EQ(r.sessions.session("b")->groupID(), agents);
    EXPECT_EQ(r.saveRequests, 1);

    r.groups.toggleCollapsed(agents);
    EXPECT_TRUE(r.groups.collapsed().count(agents));
    const int before = r.changes;
    r.groups.assign("c", agents);
    EXPECT_EQ(r.sessions.session("c")->groupID(), agents);
    EXPECT_FALSE(r.groups.collapsed().count(agents)) << "a group a session joins opens";
    EXPECT_GT(r.changes, before);
    EXPECT_EQ(r.saveRequests, 3);

    // A drag places the session and takes the target's group, unsaved.
    r.groups.dragReorder("a", "c", false);
    EXPECT_EQ(r.sessions.order(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(r.sessions.session("a")->groupID(), agents);
    EXPECT_EQ(r.saveRequests, 3);

    r.groups.remove(agents);
    for (const char* id : {"a", "b", "c"})
        EXPECT_FALSE(r.sessions.session(id)->groupID()) << id;
    EXPECT_TRUE(r.groups.list().empty());
    EXPECT_EQ(r.saveRequests, 4);
}

TEST(SessionGroupsAlone, ASessionNamingNoGroupCountsAsUngrouped) {
    GroupsRig r;
    r.add("a").setGroupID("gone");
    const std::string kept = r.groups.create("Kept", std::nullopt);
    r.add("b").setGroupID(kept);
    EXPECT_FALSE(r.groups.groupOf(*r.sessions.session("a")));
    const auto sections = r.groups.sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_FALSE(sections[0].group);
    ASSERT_EQ(sections[0].sessions.size(), 1u);
    EXPECT_EQ(sections[0].sessions[0]->id(), "a");
    EXPECT_EQ(sections[1].group->name, "Kept");
}

} // namespace
} // namespace zorvik::test
