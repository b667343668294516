// Answers to notifications reach the store's sessions: the answer is typed
// into the session that still waits for permission, and focuses it.
#include "StoreTestSupport.h"

#include "FakeSessionTerminal.h"
#include "models/NotificationResponse.h"
#include "models/StoreNotificationTarget.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

struct StoreNotificationTargetTest : ::testing::Test, StoreFixture {
    StoreNotificationTarget target{store};

    std::string typed(const std::string& id) { return static_cast<FakeSessionTerminal&>(get(id).terminal()).typed; }
};

TEST_F(StoreNotificationTargetTest, AnAnswerIsTypedIntoTheWaitingSessionOnly) {
    addAll({"waiting", "working", "other"});
    StatusSnapshot perm;
    perm.state = SessionState::perm;
    get("waiting").agent().setStatus(perm);
    StatusSnapshot busy;
    busy.state = SessionState::working;
    get("working").agent().setStatus(busy);
    store.focus("other");

    respondToNotification(target, "working", "APPROVE");
    EXPECT_EQ(typed("working"), "") << "not waiting for permission";
    EXPECT_EQ(store.focusedSessionID(), "working");

    respondToNotification(target, "waiting", "DENY");
    EXPECT_EQ(typed("waiting"), "\x1b");
    EXPECT_EQ(store.focusedSessionID(), "waiting");
    EXPECT_EQ(typed("other"), "");

    respondToNotification(target, "gone", "APPROVE");
    EXPECT_EQ(store.focusedSessionID(), "waiting") << "an id the store does not hold changes nothing";
    EXPECT_FALSE(target.hasSession("gone"));
    EXPECT_TRUE(target.hasSession("other"));
}

} // namespace
} // namespace zorvik::test
