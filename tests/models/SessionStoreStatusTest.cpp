#include "StoreLifecycleSupport.h"
#include "../status/FakeAgentIntegration.h"
#include "models/ForegroundCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

WallTime at(double seconds) { return WallTimes::fromSeconds(seconds); }

StatusSnapshot record(SessionState state, WallTime writtenAt) {
    StatusSnapshot s;
    s.state = state;
    s.writtenAt = writtenAt;
    return s;
}
StatusSnapshot record(SessionState state, double writtenAt) { return record(state, at(writtenAt)); }

struct StatusApplicationTest : LifecycleFixture, ::testing::Test {
    Session* s = nullptr;
    void SetUp() override {
        build();
        s = store->lifecycle().spawn();
    }
    void apply(const StatusSnapshot& snapshot) { onStatus({{s->id(), snapshot}}); }
};

TEST_F(StatusApplicationTest, TheWatcherIsStartedAndFeedsTheStore) {
    EXPECT_EQ(storeAgents->feedStarts, 1);
    store->housekeeping().startWatching();
    EXPECT_EQ(storeAgents->feedStarts, 1) << "one watcher";
    store->housekeeping().tick();
    EXPECT_EQ(storeAgents->feedPolls, 1);
}

TEST_F(StatusApplicationTest, AStalePromptTurnsToWorking) {
    s->agent().record().setPromptAnsweredAt(at(1000));
    apply(record(SessionState::perm, 999));
    EXPECT_EQ(s->agent().status().state, SessionState::working);
    EXPECT_FALSE(s->agent().status().waitingSince.has_value());
    apply(record(SessionState::perm, 1001));
    EXPECT_EQ(s->agent().status().state, SessionState::perm);
}

TEST_F(StatusApplicationTest, AStalePromptAfterADismissedClaudeDialogIsTheUsersTurn) {
    StatusSnapshot prompt = record(SessionState::perm, 999);
    prompt.agent = AgentKind::claude;
    apply(prompt);
    s->terminal().sendAsTyped("\x1b");
    ASSERT_EQ(s->agent().status().state, SessionState::idle);
    // The watcher goes on reporting the prompt record, the newest there is.
    prompt.writtenAt = s->agent().record().promptAnsweredAt() - 1s;
    apply(prompt);
    EXPECT_EQ(s->agent().status().state, SessionState::idle);
    EXPECT_EQ(s->agent().status().statusTitle(), "Your turn");
    prompt.writtenAt = s->agent().record().promptAnsweredAt() + 1s;
    apply(prompt);
    EXPECT_EQ(s->agent().status().state, SessionState::perm);
}

TEST_F(StatusApplicationTest, WaitingSinceCarriesWithinOneKindOfWait) {
    struct Step {
        StatusSnapshot snapshot;
        std::optional<WallTime> since;
    };
    StatusSnapshot error = record(SessionState::working, 40);
    error.issue = ClaudeIssue::apiError;
    error.issueAt = at(35);
    StatusSnapshot watcherSays = record(SessionState::idle, 60);
    watcherSays.waitingSince = at(1);
    const std::vector<Step> steps = {
        {record(SessionState::perm, 10), at(10)}, // starts waiting
        {record(SessionState::ask, 20), at(10)},  // another prompt: carries
        {record(SessionState::idle, 30), at(30)}, // another kind: new
        {error, at(35)},                          // a problem: its own time
        {record(SessionState::working, 50), std::nullopt},
        {watcherSays, at(60)},                    // the store decides, not the watcher
        {record(SessionState::idle, 70), at(60)},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        apply(steps[i].snapshot);
        EXPECT_EQ(s->agent().status().waitingSince, steps[i].since) << "step " << i;
    }
    onStatus({}); // missing from the map: no status at all
    EXPECT_EQ(s->agent().status(), StatusSnapshot{});
}

TEST_F(StatusApplicationTest, ANewTurnClearsTheSummary) {
    apply(record(SessionState::perm, 1));
    s->agent().setAiSummary("Reading files");
    apply(record(SessionState::working, 2));
    EXPECT_EQ(s->agent().aiSummary(), "Reading files") << "an answered prompt is the same turn";
    apply(record(SessionState::idle, 3));
    apply(record(SessionState::working, 4));
    EXPECT_FALSE(s->agent().aiSummary().has_value());
}

TEST_F(StatusApplicationTest, AnUnchangedBatchPublishesNothing) {
    apply(record(SessionState::working, 1));
    int changes = 0;
    QObject::connect(s, &Session::changed, [&] { ++changes; });
    apply(record(SessionState::working, 1));
    EXPECT_EQ(changes, 0);
}

