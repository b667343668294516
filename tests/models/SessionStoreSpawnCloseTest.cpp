/*
 * Checks how sessions are spawned, closed and counted at quit, with real shells where processes
 * matter and fakes elsewhere. The fixture is steered by plain members: realShells is set before
 * build(), probe supplies the foreground command that can make a close ask, clock sets the time,
 * and answers holds the button index for coming alerts, while alerts records what was shown. A
 * close takes the session out of the store at once, whereas the save and the offer that may follow
 * wait for drainMainQueue(). The last test covers how a command line is recognised as an agent.
 */
#include "StoreLifecycleSupport.h"
#include "status/ForegroundCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

// GoogleTest makes a new fixture object for each test, so numbering starts again at 1 and a test
// can rely on titles such as New Session 1.
struct SpawnCloseTest : LifecycleFixture, ::testing::Test {};

TEST_F(SpawnCloseTest, SpawnRunsARealShellAndCloseEndsItsProcessesAndSavesOnce) {
    realShells = true;
    build();
    Session* s = parts->lifecycle().spawn();
    ASSERT_NE(s, nullptr);
    const std::string id = s->id();
    EXPECT_EQ(store->focusedSessionID(), id);
    EXPECT_EQ(store->order(), std::vector<std::string>{id});
    ASSERT_EQ(ptys.size(), 1u);
    PtySessionTerminal* pty = ptys.front();
    pty->ready(); // the view has settled in its window
    const pid_t shell = pty->shellPid();
    ASSERT_GT(shell, 0);
    EXPECT_FALSE(processGone(shell));

    // The shell itself has to work out 6*7. The echoed input contains ZOR$((6*7))VIK, so finding
    // ZOR42VIK proves that the command ran and not merely that it was typed.
    pty->sendAsTyped("echo ZOR$((6*7))VIK; sleep 300\n");
    ASSERT_TRUE(spinUntil([&] { return pty->output.find("ZOR42VIK") != std::string::npos; }))
        << pty->output;
    std::vector<pid_t> children;
    // Until the forked child has become `sleep` (before its exec it is a
    // copy of the shell).
    ASSERT_TRUE(spinUntil([&] { return ForegroundCommand::of(shell) == "sleep 300"; }));
    // Collected while the shell is alive: once it is gone, its children get another parent and
    // could no longer be found through it.
    children = childrenOf(shell);
    ASSERT_FALSE(children.empty());
    drainMainQueue(); // the spawn's own save
    // The inode serves as a write marker: a save that writes replaces the file and gives it a new
    // inode, while a skipped save leaves the old one. It is read after the drain so that the
    // spawn's save is not taken for the close's.
    const ino_t before = stateInode();
    ASSERT_NE(before, 0u);

    // The foreground command asks first; the answer closes it.
    probe = [](pid_t pid) { return ForegroundCommand::of(pid); };
    // No answer is queued, yet the session closes: an alert without a queued answer counts as its
    // first button, here Close.
    parts->lifecycle().close(id);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informative, "\u201Csleep 300\u201D is still running here.");
    EXPECT_EQ(store->session(id), nullptr);
    EXPECT_TRUE(store->order().empty());
    EXPECT_FALSE(store->layout().has_value());
    EXPECT_FALSE(store->focusedSessionID().has_value());

    drainMainQueue();
    const ino_t after = stateInode();
    EXPECT_NE(after, before) << "the close saves state.json";
    // The exact text is compared: keys in alphabetical order, no spaces, and empty lists written
    // out instead of left out.
    EXPECT_EQ(read(statePath()), R"({"collapsedGroups":[],"groups":[],"sessions":[]})");
    parts->stateFile().save();
    drainMainQueue();
    EXPECT_EQ(stateInode(), after) << "an unchanged list is not written again";

    // The session leaves the store before its processes are necessarily dead, so their end is
    // awaited, for the shell and for each child it had.
    EXPECT_TRUE(spinUntil([&] { return processGone(shell); })) << psState(shell);
    for (pid_t child : children)
        EXPECT_TRUE(spinUntil([&] { return processGone(child); })) << "child " << child;
    EXPECT_EQ(eventTags("session_ended"), std::vector<std::string>{"userClosed"});
}

