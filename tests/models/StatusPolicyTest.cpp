// The status policy alone, over a list of sessions, a clock moved by hand,
// and recording window and notification ports: what it posts, withdraws
// and counts, and what it asks of the store by its notices.
#include "EventLoop.h"
#include "StorePartRig.h"
#include "models/StatusPolicy.h"
#include "telemetry/TelemetryEvent.h"

#include <gtest/gtest.h>


namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

// Feeds status maps, exit lists and clock steps to one StatusPolicy and checks what comes out at
// its edges. Notifications, withdrawals and badge counts land in the recorders of the underlying
// rig, while the policy's two signals are gathered in closeRequests and applied. Snapshots are
// stamped from the same hand-moved clock the policy reads, so silence and probe limits are
// measured in steps the test chooses. An exit takes two calls and a clock step: it is noted, then
// considered, and its probe runs only when the clock is advanced.
struct PolicyRig : StorePartRig {
    // The shell's foreground as the probe reads it: off-main work runs on
    // the test thread inside the clock's advance().
    std::function<std::optional<std::string>(pid_t)> foreground = [](pid_t) { return std::string("bash"); };
    std::vector<std::string> closeRequests;
    int applied = 0;
    // The probe is handed over as a lambda that looks up foreground at each call, so a test can
    // replace foreground after the policy is built.
    StatusPolicy policy{sessions, *config, window, notifications, clock,
                        [this](pid_t pid) { return foreground(pid); }, usage};

    PolicyRig() {
        // No receiver object is given, so the connections last as long as the policy. Declared
        // last, it is destroyed before the members these lambdas write to.
        QObject::connect(&policy, &StatusPolicy::closeRequested,
                         [this](const std::string& id) { closeRequests.push_back(id); });
        QObject::connect(&policy, &StatusPolicy::statusApplied, [this] { ++applied; });
    }

    StatusSnapshot status(SessionState state) const {
        StatusSnapshot s;
        s.state = state;
        s.writtenAt = clock.now();
        return s;
    }
};

TEST(StatusPolicyAlone, AWaitNotifiesOnceIsWithdrawnWhenItEndsAndTheBadgeFollows) {
    PolicyRig r;
    r.add("a");
    r.add("b");
    r.policy.applyStatus({{"a", r.status(SessionState::perm)}, {"b", r.status(SessionState::working)}});
    ASSERT_EQ(r.posted.size(), 1u);
    EXPECT_EQ(r.posted[0].sessionID, "a");
    EXPECT_EQ(r.badges.back(), 1);
    EXPECT_EQ(r.applied, 1) << "the summaries follow each reading";

    // The second perm reading carries a later writtenAt, so a newer stamp alone must not count as
    // a new wait.
    r.clock.advance(1s);
    r.policy.applyStatus({{"a", r.status(SessionState::perm)}, {"b", r.status(SessionState::working)}});
    EXPECT_EQ(r.posted.size(), 1u) << "the same wait notifies once";

    // "b" is left out of this reading and stops counting as working: the count below is 1, from
    // "a" alone, not 2.
    r.policy.applyStatus({{"a", r.status(SessionState::working)}});
    EXPECT_EQ(r.withdrawn, std::vector<std::string>{r.posted[0].identifier});
    EXPECT_EQ(r.badges.back(), 0);
    EXPECT_EQ(r.policy.workingCount(), 1);
}

TEST(StatusPolicyAlone, AFocusedSessionsWaitCountsAsSeen) {
    PolicyRig r;
    r.add("a");
    r.add("b");
    r.sessions.focus("b");
    r.policy.applyStatus({{"a", r.status(SessionState::ask)}});
    ASSERT_EQ(r.posted.size(), 1u);
    r.sessions.focus("a");
    EXPECT_TRUE(r.policy.notifiedNeedsYou().notified.count("a"));
    // The empty reading ends the first wait. Without it the next ask would be the same wait, and
    // the unchanged count would only show that a wait notifies once.
    r.policy.applyStatus({});
    r.policy.applyStatus({{"a", r.status(SessionState::ask)}});
    EXPECT_EQ(r.posted.size(), 1u) << "a wait that began in front of the user is not notified";
}

