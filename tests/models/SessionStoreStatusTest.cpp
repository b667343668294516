#include "StoreLifecycleSupport.h"
#include "../status/FakeAgentIntegration.h"
#include "platform/ProcessTable.h"
#include "status/AgentProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
        s = parts->lifecycle().spawn();
    }
    void apply(const StatusSnapshot& snapshot) { onStatus({{s->id(), snapshot}}); }
};

TEST_F(StatusApplicationTest, TheWatcherIsStartedAndFeedsTheStore) {
    EXPECT_EQ(storeAgents->feedStarts, 1);
    parts->housekeeping().startWatching();
    EXPECT_EQ(storeAgents->feedStarts, 1) << "one watcher";
    parts->housekeeping().tick();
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
    Session* other = parts->lifecycle().spawn(); // now focused
    onStatus({{s->id(), record(SessionState::perm, 1)}, {other->id(), record(SessionState::perm, 1)}});
    onStatus({{s->id(), record(SessionState::perm, 2)}, {other->id(), record(SessionState::perm, 2)}});
    ASSERT_EQ(posted.size(), 2u) << "the focused one too, while the window is in the background";
    EXPECT_EQ(posted[0].identifier, "zorvik-" + s->id());
    EXPECT_EQ(badges.back(), 1) << "the focused session does not count";
    parts->statusPolicy().toggleMute(s->id());
    EXPECT_EQ(badges.back(), 0);
}