TEST_F(SpawnCloseTest, TheShellsOwnExitClosesWithoutAQuestion) {
    realShells = true;
    build();
    Session* s = parts->lifecycle().spawn();
    const std::string id = s->id();
    // Status still shows an agent: a user's close would ask.
    StatusSnapshot working;
    working.state = SessionState::working;
    s->agent().setStatus(working);
    ptys.front()->ready();
    ptys.front()->sendAsTyped("exit\n");
    // The exit comes from a real process at a moment the test does not control, so the store is
    // polled instead of drained once. Only the id is used from here, because s no longer points to
    // a session after the close.
    ASSERT_TRUE(spinUntil([&] { return store->session(id) == nullptr; }));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(SpawnCloseTest, ClosingTheFocusedLeafFocusesTheFirstDisplaySession) {
    build();
    Session* a = parts->lifecycle().spawn();
    Session* b = parts->lifecycle().spawn();
    Session* c = parts->lifecycle().spawn();
    // The display order becomes c, a, b. Closing c must then focus a, the first one shown, and not
    // b, which was spawned just before c.
    store->setOrder({c->id(), a->id(), b->id()});
    EXPECT_EQ(store->focusedSessionID(), c->id());
    parts->lifecycle().close(c->id());
    EXPECT_EQ(store->focusedSessionID(), a->id());
    ASSERT_TRUE(store->layout());
    EXPECT_EQ(store->layout()->leaves(), std::vector<std::string>{a->id()});

    // Another session's close leaves focus and pane alone.
    parts->lifecycle().close(b->id());
    EXPECT_EQ(store->focusedSessionID(), a->id());
    EXPECT_EQ(store->layout()->leaves(), std::vector<std::string>{a->id()});

    // With the last session gone, layout and focus become empty optionals instead of keeping a
    // stale id.
    parts->lifecycle().close(a->id());
    EXPECT_FALSE(store->layout());
    EXPECT_FALSE(store->focusedSessionID());
    EXPECT_TRUE(alerts.empty());
}

// One row of the table below: what is running, whether the setting allows a question, and the text
// expected. The middle rows each have a single reason to ask; the last has all of them at once
// with the setting off, which shows that the setting wins.
struct CloseCase {
    const char* name;
    bool agentState;
    bool agentInQuick;
    std::optional<std::string> foreground;
    bool confirmSetting;
    std::optional<std::string> informative; // none: no question
};

TEST_F(SpawnCloseTest, TheQuestionAndItsText) {
    const std::vector<CloseCase> cases = {
        {"idle shell", false, false, std::nullopt, true, std::nullopt},
        {"foreground command", false, false, "vim notes.txt", true, "\u201Cvim notes.txt\u201D is still running here."},
        {"agent in quick terminal", false, true, std::nullopt, true,
         "An agent is running in this session's Quick Terminal, which closes with it."},
        {"agent status", true, false, std::nullopt, true, "A session is still running here."},
        {"setting off", true, true, "top", false, std::nullopt},
    };
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One store serves all the rows, so alerts and the setting are reset here, and every row
        // ends with its session closed.
        alerts.clear();
        config->setConfirmCloseRunning(c.confirmSetting);
        Session* s = parts->lifecycle().spawn();
        const std::string id = s->id(); // s is gone once the session closes
        s->setCustomName("Build");
        if (c.agentState) {
            StatusSnapshot st;
            st.state = SessionState::working;
            s->agent().setStatus(st);
        }
        if (c.agentInQuick) {
            // toggle() acts on the focused session, and the spawn above has just focused s, so the
            // quick terminal belongs to it.
            parts->quickTerminals().toggle();
            parts->quickTerminals().current()->agent().setAgentWaiting(true);
        }
        probe = [&](pid_t) { return c.foreground; };
        // Queued even for rows that expect no question: if one were asked after all, Cancel would
        // keep the session and the null check would fail.
        answers = {1}; // Cancel
        parts->lifecycle().close(id);
        if (!c.informative) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(store->session(id), nullptr);
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "Close \u201CBuild\u201D?");
        EXPECT_EQ(alerts[0].informative, *c.informative);
        EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Close", "Cancel"}));
        ASSERT_NE(store->session(id), nullptr) << "Cancel keeps the session";
        EXPECT_EQ(fake(*s).terminations, 0);
        // The control interface and an agent's exit never ask.
        parts->lifecycle().close(id, false, true);
        EXPECT_EQ(alerts.size(), 1u);
        EXPECT_EQ(store->session(id), nullptr);
    }
    Session* s = parts->lifecycle().spawn();
    const std::string id = s->id();
    StatusSnapshot st;
    st.state = SessionState::idle;
    s->agent().setStatus(st);
    config->setConfirmCloseRunning(true);
    // A plain close would ask here: the setting is on again and the last row's probe still reports
    // top. That row's Cancel is also still queued and would keep the session. Passing true as the
    // second argument closes it as the agent's own exit, without a question and with its own
    // reason in the event.
    parts->lifecycle().close(id, true, false);
    EXPECT_EQ(store->session(id), nullptr);
    EXPECT_EQ(eventTags("session_ended").back(), "claudeExited");
}

