// The lifecycle alone: sessions made by a session maker of terminal
// doubles, the window port's questions answered by the rig, the shells'
// foreground commands from a table, and the trial's reports recorded.
#include "EventLoop.h"
#include "SessionPartsRig.h"
#include "models/MissingAgent.h"
#include "models/QuickTerminals.h"
#include "models/SessionLifecycle.h"
#include "models/StatusPolicy.h"

#include <gtest/gtest.h>

#include <map>

namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

struct LifecycleRig : SessionPartsRig {
    RecordingReports trial;
    std::map<pid_t, std::string> foreground; // by shell pid
    // The login shell asked again: answered at once with `probeAnswer`
    // when it is set, else kept in `probesAsked` for the test to answer.
    std::optional<std::set<AgentKind>> probeAnswer;
    std::vector<std::function<void(const std::set<AgentKind>&)>> probesAsked;
    StatusPolicy policy{sessions, *config, window, notifications, clock,
                        [](pid_t) { return std::optional<std::string>(); }, usage};
    QuickTerminals quick{{.sessions = sessions,
                          .windowState = windowState,
                          .maker = maker,
                          .wiring = lifecycle,
                          .stateFile = stateFile,
                          .reports = trial,
                          .window = window,
                          .record = usage,
                          .role = roleSource()}};
    SessionLifecycle lifecycle{parts(quick, policy), trial, clock,
                               [this](pid_t pid) -> std::optional<std::string> {
                                   const auto it = foreground.find(pid);
                                   return it == foreground.end() ? std::nullopt : std::optional(it->second);
                               },
                               usage,
                               [this](QObject*, std::function<void(const std::set<AgentKind>&)> found) {
                                   if (probeAnswer)
                                       found(*probeAnswer);
                                   else
                                       probesAsked.push_back(std::move(found));
                               }};

    LifecycleRig() { terminals.forkForReal = true; }

    // A spawned session whose real shell has started, as when its view
    // settles in the window.
    Session& spawned() {
        Session* s = lifecycle.spawn();
        reports(*s).ready();
        EXPECT_GT(s->terminal().shellPid(), 0);
        return *s;
    }
    void runs(Session& s, const std::string& command) { foreground[s.terminal().shellPid()] = command; }
};

TEST(SessionLifecycleAlone, ASpawnedSessionIsNumberedWiredShownFocusedAndSaved) {
    LifecycleRig r;
    const std::string groupID = r.groups.create(std::string("Work"), std::nullopt);
    r.groups.setCollapsed({groupID});
    Session* s = r.lifecycle.spawn(std::nullopt, groupID);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->number(), 1);
    EXPECT_EQ(r.sessions.session(s->id()), s);
    EXPECT_EQ(r.sessions.layout(), Layout::leaf(s->id()));
    EXPECT_EQ(r.sessions.focusedSessionID(), s->id());
    EXPECT_EQ(s->groupID(), groupID);
    EXPECT_TRUE(r.groups.collapsed().empty()) << "its group is opened";
    EXPECT_TRUE(r.stateFile.savePending());
    EXPECT_EQ(r.events, std::vector<TelemetryEvent>{TelemetryEvent::SessionSpawned{bucket(1)}});

    // Wired: a notice reaches the window, a focus from the terminal
    // focuses it, a start during a trial is reported.
    reports(*s).notice("copied");
    EXPECT_EQ(r.windowState.toast(), "copied");
    EXPECT_EQ(r.windowState.toastTone(), ToastTone::failure) << "a terminal's notice says what failed";
    Session* other = r.lifecycle.spawn();
    r.windowState.setQuickTerminalFocused(true);
    reports(*s).focused();
    ASSERT_TRUE(spinUntil([&] { return r.sessions.focusedSessionID() == s->id(); }));
    EXPECT_FALSE(r.windowState.quickTerminalFocused());
    reports(*other).ready();
    ASSERT_EQ(r.trial.started.size(), 1u);
    EXPECT_EQ(r.trial.started.front(), std::make_pair(other->id(), std::optional<std::string>()));
}

