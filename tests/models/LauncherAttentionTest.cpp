#include "models/LauncherAttention.h"

#include <gtest/gtest.h>

using namespace zorvik;

namespace {

AttentionCandidate waitingForDecision(const std::string& id) { return {id, true, true, false}; }
AttentionCandidate yourTurn(const std::string& id) { return {id, true, false, false}; }
AttentionCandidate busy(const std::string& id) { return {id, false, false, false}; }

TEST(LauncherAttention, BadgeCountsWaitingSessionsNotFocusedNorMuted) {
    AttentionCandidate muted = waitingForDecision("c");
    muted.muted = true;
    EXPECT_EQ(badgeCount({waitingForDecision("a"), yourTurn("b"), muted, busy("d")}, std::string("a")), 1);
    EXPECT_EQ(badgeCount({waitingForDecision("a"), yourTurn("b"), muted, busy("d")}, std::nullopt), 2);
    EXPECT_EQ(badgeCount({busy("a"), busy("b")}, std::nullopt), 0);
    EXPECT_EQ(badgeCount({}, std::nullopt), 0);
}

TEST(LauncherAttention, AsksOncePerEpisodeOfWaitingForADecision) {
    AttentionRequests requests;
    // Reaching a permission prompt asks once; staying there does not.
    EXPECT_TRUE(requests.update({waitingForDecision("a")}, std::nullopt, true));
    EXPECT_FALSE(requests.update({waitingForDecision("a")}, std::nullopt, true));
    // Your turn never asks.
    EXPECT_FALSE(requests.update({waitingForDecision("a"), yourTurn("b")}, std::nullopt, true));
    // Focusing ends the episode; moving the focus away while it still waits
    // asks again.
    EXPECT_FALSE(requests.update({waitingForDecision("a")}, std::string("a"), true));
    EXPECT_TRUE(requests.update({waitingForDecision("a")}, std::string("b"), true));
    // Muted sessions never ask.
    AttentionCandidate muted = waitingForDecision("m");
    muted.muted = true;
    EXPECT_FALSE(requests.update({muted}, std::nullopt, true));
    // A closed session leaves nothing behind.
    EXPECT_FALSE(requests.update({}, std::nullopt, true));
    EXPECT_TRUE(requests.bounced.empty());
}

TEST(LauncherAttention, SwitchedOffStillRecordsTheEpisode) {
    AttentionRequests requests;
    EXPECT_FALSE(requests.update({waitingForDecision("a")}, std::nullopt, false));
    // Switching it on during the same wait does not ask for it.
    EXPECT_FALSE(requests.update({waitingForDecision("a")}, std::nullopt, true));
    EXPECT_FALSE(requests.update({busy("a")}, std::nullopt, true));
    EXPECT_TRUE(requests.update({waitingForDecision("a")}, std::nullopt, true));
}

} // namespace
