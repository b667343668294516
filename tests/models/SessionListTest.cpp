// The window's list of sessions alone: taking a session out leaves nothing
// of it behind in the user's order, and stops relaying its changes.
#include "StorePartRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::test {
namespace {

std::vector<std::string> idsOf(const std::vector<Session*>& sessions) {
    std::vector<std::string> ids;
    for (const Session* s : sessions)
        ids.push_back(s->id());
    return ids;
}

TEST(SessionListAlone, RemovingASessionTakesItsIdOutOfTheOrder) {
    StorePartRig r;
    r.add("a");
    r.add("b");
    r.add("c");
    // The order may name ids without a session; those stay.
    r.sessions.setOrder({"c", "ghost", "a", "b", "a"});
    const std::shared_ptr<Session> removed = r.sessions.sessions().front();
    ASSERT_EQ(removed->id(), "a");

    const int changesBefore = r.changes;
    EXPECT_TRUE(r.sessions.remove("a"));
    EXPECT_EQ(r.sessions.order(), (std::vector<std::string>{"c", "ghost", "b"}));
    EXPECT_EQ(r.sessions.session("a"), nullptr);
    EXPECT_EQ(idsOf(r.sessions.displaySessions()), (std::vector<std::string>{"c", "b"}));
    EXPECT_GT(r.changes, changesBefore); // the views learn of the new order

    // Its changes are no longer the list's.
    const int changesAfter = r.changes;
    removed->setMuted(!removed->muted());
    EXPECT_EQ(r.changes, changesAfter);

    // An id the list does not hold changes nothing, not even a ghost in the
    // order.
    EXPECT_FALSE(r.sessions.remove("ghost"));
    EXPECT_EQ(r.sessions.order(), (std::vector<std::string>{"c", "ghost", "b"}));
    EXPECT_EQ(r.changes, changesAfter);
}

} // namespace
} // namespace zorvik::test