// A notification stays only while its session needs the user: answered in
// the window (the agent works again) or back at the user's turn after a
// stall, it is taken off the desktop, once.
TEST_F(StatusApplicationTest, ANotificationIsWithdrawnOnceItsSessionNoLongerNeedsYou) {
    appActive = false;
    Session* other = parts->lifecycle().spawn();
    const std::string mine = "zorvik-" + s->id();
    onStatus({{s->id(), record(SessionState::perm, 1)}, {other->id(), record(SessionState::working, 1)}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(withdrawn.empty()) << "a working session had nothing to withdraw";
    onStatus({{s->id(), record(SessionState::perm, 2)}, {other->id(), record(SessionState::working, 2)}});
    EXPECT_TRUE(withdrawn.empty()) << "still waiting: it stays";
    onStatus({{s->id(), record(SessionState::working, 3)}, {other->id(), record(SessionState::working, 3)}});
    EXPECT_EQ(withdrawn, std::vector<std::string>{mine});
    onStatus({{s->id(), record(SessionState::working, 4)}, {other->id(), record(SessionState::working, 4)}});
    EXPECT_EQ(withdrawn.size(), 1u) << "withdrawn once";

    // The next wait notifies again; closing the session takes it away.
    onStatus({{s->id(), record(SessionState::idle, 5)}, {other->id(), record(SessionState::working, 5)}});
    ASSERT_EQ(posted.size(), 2u);
    parts->lifecycle().close(s->id(), false, true);
    EXPECT_EQ(std::count(withdrawn.begin(), withdrawn.end(), mine), 2);
}

// A session closed in the new version during a trial takes its
// notification off the desktop when the old version takes everything back.
TEST_F(StatusApplicationTest, ASessionClosedInTheNewVersionTakesItsNotificationAlong) {
    appActive = false;
    Session* other = parts->lifecycle().spawn();
    onStatus({{s->id(), record(SessionState::perm, 1)}, {other->id(), record(SessionState::working, 1)}});
    ASSERT_EQ(posted.size(), 1u);
    HandoffReclaim reclaim;
    reclaim.closed = {s->id()};
    parts->handoff().reclaim(reclaim);
    EXPECT_EQ(store->session(reclaim.closed.front()), nullptr);
    EXPECT_EQ(withdrawn, std::vector<std::string>{posted.front().identifier});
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
    std::chrono::system_clock::time_point t0 = std::chrono::system_clock::now();
};

TEST_F(TickTest, StuckExactlyAfterTheThreshold) {
    config->setStuckThresholdSeconds(60);
    config->setNotifyOnStuck(true);
    appActive = false;
    clock = t0;
    build();
    Session* s = parts->lifecycle().spawn();
    Session* erring = parts->lifecycle().spawn();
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
    parts->housekeeping().tick();
    EXPECT_FALSE(s->agent().stuck()) << "exactly the threshold";
    clock = t0 + 60s + 100ms;
    parts->housekeeping().tick();
    EXPECT_TRUE(s->agent().stuck());
    EXPECT_FALSE(erring->agent().stuck()) << "an API error is never stalled";
    ASSERT_EQ(stalled().size(), 1u);
    EXPECT_EQ(stalled()[0].identifier, "zorvik-stuck-" + s->id());
    EXPECT_EQ(stalled()[0].body, "Stalled \u2014 no output for a while");
    EXPECT_FALSE(stalled()[0].category.has_value());
    EXPECT_EQ(parts->statusPolicy().stuckCount(), 1);

    parts->housekeeping().tick();
    EXPECT_EQ(stalled().size(), 1u) << "not again while it stays stalled";
    EXPECT_TRUE(withdrawn.empty());
    onStatus({{s->id(), record(SessionState::perm, 2)}, {erring->id(), error}});
    parts->housekeeping().tick();
    EXPECT_FALSE(s->agent().stuck());
    // No longer stalled: its stalled note leaves the desktop.
    EXPECT_EQ(std::count(withdrawn.begin(), withdrawn.end(), "zorvik-stuck-" + s->id()), 1);
    onStatus({{s->id(), record(SessionState::working, 3)}, {erring->id(), error}});
    parts->housekeeping().tick();
    EXPECT_EQ(stalled().size(), 2u) << "stalled again after it stopped being stalled";

    // The focused session of the active window is marked without a notice.
    appActive = true;
    store->focus(s->id());
    onStatus({{s->id(), record(SessionState::perm, 4)}, {erring->id(), error}});
    parts->housekeeping().tick();
    onStatus({{s->id(), record(SessionState::working, 5)}, {erring->id(), error}});
    parts->housekeeping().tick();
    EXPECT_TRUE(s->agent().stuck());
    EXPECT_EQ(stalled().size(), 2u);
}

TEST_F(TickTest, AnAgentExitIsConfirmedOnlyWhenNoAgentRunsWithinTenSeconds) {
    config->setCloseSessionOnClaudeExit(true);
    clock = t0;
    build();
    Session* s = parts->lifecycle().spawn();
    const std::string id = s->id();
    std::optional<std::string> foreground = "claude --resume x";
    probe = [&](pid_t) { return foreground; };
    auto settleProbe = [&] { timers.advance(0ms); };
    onExits({{id, "prompt_input_exit", t0}});

    clock = t0 + 2s;
    parts->housekeeping().tick();
    settleProbe();
    ASSERT_NE(store->session(id), nullptr) << "claude still runs";
    EXPECT_TRUE(s->agent().record().claudeExitPending().has_value());

    foreground = "bash";
    clock = t0 + 4s;
    parts->housekeeping().tick();
    settleProbe();
    EXPECT_EQ(store->session(id), nullptr) << "confirmed and closed without a question";
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(eventTags("session_ended"), std::vector<std::string>{"claudeExited"});
}

TEST_F(TickTest, AnExitStillUnconfirmedAfterTenSecondsIsDiscarded) {
    clock = t0;
    build();
    Session* s = parts->lifecycle().spawn();
    probe = [](pid_t) { return std::optional<std::string>("claude"); };
    onExits({{s->id(), "prompt_input_exit", t0}});
    clock = t0 + 10s + 1ms;
    parts->housekeeping().tick();
    EXPECT_FALSE(s->agent().record().claudeExitPending().has_value());
    EXPECT_FALSE(s->agent().record().claudeExitedAt().has_value());

    // A record written after the exit: the agent is back.
    onExits({{s->id(), "prompt_input_exit", t0}});
    onStatus({{s->id(), record(SessionState::working, t0 + 1s)}});
    clock = t0 + 1s;
    parts->housekeeping().tick();
    EXPECT_FALSE(s->agent().record().claudeExitPending().has_value());
    EXPECT_TRUE(parts->statusPolicy().claudeExitProbing().empty());
}

TEST_F(TickTest, WithTheSettingOffTheSessionStaysAndIsMarked) {
    clock = t0;
    build();
    Session* s = parts->lifecycle().spawn();
    onExits({{s->id(), "prompt_input_exit", t0}});
    clock = t0 + 1s;
    parts->housekeeping().tick();
    timers.advance(0ms);
    EXPECT_TRUE(parts->statusPolicy().claudeExitProbing().empty());
    ASSERT_NE(store->session(s->id()), nullptr);
    EXPECT_EQ(s->agent().record().claudeExitedAt(), t0 + 1s);
}

TEST_F(TickTest, AHungProbeNeverStallsTheTick) {
    clock = t0;
    build();
    Session* s = parts->lifecycle().spawn();
    int probes = 0;
    probe = [&probes](pid_t) {
        ++probes;
        return std::optional<std::string>();
    };
    onExits({{s->id(), "prompt_input_exit", t0}});
    // The probe hangs: the tick returns without its answer.
    timers.holdWork(true);
    parts->housekeeping().tick();
    EXPECT_TRUE(parts->statusPolicy().claudeExitProbing().count(s->id()));
    // The time limit ends the probe as "not confirmed"; the late answer is ignored.
    timers.advance(StatusPolicy::probeTimeLimit);
    EXPECT_TRUE(parts->statusPolicy().claudeExitProbing().empty());
    timers.holdWork(false);
    timers.advance(0ms);
    EXPECT_GE(probes, 1) << "the probe ended at last";
    EXPECT_FALSE(s->agent().record().claudeExitedAt().has_value());
}

// Sessions over real shells whose agents the test starts and ends: a
// status ends only on evidence that its own agent ended.
struct AgentEndTest : TickTest {
    // Killed at the end, whatever the test did: each process with its
    // start time, so a number the system has since given to another
    // process (a parallel test's, say) is never signalled.
    std::vector<std::pair<pid_t, uint64_t>> started;

    void SetUp() override {
        realShells = true;
        build();
    }
    void TearDown() override {
        for (const auto& [pid, startTicks] : started)
            if (const auto now = ProcessTable::process(pid); now && now->startTicks == startTicks)
                ::kill(pid, SIGKILL);
    }
    void remember(pid_t pid) {
        if (const auto info = ProcessTable::process(pid))
            started.emplace_back(pid, info->startTicks);
    }
    // A session whose shell has started.
    std::pair<Session*, pid_t> session() {
        Session* s = parts->lifecycle().spawn();
        ptys.back()->ready();
        return {s, ptys.back()->shellPid()};
    }
    static AgentProcesses::Reading reading(pid_t shell, std::optional<int32_t> writer = std::nullopt) {
        return AgentProcesses::read({{shell, writer}})[shell];
    }
    // Types `command` into the session's shell and waits for the one agent
    // process it leaves below the shell.
    pid_t startAgentBelow(PtySessionTerminal& pty, pid_t shell, const std::string& command) {
        pty.sendAsTyped(command + "\n");
        pid_t agent = 0;
        spinUntil([&] {
            const auto r = reading(shell);
            agent = r.agents.size() == 1 ? r.agents.begin()->pid : 0;
            return agent > 0;
        });
        if (agent > 0)
            remember(agent);
        return agent;
    }
    static bool endAgent(pid_t shell, pid_t agent) {
        ::kill(agent, SIGKILL);
        return spinUntil([&] { return reading(shell).agents.empty(); });
    }
    // One reading of every session's agents, answered.
    void readAgents() {
        parts->statusPolicy().considerAgentExits();
        timers.advance(0ms);
        ASSERT_TRUE(parts->statusPolicy().agentExitProbing().empty());
    }
    static double nowSeconds() {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
};

// An agent left running below the shell, then killed: its status ends at
// the first reading that finds it gone, and the same record read again
// stays ended. A record written after that reading began stays: it is not
// the gone agent's.
TEST_F(AgentEndTest, AStatusEndsWhenTheAgentSeenInItsSessionIsGone) {
    auto [s, shell] = session();
    PtySessionTerminal& pty = *ptys.back();
    const std::string agentCommand = "bash -c 'exec -a codex sleep 600' &";

    pid_t agent = startAgentBelow(pty, shell, agentCommand);
    ASSERT_GT(agent, 0) << pty.output;
    onStatus({{s->id(), record(SessionState::idle, nowSeconds() - 1)}});
    readAgents();
    EXPECT_EQ(s->agent().status().state, SessionState::idle) << "the agent still runs";
    ASSERT_TRUE(endAgent(shell, agent));
    const StatusSnapshot later = record(SessionState::working, nowSeconds() + 30);
    onStatus({{s->id(), later}});
    readAgents();
    EXPECT_EQ(s->agent().status().state, SessionState::working) << "written after the reading began";

    agent = startAgentBelow(pty, shell, agentCommand);
    ASSERT_GT(agent, 0) << pty.output;
    const StatusSnapshot written = record(SessionState::perm, nowSeconds() - 1);
    onStatus({{s->id(), written}});
    readAgents();
    EXPECT_EQ(s->agent().status().state, SessionState::perm);
    ASSERT_TRUE(endAgent(shell, agent));
    readAgents();
    EXPECT_FALSE(s->agent().status().state.has_value());
    EXPECT_EQ(s->agent().status().statusTitle(), "Shell");
    EXPECT_EQ(badges.back(), 0) << "the badge follows";
    onStatus({{s->id(), written}});
    EXPECT_FALSE(s->agent().status().state.has_value()) << "the same record read again";
}

// The process that wrote the record decides, wherever it runs: a shell at
// its prompt, or another agent below it coming and going, leaves the status
// alone while the writer runs; the writer's end ends it. A writer never
// seen running proves nothing (the hooks record the agent's process after
// the record, so a new record may still name the one before).
TEST_F(AgentEndTest, AStatusEndsWhenTheProcessThatWroteItIsGone) {
    auto [s, shell] = session();
    PtySessionTerminal& pty = *ptys.back();
    char sleepName[] = "sleep", sleepTime[] = "600", trueName[] = "true";
    char* sleeper[] = {sleepName, sleepTime, nullptr};
    char* quick[] = {trueName, nullptr};
    pid_t ended = 0;
    ASSERT_EQ(::posix_spawn(&ended, "/bin/true", nullptr, nullptr, quick, environ), 0);
    ASSERT_TRUE(test::reapWithin(ended, "/bin/true"));
    StatusSnapshot stale = record(SessionState::working, nowSeconds() - 1);
    stale.agentPid = ended;
    onStatus({{s->id(), stale}});
    readAgents();
    readAgents();
    EXPECT_EQ(s->agent().status().state, SessionState::working) << "a writer never seen running";

    pid_t writer = 0;
    ASSERT_EQ(::posix_spawn(&writer, "/bin/sleep", nullptr, nullptr, sleeper, environ), 0);
    remember(writer);
    StatusSnapshot written = record(SessionState::ask, nowSeconds() - 1);
    written.agentPid = writer;
    onStatus({{s->id(), written}});
    readAgents();
    EXPECT_EQ(s->agent().status().state, SessionState::ask) << "the shell has no child, the writer runs";

    const pid_t other = startAgentBelow(pty, shell, "bash -c 'exec -a claude sleep 600' &");
    ASSERT_GT(other, 0) << pty.output;
    readAgents();
    ASSERT_TRUE(endAgent(shell, other));
    readAgents();
    EXPECT_EQ(s->agent().status().state, SessionState::ask) << "another agent's end";

    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    readAgents();
    EXPECT_FALSE(s->agent().status().state.has_value());
}

// `exec claude`: the agent is the session's shell, and the session ends
// with it; no reading ends its status meanwhile.
TEST_F(AgentEndTest, AnAgentThatReplacedTheShellKeepsItsStatus) {
    auto [s, shell] = session();
    PtySessionTerminal& pty = *ptys.back();
    pty.sendAsTyped("exec bash -c 'exec -a claude sleep 600'\n");
    ASSERT_TRUE(spinUntil([&] { return reading(shell).shellIsAgent; })) << pty.output;
    onStatus({{s->id(), record(SessionState::idle, nowSeconds() - 1)}});
    readAgents();
    readAgents();
    EXPECT_EQ(s->agent().status().state, SessionState::idle);
}

TEST_F(TickTest, TheSetupPromptOpensAfterTheAgentsThreshold) {
    clock = t0;
    FakeAgentIntegration codex(AgentKind::codex); // not installed: its hooks are silent
    storeAgents->lookup = [&codex](AgentKind kind) -> const AgentIntegration* {
        return kind == AgentKind::codex ? &codex : nullptr;
    };
    build();
    Session* s = parts->lifecycle().spawn();
    s->agent().setWaitingAgent(AgentKind::codex);
    s->agent().setAgentWaiting(true);
    clock = *s->agent().agentWaitingSince() + 14s;
    parts->housekeeping().tick();
    EXPECT_FALSE(store->window().isOpen(Overlay::claudeHooksPrompt));
    clock = *s->agent().agentWaitingSince() + 15s;
    parts->housekeeping().tick();
    EXPECT_TRUE(store->window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(parts->agentSetup().promptAgent(), AgentKind::codex);

    // Status arrives: the prompt withdraws at the next tick.
    onStatus({{s->id(), record(SessionState::working, 1)}});
    parts->housekeeping().tick();
    EXPECT_FALSE(store->window().isOpen(Overlay::claudeHooksPrompt));
}

TEST_F(TickTest, ALateBannerReadingNeverOverwritesANewerOne) {
    // The first reading hangs (the agent search is slow) while a second is
    // asked for after an install, which finds nothing to set up. Only the
    // newest answer counts, whenever the older one comes.
    int calls = 0;
    StoreServices s = services();
    storeAgents->needingSetup = [&calls] {
        return ++calls == 1 ? std::vector<AgentKind>{AgentKind::claude} : std::vector<AgentKind>{};
    };
    assemble(s);
    std::vector<std::vector<AgentKind>> shown;
    QObject::connect(&parts->agentSetup(), &AgentSetupState::changed,
                     [&] { shown.push_back(parts->agentSetup().bannerAgents()); });
    parts->agentSetup().setBannerAgents({AgentKind::codex});
    timers.holdWork(true);
    parts->agentSetup().refresh();
    timers.advance(0ms);
    EXPECT_EQ(timers.unfinishedWork(), 1u) << "the first reading hangs";
    parts->agentSetup().refresh();
    // The hung reading ends first after all, then the newer one.
    timers.holdWork(false);
    timers.advance(0ms);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(parts->agentSetup().bannerAgents().empty());
    EXPECT_EQ(shown, (std::vector<std::vector<AgentKind>>{{AgentKind::codex}, {}}))
        << "the older reading was shown";
}

TEST_F(TickTest, EveryTickAsksTheUpdaterWhateverTheRole) {
    std::vector<const StoreHandoff*> asked;
    StoreServices s = services();
    s.considerUpdatingWithoutQuitting = [&](const StoreHandoff& asking) { asked.push_back(&asking); };
    assemble(s);
    store->setEventRecorder([this](const TelemetryEvent& e) { events.push_back(e); });
    for (HandoffRole r : {HandoffRole::none, HandoffRole::sending, HandoffRole::watching, HandoffRole::receiving,
                          HandoffRole::trial}) {
        role = r;
        parts->housekeeping().tick();
    }
    EXPECT_EQ(asked, std::vector<const StoreHandoff*>(5, &parts->handoff()));
}

} // namespace
} // namespace zorvik::test