TEST_F(SpawnCloseTest, CloseAllAsksOnceWithThePluralOnlyForMany) {
    build();
    // Without sessions there is nothing to confirm, so no alert appears.
    parts->lifecycle().closeAll();
    EXPECT_TRUE(alerts.empty());

    parts->lifecycle().spawn();
    answers = {1};
    parts->lifecycle().closeAll();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Close all 1 session?");
    EXPECT_EQ(alerts[0].informative, "Anything still running in them is terminated.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Close All", "Cancel"}));
    EXPECT_EQ(store->sessions().size(), 1u);

    Session* busy = parts->lifecycle().spawn();
    StatusSnapshot st;
    // Closed on its own, a session with an agent in this state would be a candidate for a
    // question; the single question for all of them has to cover it.
    st.state = SessionState::perm;
    busy->agent().setStatus(st);
    parts->lifecycle().spawn();
    alerts.clear();
    // The queued Cancel was used up above, so this alert gets its first button. The session kept
    // by that Cancel and the two spawned since make three.
    parts->lifecycle().closeAll();
    ASSERT_EQ(alerts.size(), 1u) << "no question per session";
    EXPECT_EQ(alerts[0].message, "Close all 3 sessions?");
    EXPECT_TRUE(store->sessions().empty());
    EXPECT_EQ(eventTags("session_ended").size(), 3u);
}

// Quitting asks once when programs run in real shells, naming how many
// sessions run one; idle shells are not counted, and with the close
// question switched off nothing is asked.
TEST_F(SpawnCloseTest, QuitQuestionCountsSessionsRunningPrograms) {
    realShells = true;
    probe = [](pid_t pid) { return ForegroundCommand::of(pid); };
    build();
    std::vector<PtySessionTerminal*> shells;
    // Four shells, of which only three will run a program: a count of 3 later shows that the idle
    // one is left out.
    for (int i = 0; i < 4; ++i) {
        parts->lifecycle().spawn();
        ptys.back()->ready();
        shells.push_back(ptys.back());
    }
    // Once the shells have read their start-up files and show a prompt,
    // none runs a program.
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(shells.begin(), shells.end(), [](auto* p) { return !p->output.empty(); }) &&
                   parts->lifecycle().sessionsRunningPrograms() == 0;
        },
        10000));
    EXPECT_TRUE(parts->lifecycle().confirmQuit());
    EXPECT_TRUE(alerts.empty()) << "idle shells quit without a question";

    // These pids serve only the failure messages, which compare the processes at the time of
    // counting with those at the time of the check.
    std::vector<pid_t> pids;
    for (auto* shell : shells)
        pids.push_back(shell->shellPid());
    for (int i = 0; i < 3; ++i)
        shells[static_cast<std::size_t>(i)]->sendAsTyped("sleep 300\n");
    // Each shell needs time to fork and start its program, so the count is awaited; asking
    // straight away could find fewer than three.
    ASSERT_TRUE(spinUntil([&] { return parts->lifecycle().sessionsRunningPrograms() == 3; }, 10000));
    const std::string counted3 = describeChildren(pids);

    answers = {1}; // Cancel
    EXPECT_FALSE(parts->lifecycle().confirmQuit());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Quit Zorvik?");
    EXPECT_EQ(alerts[0].informative, "3 sessions are running programs:\n"
                                     "\u201csleep 300\u201d in \u201cNew Session 1\u201d\n"
                                     "\u201csleep 300\u201d in \u201cNew Session 2\u201d\n"
                                     "\u201csleep 300\u201d in \u201cNew Session 3\u201d")
        << "when counted: " << counted3 << "\nnow: " << describeChildren(pids);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Quit", "Cancel"}));
    EXPECT_EQ(store->sessions().size(), 4u);

    // With no answer queued, the first button, Quit, is taken. confirmQuit() only returns the
    // decision and closes nothing, so the same sessions can be counted again below.
    EXPECT_TRUE(parts->lifecycle().confirmQuit()); // Quit
    EXPECT_EQ(alerts.size(), 2u);

    // Two of the programs end (a program that does not read gets no typed
    // ^C: its input is held back, so they are ended directly).
    for (std::size_t i : {1u, 2u})
        for (pid_t child : childrenOf(shells[i]->shellPid()))
            ::kill(child, SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return parts->lifecycle().sessionsRunningPrograms() == 1; }, 10000))
        << describeChildren(pids);
    const std::string counted = describeChildren(pids);
    answers = {1};
    EXPECT_FALSE(parts->lifecycle().confirmQuit()) << "when counted: " << counted << "\nnow: " << describeChildren(pids);
    // Indexes 1 and 2 are the second and third sessions, so only New Session 1 still runs a
    // program. For a single one the text is a sentence naming it, without the count and the list.
    EXPECT_EQ(alerts.back().informative, "\u201csleep 300\u201d is still running in \u201cNew Session 1\u201d.");

    config->setConfirmCloseRunning(false);
    alerts.clear();
    EXPECT_TRUE(parts->lifecycle().confirmQuit());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(SpawnCloseTest, SpawnNumbersGroupsAndRecordsItsEvents) {
    build();
    const std::string g = store->groups().create("Work", std::nullopt);
    // The group is collapsed first, so that spawning into it can be seen to open it.
    store->groups().toggleCollapsed(g);
    Profile p;
    p.cwd = home.path().string();
    p.name = "Home";
    Session* a = parts->lifecycle().spawn(p, g);
    // A group id that matches no group is stored as given. Restoring from state.json is stricter
    // and drops such an id.
    Session* b = parts->lifecycle().spawn(std::nullopt, std::string("no-such-group"));
    EXPECT_EQ(a->number(), 1);
    EXPECT_EQ(b->number(), 2);
    EXPECT_EQ(a->groupID(), g);
    EXPECT_EQ(b->groupID(), "no-such-group");
    EXPECT_TRUE(store->groups().collapsed().empty()) << "the target group opens";
    EXPECT_EQ(eventTags("feature_used"), std::vector<std::string>{"profileLaunched"});
    ASSERT_EQ(eventTags("session_spawned").size(), 2u);
    // The bucket includes the session just spawned: the second spawn makes two, which falls in
    // twoToThree.
    EXPECT_EQ(events.back(), TelemetryEvent(TelemetryEvent::SessionSpawned{Bucket::twoToThree}));
    EXPECT_EQ(events.back().tag(), "twoToThree");
}