TEST(SessionLifecycleAlone, NothingOpensOrClosesWhileALiveUpdateHoldsTheSessions) {
    LifecycleRig r;
    Session* kept = r.lifecycle.spawn();
    r.role = HandoffRole::watching;
    EXPECT_EQ(r.lifecycle.spawn(), nullptr);
    EXPECT_EQ(r.windowState.toast(), r.lifecycle.heldByHandoff("opened"));
    r.lifecycle.close(kept->id(), false, true);
    r.lifecycle.closeAll();
    EXPECT_EQ(r.sessions.sessions().size(), 1u);
    EXPECT_EQ(r.windowState.toast(), r.lifecycle.heldByHandoff("closed"));
    EXPECT_TRUE(r.alerts.empty());
    r.role = HandoffRole::trial;
    EXPECT_FALSE(r.lifecycle.heldByHandoff("opened")) << "a trial runs sessions as usual";
}

TEST(SessionLifecycleAlone, ClosingARunningProgramAsksFirstThenTheSessionLeavesEverywhere) {
    LifecycleRig r;
    r.config->setConfirmCloseRunning(true);
    Session& a = r.spawned();
    Session& b = r.spawned();
    r.runs(b, "vim notes.txt");
    const std::string bID = b.id();

    r.answers = {1}; // Cancel
    r.lifecycle.close(bID);
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].message, "Close \u201C" + b.displayTitle() + "\u201D?");
    EXPECT_EQ(r.alerts[0].informative, "\u201Cvim notes.txt\u201D is still running here.");
    EXPECT_EQ(r.alerts[0].buttons, (std::vector<std::string>{"Close", "Cancel"}));
    EXPECT_NE(r.sessions.session(bID), nullptr) << "cancelled: kept";

    r.answers = {0};
    r.events.clear();
    r.clock.advance(90s);
    r.lifecycle.close(bID);
    EXPECT_EQ(r.sessions.session(bID), nullptr);
    EXPECT_EQ(std::count(r.sessions.order().begin(), r.sessions.order().end(), bID), 0);
    EXPECT_EQ(r.trial.closed, std::vector<std::string>{bID});
    EXPECT_TRUE(r.stateFile.savePending());
    EXPECT_EQ(r.sessions.layout(), Layout::leaf(a.id())) << "the pane goes to the next session";
    EXPECT_EQ(r.sessions.focusedSessionID(), a.id());
    const TelemetryEvent ended = TelemetryEvent::SessionEnded{SessionEndReason::userClosed, durationBucket(90)};
    EXPECT_EQ(r.events, std::vector<TelemetryEvent>{ended});

    r.lifecycle.close(a.id(), false, true); // the control interface: no question
    EXPECT_EQ(r.alerts.size(), 2u);
    EXPECT_TRUE(r.sessions.sessions().empty());
    EXPECT_FALSE(r.sessions.focusedSessionID());
}

TEST(SessionLifecycleAlone, AShellThatEndsClosesItsSessionWithoutAQuestion) {
    LifecycleRig r;
    r.config->setConfirmCloseRunning(true);
    Session& s = r.spawned();
    const std::string id = s.id();
    r.runs(s, "make");
    reports(s).childExited();
    ASSERT_TRUE(spinUntil([&] { return r.sessions.session(id) == nullptr; }));
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(r.trial.closed, std::vector<std::string>{id});
}