TEST_F(StatusApplicationTest, ReportedDirectoryOnlyWhenTrusted) {
    std::filesystem::create_directories(home.path() / "proj");
    const std::string before = s->cwd();
    for (std::string bad : {"relative/dir", "file://elsewhere.example/tmp", "/no/such/dir"}) {
        StatusSnapshot st = record(SessionState::working, 1);
        st.cwd = bad;
        apply(st);
        EXPECT_EQ(s->cwd(), before) << bad;
    }
    StatusSnapshot st = record(SessionState::working, 1);
    st.cwd = (home.path() / "proj").string();
    apply(st);
    EXPECT_EQ(s->cwd(), (home.path() / "proj").string());
}

TEST_F(StatusApplicationTest, OneNotificationPerWaitAndTheBadge) {
    appActive = false;
    Session* other = store->lifecycle().spawn(); // now focused
    onStatus({{s->id(), record(SessionState::perm, 1)}, {other->id(), record(SessionState::perm, 1)}});
    onStatus({{s->id(), record(SessionState::perm, 2)}, {other->id(), record(SessionState::perm, 2)}});
    ASSERT_EQ(posted.size(), 2u) << "the focused one too, while the window is in the background";
    EXPECT_EQ(posted[0].identifier, "zorvik-" + s->id());
    EXPECT_EQ(badges.back(), 1) << "the focused session does not count";
    store->statusPolicy().toggleMute(s->id());
    EXPECT_EQ(badges.back(), 0);
}

TEST_F(StatusApplicationTest, OnlyPromptExitsArePending) {
    onExits({{s->id(), "other", at(5)}, {"unknown", "prompt_input_exit", at(5)}});
    EXPECT_FALSE(s->agent().record().claudeExitPending().has_value());
    onExits({{s->id(), "prompt_input_exit", at(5)}});
    onExits({{s->id(), "prompt_input_exit", at(7)}});
    ASSERT_TRUE(s->agent().record().claudeExitPending().has_value());
    EXPECT_EQ(s->agent().record().claudeExitPending()->at, at(7));
}

struct TickTest : LifecycleFixture, ::testing::Test {
    SessionStore::Clock::time_point t0 = SessionStore::Clock::now();
};

TEST_F(TickTest, StuckExactlyAfterTheThreshold) {
    config->setStuckThresholdSeconds(60);
    config->setNotifyOnStuck(true);
    appActive = false;
    clock = t0;
    build();
    Session* s = store->lifecycle().spawn();
    Session* erring = store->lifecycle().spawn();
    fake(*s).outputAt = t0;
    fake(*erring).outputAt = t0;
    StatusSnapshot error = record(SessionState::working, 1);
    error.issue = ClaudeIssue::apiError;
    onStatus({{s->id(), record(SessionState::working, 1)}, {erring->id(), error}});

    auto stalled = [&] {
        std::vector<SessionNotification> out;
        for (const auto& n : posted)
            if (n.identifier.rfind("zorvik-stuck-", 0) == 0)
                out.push_back(n);
        return out;
    };
    clock = t0 + 60s;
    store->housekeeping().tick();
    EXPECT_FALSE(s->agent().stuck()) << "exactly the threshold";
    clock = t0 + 60s + 100ms;
    store->housekeeping().tick();
    EXPECT_TRUE(s->agent().stuck());
    EXPECT_FALSE(erring->agent().stuck()) << "an API error is never stalled";
    ASSERT_EQ(stalled().size(), 1u);
    EXPECT_EQ(stalled()[0].identifier, "zorvik-stuck-" + s->id());
    EXPECT_EQ(stalled()[0].body, "Stalled \u2014 no output for a while");
    EXPECT_FALSE(stalled()[0].category.has_value());
    EXPECT_EQ(store->statusPolicy().stuckCount(), 1);

    store->housekeeping().tick();
    EXPECT_EQ(stalled().size(), 1u) << "not again while it stays stalled";
    onStatus({{s->id(), record(SessionState::perm, 2)}, {erring->id(), error}});
    store->housekeeping().tick();
    EXPECT_FALSE(s->agent().stuck());
    onStatus({{s->id(), record(SessionState::working, 3)}, {erring->id(), error}});
    store->housekeeping().tick();
    EXPECT_EQ(stalled().size(), 2u) << "stalled again after it stopped being stalled";

    // The focused session of the active window is marked without a notice.
    appActive = true;
    store->focus(s->id());
    onStatus({{s->id(), record(SessionState::perm, 4)}, {erring->id(), error}});
    store->housekeeping().tick();
    onStatus({{s->id(), record(SessionState::working, 5)}, {erring->id(), error}});
    store->housekeeping().tick();
    EXPECT_TRUE(s->agent().stuck());
    EXPECT_EQ(stalled().size(), 2u);
}

