// Walking the sessions alone: over the sessions and their groups, with the
// usage events recorded.
#include "SessionPartsRig.h"
#include "models/SessionWalk.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvik::test {
namespace {

// Adds a walk over the base rig's own sessions and groups. Bases are built before members, so both
// exist when the walk is constructed.
struct WalkRig : SessionPartsRig {
    SessionWalk walk{sessions, groups, recorder()};

    // Where each of `steps` walks lands, from the focus.
    template <class Step>
    std::vector<std::string> visits(int steps, Step step) {
        std::vector<std::string> out;
        for (int i = 0; i < steps; ++i) {
            step();
            // No focus is recorded as an empty string, so the result has one entry for each step
            // and tests may index it.
            out.push_back(sessions.focusedSessionID().value_or(""));
        }
        return out;
    }
};

TEST(SessionWalkAlone, SessionsStepRoundTheSidebarSkippingCollapsedGroups) {
    WalkRig r;
    for (const char* id : {"a", "b", "c"})
        r.add(id);
    const std::string folded = r.groups.create(std::string("Folded"), std::string("b"));
    r.groups.setCollapsed({folded});
    r.sessions.focus("a");
    // With b folded away only a and c remain as stops, so from a both directions give c, then a.
    EXPECT_EQ(r.visits(2, [&] { r.walk.walkSessions(1); }), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(r.visits(2, [&] { r.walk.walkSessions(-1); }), (std::vector<std::string>{"c", "a"}));
    // Two walks of two steps each, one event per step.
    EXPECT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events.front(), TelemetryEvent{TelemetryEvent::FeatureUsed{Feature::sessionWalked}});
    r.walk.walkSessions(0);
    EXPECT_EQ(r.events.size(), 4u) << "no step, no walk";
}

TEST(SessionWalkAlone, GroupsStepToTheirFirstSessionVisitingEachOnce) {
    WalkRig r;
    for (const char* id : {"a", "b", "c"})
        r.add(id);
    r.groups.create(std::string("One"), std::string("a"));
    r.groups.create(std::string("Two"), std::string("b"));
    r.sessions.focus("a");
    // c is in neither created group, yet it must be a stop too. The set leaves the order of b and
    // c open, while the last landing is pinned to a, where the walk began.
    const auto seen = r.visits(3, [&] { r.walk.walkGroups(1); });
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(seen.back(), "a") << "round the end";
    EXPECT_EQ(r.events.back(), TelemetryEvent{TelemetryEvent::FeatureUsed{Feature::groupWalked}});
}

TEST(SessionWalkAlone, TheNextWaitingSessionComesRoundAndIdleOnesAreSkipped) {
    WalkRig r;
    for (const char* id : {"x", "idle", "y"})
        r.add(id);
    StatusSnapshot waiting;
    // Only x and y get this status; the session called idle keeps the state it was added with.
    waiting.state = SessionState::perm;
    waiting.writtenAt = r.clock.now();
    r.sessions.session("x")->agent().setStatus(waiting);
    r.sessions.session("y")->agent().setStatus(waiting);
    r.sessions.focus("idle");
    const auto seen = r.visits(3, [&] { r.walk.focusNextWaiting(); });
    // Which waiting session comes first is left open. With just two of them, the third step must
    // land where the first did, and idle, though focused at the start, must not appear again.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.begin() + 2), (std::set<std::string>{"x", "y"}));
    EXPECT_EQ(seen[2], seen[0]);
}

} // namespace
} // namespace zorvik::test