TEST(SessionLifecycleAlone, TheQuitCountsSessionsRunningProgramsTheirQuickTerminalsIncluded) {
    LifecycleRig r;
    r.config->setConfirmCloseRunning(true);
    Session& a = r.spawned();
    Session& b = r.spawned();
    EXPECT_TRUE(r.lifecycle.confirmQuit()) << "idle shells: no question";
    EXPECT_TRUE(r.alerts.empty());

    r.runs(a, "top");
    r.sessions.setFocusedSessionID(b.id());
    r.quick.toggle();
    Session* quick = r.quick.current();
    reports(*quick).ready();
    r.runs(*quick, "python3");
    EXPECT_EQ(r.lifecycle.sessionsRunningPrograms(), 2);
    r.answers = {1};
    EXPECT_FALSE(r.lifecycle.confirmQuit());
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].message, "Quit Zorvik?");
    EXPECT_EQ(r.alerts[0].informative, "2 sessions are running programs:\n\u201Ctop\u201D in \u201C" + a.displayTitle() +
                                           "\u201D\n\u201Cpython3\u201D in the Quick Terminal of \u201C" +
                                           b.displayTitle() + "\u201D");
    r.answers = {0};
    EXPECT_TRUE(r.lifecycle.confirmQuit());
}

// The quit question names what runs where, each command written as the
// probe gives it (with its quoting), the first five and then how many more.
TEST(SessionLifecycleAlone, TheQuitQuestionNamesWhatRunsInWhichSession) {
    LifecycleRig r;
    r.config->setConfirmCloseRunning(true);
    auto quoted = [](const std::string& text) { return "\u201C" + text + "\u201D"; };
    Session& first = r.spawned();
    r.runs(first, "python3 -c 'import time; time.sleep(303)'");
    r.answers = {1};
    EXPECT_FALSE(r.lifecycle.confirmQuit());
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].informative, quoted("python3 -c 'import time; time.sleep(303)'") + " is still running in " +
                                           quoted(first.displayTitle()) + ".");

    std::string expected = "7 sessions are running programs:\n" + quoted("python3 -c 'import time; time.sleep(303)'") +
                           " in " + quoted(first.displayTitle());
    for (int i = 2; i <= 7; ++i) {
        Session& s = r.spawned();
        r.runs(s, "vim notes" + std::to_string(i) + ".txt");
        if (i <= 5)
            expected += "\n" + quoted("vim notes" + std::to_string(i) + ".txt") + " in " + quoted(s.displayTitle());
    }
    expected += "\nand 2 more.";
    r.answers = {1};
    EXPECT_FALSE(r.lifecycle.confirmQuit());
    ASSERT_EQ(r.alerts.size(), 2u);
    EXPECT_EQ(r.alerts[1].informative, expected);
}

// A session started to run an agent the login shell does not find says so
// in a toast with how to install it, and in its row; one started before the
// installed agents are known is told once they are.
TEST(SessionLifecycleAlone, ASessionStartedForAMissingAgentSaysItIsNotInstalledAndHow) {
    LifecycleRig r;
    auto launch = [&](std::optional<std::string> command) {
        Profile p;
        p.id = Uuid::random();
        p.name = command.value_or("shell");
        p.cwd = "/";
        p.command = std::move(command);
        return r.lifecycle.spawn(p, std::nullopt);
    };
    r.probeAnswer = std::set<AgentKind>{AgentKind::codex}; // asked again, the shell still finds only Codex
    Session* early = launch("claude --continue");
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(r.windowState.toast().has_value()) << "not known yet";
    EXPECT_EQ(early->missingAgent(), std::nullopt);
    r.lifecycle.setInstalledAgents({AgentKind::codex});
    const std::string claudeText =
        "Claude Code is not installed: \u201Cclaude\u201D is not on your login shell's PATH. Install it with "
        "\u201Cnpm install -g @anthropic-ai/claude-code\u201D, or add the folder that holds \u201Cclaude\u201D to "
        "PATH in your shell's profile (~/.profile).";
    EXPECT_EQ(r.windowState.toast(), claudeText);
    EXPECT_EQ(r.windowState.toastTone(), ToastTone::failure);
    EXPECT_EQ(early->missingAgent(), AgentKind::claude);

    struct Case {
        std::optional<std::string> command;
        std::optional<AgentKind> missing;
    };
    const Case cases[] = {
        {"claude", AgentKind::claude},
        {"codex", std::nullopt}, // installed
        {"agy", AgentKind::antigravity},
        {"vim notes.txt", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.value_or("(none)"));
        r.windowState.setToast(std::nullopt);
        Session* s = launch(c.command);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->missingAgent(), c.missing);
        EXPECT_EQ(r.windowState.toast().has_value(), c.missing.has_value());
        if (c.missing)
            EXPECT_TRUE(r.windowState.toast()->rfind(std::string(displayName(*c.missing)) + " is not installed: ", 0) ==
                        0);
    }
    // Antigravity has no installer command: the advice names it instead.
    EXPECT_NE(MissingAgent::notInstalledText(AgentKind::antigravity, "agy").find("Install Antigravity, or add"),
              std::string::npos);
}