TEST_F(TickTest, AnAgentExitIsConfirmedOnlyWhenNoAgentRunsWithinTenSeconds) {
    config->setCloseSessionOnClaudeExit(true);
    clock = t0;
    build();
    Session* s = store->lifecycle().spawn();
    const std::string id = s->id();
    std::optional<std::string> foreground = "claude --resume x";
    probe = [&](pid_t) { return foreground; };
    auto settleProbe = [&] {
        spinUntil([&] {
            return store->session(id) == nullptr || !store->statusPolicy().claudeExitProbing().count(id);
        });
    };
    onExits({{id, "prompt_input_exit", t0}});

    clock = t0 + 2s;
    store->housekeeping().tick();
    settleProbe();
    ASSERT_NE(store->session(id), nullptr) << "claude still runs";
    EXPECT_TRUE(s->agent().record().claudeExitPending().has_value());

    foreground = "bash";
    clock = t0 + 4s;
    store->housekeeping().tick();
    settleProbe();
    EXPECT_EQ(store->session(id), nullptr) << "confirmed and closed without a question";
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(eventTags("session_ended"), std::vector<std::string>{"claudeExited"});
}

TEST_F(TickTest, AnExitStillUnconfirmedAfterTenSecondsIsDiscarded) {
    clock = t0;
    build();
    Session* s = store->lifecycle().spawn();
    probe = [](pid_t) { return std::optional<std::string>("claude"); };
    onExits({{s->id(), "prompt_input_exit", t0}});
    clock = t0 + 10s + 1ms;
    store->housekeeping().tick();
    EXPECT_FALSE(s->agent().record().claudeExitPending().has_value());
    EXPECT_FALSE(s->agent().record().claudeExitedAt().has_value());

    // A record written after the exit: the agent is back.
    onExits({{s->id(), "prompt_input_exit", t0}});
    onStatus({{s->id(), record(SessionState::working, t0 + 1s)}});
    clock = t0 + 1s;
    store->housekeeping().tick();
    EXPECT_FALSE(s->agent().record().claudeExitPending().has_value());
    EXPECT_TRUE(store->statusPolicy().claudeExitProbing().empty());
}

TEST_F(TickTest, WithTheSettingOffTheSessionStaysAndIsMarked) {
    clock = t0;
    build();
    Session* s = store->lifecycle().spawn();
    onExits({{s->id(), "prompt_input_exit", t0}});
    clock = t0 + 1s;
    store->housekeeping().tick();
    spinUntil([&] { return store->statusPolicy().claudeExitProbing().empty(); });
    ASSERT_NE(store->session(s->id()), nullptr);
    EXPECT_EQ(s->agent().record().claudeExitedAt(), t0 + 1s);
}

TEST_F(TickTest, AHungProbeNeverStallsTheTick) {
    clock = t0;
    build();
    Session* s = store->lifecycle().spawn();
    auto release = std::make_shared<std::atomic<bool>>(false);
    probe = [release](pid_t) {
        while (!release->load())
            std::this_thread::sleep_for(10ms);
        return std::optional<std::string>();
    };
    onExits({{s->id(), "prompt_input_exit", t0}});
    // The probe blocks until released: a tick that waited for it would never return.
    store->housekeeping().tick();
    EXPECT_FALSE(release->load());
    EXPECT_TRUE(store->statusPolicy().claudeExitProbing().count(s->id()));
    // The time limit ends the probe as "not confirmed"; the late answer is ignored.
    EXPECT_TRUE(spinUntil([&] { return store->statusPolicy().claudeExitProbing().empty(); }));
    release->store(true);
    std::this_thread::sleep_for(50ms);
    drainMainQueue();
    EXPECT_FALSE(s->agent().record().claudeExitedAt().has_value());
}