TEST_F(SpawnCloseTest, LifetimeClassOfTheEndedEvent) {
    build();
    const auto start = std::chrono::system_clock::now();
    clock = start;
    Session* a = parts->lifecycle().spawn();
    Session* b = parts->lifecycle().spawn();
    // The clock moves only by hand, so the boundary is tested exactly: 59 seconds is under a
    // minute, while 60 seconds already belongs to the next class.
    clock = start + 59s;
    parts->lifecycle().close(a->id(), false, true);
    clock = start + 60s;
    parts->lifecycle().close(b->id(), false, true);
    std::vector<DurationBucket> lifetimes;
    // The list also holds the spawn events, so only the ended ones are picked out, in the order of
    // the closes.
    for (const auto& e : events)
        if (const auto* ended = std::get_if<TelemetryEvent::SessionEnded>(&e.kind()))
            lifetimes.push_back(ended->lifetime);
    EXPECT_EQ(lifetimes, (std::vector<DurationBucket>{DurationBucket::underMinute, DurationBucket::underTenMinutes}));
}

TEST_F(SpawnCloseTest, TheCloseOnExitOfferComesOnceAfterClosingAQuitAgent) {
    build();
    Session* s = parts->lifecycle().spawn();
    // A verified agent on record with no status set stands for one that ran and has since quit.
    // The close therefore asks nothing, but the offer becomes due.
    s->agent().record().setVerifiedAgent(AgentKind::claude);
    parts->lifecycle().close(s->id());
    EXPECT_TRUE(config->claudeExitPromptSeen()) << "set before the alert shows";
    EXPECT_TRUE(alerts.empty());
    // Queued before the drain because the alert is shown during it. Declining leaves the setting
    // off and records no change.
    answers = {1}; // Not Now
    drainMainQueue();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Close the session when Claude exits?");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Turn On", "Not Now"}));
    EXPECT_FALSE(config->closeSessionOnClaudeExit());
    EXPECT_TRUE(eventTags("setting_changed").empty());

    // The same situation again: the flag set by the first close keeps the offer from returning.
    Session* t = parts->lifecycle().spawn();
    t->agent().record().setVerifiedAgent(AgentKind::claude);
    parts->lifecycle().close(t->id());
    drainMainQueue();
    EXPECT_EQ(alerts.size(), 1u) << "made once";
}

} // namespace
} // namespace zorvik::test

namespace zorvik::test {
namespace {

// Only the first word counts, in upper or lower case: "Claude --resume x" is an agent and "vim
// claude" is not. A path is not reduced to its last part, so "/usr/bin/claude" does not match, and
// neither does a missing or empty command.
TEST(ForegroundCommandTest, AgentsAreNamedByTheirFirstWord) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {"claude", true},      {"Claude --resume x", true}, {"codex resume y", true},
        {"aider --yes", true}, {"vim claude", false}, {"/usr/bin/claude", false},  {"", false}};
    for (const auto& [command, agent] : cases)
        EXPECT_EQ(ForegroundCommand::isAgent(command), agent) << command.value_or("(none)");
    // Zero and negative numbers are not the id of a process, so the lookup gives nothing instead
    // of a command.
    EXPECT_FALSE(ForegroundCommand::of(0).has_value());
    EXPECT_FALSE(ForegroundCommand::of(-5).has_value());
}

} // namespace
} // namespace zorvik::test