// The agents found at launch may be out of date: an agent installed since
// is looked for again before a session is said to lack it, and a session
// whose agent has shown itself meanwhile is never said to lack it.
TEST(SessionLifecycleAlone, AnAgentMissingAtLaunchIsLookedForAgainBeforeTheSessionIsMarked) {
    LifecycleRig r;
    auto launch = [&](const std::string& command) {
        Profile p;
        p.id = Uuid::random();
        p.name = command;
        p.cwd = "/";
        p.command = command;
        return r.lifecycle.spawn(p, std::nullopt);
    };
    r.lifecycle.setInstalledAgents({}); // nothing found at launch

    // Installed since the launch: found when asked again.
    Session* installed = launch("claude");
    ASSERT_EQ(r.probesAsked.size(), 1u);
    EXPECT_EQ(installed->missingAgent(), std::nullopt) << "nothing is said before the shell answers";
    EXPECT_FALSE(r.windowState.toast().has_value());
    r.probesAsked.back()({AgentKind::claude});
    EXPECT_EQ(installed->missingAgent(), std::nullopt);
    EXPECT_FALSE(r.windowState.toast().has_value());
    // The new answer stands: another Claude Code session asks nothing.
    launch("claude --continue");
    EXPECT_EQ(r.probesAsked.size(), 1u);

    // Still missing when asked again: marked and told.
    Session* missing = launch("agy");
    ASSERT_EQ(r.probesAsked.size(), 2u);
    r.probesAsked.back()({AgentKind::claude});
    EXPECT_EQ(missing->missingAgent(), AgentKind::antigravity);
    ASSERT_TRUE(r.windowState.toast().has_value());
    EXPECT_EQ(r.windowState.toast()->rfind("Antigravity is not installed: ", 0), 0u);
    r.windowState.setToast(std::nullopt);

    // Started before the launch's answer came, which may be older than the
    // session: asked again too.
    LifecycleRig early;
    Session* waited = [&] {
        Profile p;
        p.id = Uuid::random();
        p.cwd = "/";
        p.command = "claude";
        return early.lifecycle.spawn(p, std::nullopt);
    }();
    early.lifecycle.setInstalledAgents({});
    ASSERT_EQ(early.probesAsked.size(), 1u);
    early.probesAsked.back()({AgentKind::claude});
    EXPECT_EQ(waited->missingAgent(), std::nullopt);
    EXPECT_FALSE(early.windowState.toast().has_value());

    // The agent reported before the shell answered (a PATH the login shell
    // does not read): it is there.
    Session* reported = launch("codex");
    ASSERT_EQ(r.probesAsked.size(), 3u);
    StatusSnapshot working;
    working.state = SessionState::working;
    working.agent = AgentKind::codex;
    reported->agent().setStatus(working);
    r.probesAsked.back()({AgentKind::claude});
    EXPECT_EQ(reported->missingAgent(), std::nullopt);
    EXPECT_FALSE(r.windowState.toast().has_value());

    // A session closed before the answer is left alone.
    Session* closed = launch("codex");
    const std::string closedID = closed->id();
    r.lifecycle.close(closedID, false, true);
    r.probesAsked.back()({});
    EXPECT_EQ(r.sessions.session(closedID), nullptr);
    EXPECT_FALSE(r.windowState.toast().has_value());
}

} // namespace
} // namespace zorvik::test