// An agent that ends without taking its status away (one that only detaches
// from its terminal): once the session's real shell is back at its prompt,
// the status written before then ends, and reading the same record again
// does not bring it back. A record written while the probe runs belongs to
// an agent started since, and stays.
TEST_F(TickTest, AStatusWrittenBeforeTheShellCameBackToItsPromptEnds) {
    realShells = true;
    auto hold = std::make_shared<std::atomic<bool>>(false);
    probe = [hold](pid_t pid) {
        while (hold->load())
            std::this_thread::sleep_for(5ms);
        return ForegroundCommand::of(pid);
    };
    build();
    Session* s = store->lifecycle().spawn();
    PtySessionTerminal* pty = ptys.front();
    pty->ready();
    const pid_t shell = pty->shellPid();
    ASSERT_GT(shell, 0);
    const auto settle = [&] {
        ASSERT_TRUE(spinUntil([&] { return store->statusPolicy().agentExitProbing().empty(); }));
    };
    const auto nowSeconds = [] {
        return std::chrono::duration<double>(SessionStore::Clock::now().time_since_epoch()).count();
    };

    const std::filesystem::path gate = home.path() / "agent-may-end";
    pty->sendAsTyped(std::string(ZORVIK_FIXTURES_DIR) + "/agents/status-then-exit.sh " + gate.string() + "\n");
    ASSERT_TRUE(spinUntil([&] { return pty->output.find("fixture-agent-reported") != std::string::npos; }))
        << pty->output;
    ASSERT_TRUE(ForegroundCommand::of(shell).has_value());
    const StatusSnapshot written = record(SessionState::idle, nowSeconds());
    onStatus({{s->id(), written}});
    store->housekeeping().tick();
    EXPECT_TRUE(store->statusPolicy().agentExitProbing().count(s->id()));
    settle();
    EXPECT_EQ(s->agent().status().state, SessionState::idle) << "the agent still runs";

    std::ofstream(gate).put('\n');
    ASSERT_TRUE(spinUntil([&] {
        return pty->output.find("fixture-agent-ended") != std::string::npos && !ForegroundCommand::of(shell);
    })) << pty->output;
    store->housekeeping().tick();
    settle();
    EXPECT_FALSE(s->agent().status().state.has_value());
    EXPECT_EQ(s->agent().status().statusTitle(), "Shell");
    onStatus({{s->id(), written}});
    EXPECT_FALSE(s->agent().status().state.has_value()) << "the same record read again";

    hold->store(true);
    store->housekeeping().tick();
    onStatus({{s->id(), record(SessionState::working, nowSeconds())}});
    hold->store(false);
    settle();
    EXPECT_EQ(s->agent().status().state, SessionState::working);
}

TEST_F(TickTest, TheSetupPromptOpensAfterTheAgentsThreshold) {
    clock = t0;
    FakeAgentIntegration codex(AgentKind::codex); // not installed: its hooks are silent
    storeAgents->lookup = [&codex](AgentKind kind) -> const AgentIntegration* {
        return kind == AgentKind::codex ? &codex : nullptr;
    };
    build();
    Session* s = store->lifecycle().spawn();
    s->agent().setWaitingAgent(AgentKind::codex);
    s->agent().setAgentWaiting(true);
    clock = *s->agent().agentWaitingSince() + 14s;
    store->housekeeping().tick();
    EXPECT_FALSE(store->window().isOpen(Overlay::claudeHooksPrompt));
    clock = *s->agent().agentWaitingSince() + 15s;
    store->housekeeping().tick();
    EXPECT_TRUE(store->window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(store->agentSetup().promptAgent(), AgentKind::codex);

    // Status arrives: the prompt withdraws at the next tick.
    onStatus({{s->id(), record(SessionState::working, 1)}});
    store->housekeeping().tick();
    EXPECT_FALSE(store->window().isOpen(Overlay::claudeHooksPrompt));
}

TEST_F(TickTest, ALateBannerReadingNeverOverwritesANewerOne) {
    // The first reading hangs (the agent search is slow); the second, after
    // an install, finds nothing to set up. The first, landing last, is dropped.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    StoreServices s = services();
    storeAgents->needingSetup = [release, calls] {
        if (++*calls == 1) {
            while (!release->load())
                std::this_thread::sleep_for(5ms);
            return std::vector<AgentKind>{AgentKind::claude};
        }
        return std::vector<AgentKind>{};
    };
    store = std::make_unique<SessionStore>(*config, s);
    store->agentSetup().setBannerAgents({AgentKind::codex});
    store->agentSetup().refresh();
    ASSERT_TRUE(spinUntil([&] { return calls->load() == 1; }));
    store->agentSetup().refresh();
    ASSERT_TRUE(spinUntil([&] { return store->agentSetup().bannerAgents().empty(); }));
    release->store(true);
    std::this_thread::sleep_for(50ms);
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(store->agentSetup().bannerAgents().empty());
}

TEST_F(TickTest, EveryTickAsksTheUpdaterWhateverTheRole) {
    std::vector<SessionStore*> asked;
    StoreServices s = services();
    s.considerUpdatingWithoutQuitting = [&](SessionStore& asking) { asked.push_back(&asking); };
    store = std::make_unique<SessionStore>(*config, s);
    store->setEventRecorder([this](const TelemetryEvent& e) { events.push_back(e); });
    for (HandoffRole r : {HandoffRole::none, HandoffRole::sending, HandoffRole::watching, HandoffRole::receiving,
                          HandoffRole::trial}) {
        role = r;
        store->housekeeping().tick();
    }
    EXPECT_EQ(asked, std::vector<SessionStore*>(5, store.get()));
}

} // namespace
} // namespace zorvik::test