TEST(StatusPolicyAlone, SilenceWhileWorkingIsStuckByTheClock) {
    PolicyRig r;
    r.config->setNotifyOnStuck(true);
    Session& a = r.add("a");
    r.terminalOf(a).outputAt = r.clock.now();
    r.policy.applyStatus({{"a", r.status(SessionState::working)}});
    // Lands exactly on the threshold, which is not yet stuck; the extra second further down
    // crosses it.
    r.clock.advance(std::chrono::seconds(static_cast<int>(r.config->stuckThresholdSeconds())));
    r.policy.computeStuck();
    EXPECT_FALSE(a.agent().stuck()) << "silent for the threshold, not beyond it";
    r.clock.advance(1s);
    r.policy.computeStuck();
    EXPECT_TRUE(a.agent().stuck());
    ASSERT_EQ(r.posted.size(), 1u);
    EXPECT_EQ(r.posted[0].identifier, std::string(NotificationIDs::stalledPrefix) + "a");

    r.terminalOf(a).outputAt = r.clock.now();
    r.policy.computeStuck();
    EXPECT_FALSE(a.agent().stuck());
    EXPECT_EQ(r.withdrawn, std::vector<std::string>{r.posted[0].identifier});
}

TEST(StatusPolicyAlone, AConfirmedAgentExitAsksForTheClose) {
    PolicyRig r;
    r.config->setCloseSessionOnClaudeExit(true);
    r.add("a");
    // Two exits for one session in one batch must still give a single close request.
    r.policy.noteClaudeExits({{"a", "prompt_input_exit", r.clock.now()}, {"a", "other", r.clock.now()}});
    r.policy.considerClaudeExits();
    EXPECT_TRUE(r.policy.claudeExitProbing().count("a"));
    // A step of zero passes no time but runs the work already due, here the probe, which answers
    // "bash".
    r.clock.advance(0ms);
    EXPECT_TRUE(r.policy.claudeExitProbing().empty());
    EXPECT_EQ(r.closeRequests, std::vector<std::string>{"a"});
    EXPECT_TRUE(r.sessions.session("a")->agent().record().claudeExitedAt());
}

TEST(StatusPolicyAlone, AProbeThatHangsEndsAtItsTimeLimitAsNotConfirmed) {
    PolicyRig r;
    r.config->setCloseSessionOnClaudeExit(true);
    r.add("a");
    int probes = 0;
    r.foreground = [&probes](pid_t) {
        ++probes;
        return std::optional<std::string>();
    };
    r.clock.holdWork(true); // the probe hangs
    r.policy.noteClaudeExits({{"a", "prompt_input_exit", r.clock.now()}});
    r.policy.considerClaudeExits();
    EXPECT_TRUE(r.policy.claudeExitProbing().count("a"));
    // One millisecond short of the limit the probe still counts as running; the next millisecond
    // reaches the limit and ends it.
    r.clock.advance(StatusPolicy::probeTimeLimit - 1ms);
    EXPECT_TRUE(r.policy.claudeExitProbing().count("a"));
    r.clock.advance(1ms);
    EXPECT_TRUE(r.policy.claudeExitProbing().empty());
    // The probe ends at last, saying the agent is gone: too late to count.
    r.clock.holdWork(false);
    r.clock.advance(0ms);
    // Shows that the late answer really was produced, so the empty closeRequests below means it
    // was ignored, not that no probe ran.
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(r.closeRequests.empty());
    EXPECT_FALSE(r.sessions.session("a")->agent().record().claudeExitedAt());
}

} // namespace
} // namespace zorvik::test
