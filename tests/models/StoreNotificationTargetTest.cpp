// Answers to notifications reach the sessions alone: the answer is typed
// into the session that still waits for permission, and focuses it; the
// activation goes to the window port.
#include "StorePartRig.h"

#include "FakeSessionTerminal.h"
#include "models/NotificationResponse.h"
#include "models/StoreNotificationTarget.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// The base classes are built before the members, so the rig's sessions and window port exist when
// the target is made over them.
struct StoreNotificationTargetTest : ::testing::Test, StorePartRig {
    StoreNotificationTarget target{sessions, window};

    // Reads what the terminal double was sent. The id must be one already added, as the session
    // pointer is dereferenced unchecked.
    std::string typed(const std::string& id) { return terminalOf(*sessions.session(id)).typed; }
};

TEST_F(StoreNotificationTargetTest, AnAnswerIsTypedIntoTheWaitingSessionOnly) {
    for (const char* id : {"waiting", "working", "other"})
        add(id);
    StatusSnapshot perm;
    perm.state = SessionState::perm;
    sessions.session("waiting")->agent().setStatus(perm);
    StatusSnapshot busy;
    busy.state = SessionState::working;
    sessions.session("working")->agent().setStatus(busy);
    sessions.focus("other");

    // Focus starts on "other", so its move to "working" shows that an answer focuses its session
    // even when nothing may be typed there.
    respondToNotification(target, "working", "APPROVE");
    EXPECT_EQ(typed("working"), "") << "not waiting for permission";
    EXPECT_EQ(sessions.focusedSessionID(), "working");

    // For the session in the perm state, DENY arrives as a single escape byte, and focus follows.
    respondToNotification(target, "waiting", "DENY");
    EXPECT_EQ(typed("waiting"), "\x1b");
    EXPECT_EQ(sessions.focusedSessionID(), "waiting");
    EXPECT_EQ(typed("other"), "");

    // The focus expected here is the one the DENY left behind: an unknown id neither clears nor
    // moves it.
    respondToNotification(target, "gone", "APPROVE");
    EXPECT_EQ(sessions.focusedSessionID(), "waiting") << "an id the sessions do not hold changes nothing";
    EXPECT_FALSE(target.hasSession("gone"));
    EXPECT_TRUE(target.hasSession("other"));
}

TEST_F(StoreNotificationTargetTest, TheActivationGoesToTheWindowWithItsToken) {
    std::vector<std::string> tokens;
    window.onActivate = [&](const std::string& token) { tokens.push_back(token); };
    target.activateApplication("token-1");
    EXPECT_EQ(tokens, std::vector<std::string>{"token-1"});
}

} // namespace
} // namespace zorvik::test
