// The store's side of a live update alone: over the sessions, the quick
// terminals, the groups and the window state, with the window and
// notification ports recorded and the wiring of adopted sessions recorded.
#include "SessionPartsRig.h"
#include "models/AgentSetupState.h"
#include "models/Housekeeping.h"
#include "models/LiveSettings.h"
#include "models/QuickTerminals.h"
#include "models/StatusPolicy.h"
#include "models/StoreHandoff.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// Runs StoreHandoff between two ends that are both plain rigs: picture() turns one rig's sessions,
// groups, quick terminals and window state into records, and adopt() rebuilds them in another.
// Sessions whose terminal does not arrive then go through discard(). Around that,
// releaseServices() and resumeServices() switch the housekeeping and notifications off and on, and
// reportStart() and closes come out as signals. The parts read the role through roleSource(), so a
// test changes the stage of the update by assigning role.
struct HandoffRig : SessionPartsRig {
    RecordingWiring wiring;
    std::vector<bool> attached;
    StatusPolicy policy{sessions, *config, window, notifications, clock,
                        [](pid_t) { return std::optional<std::string>(); }, usage};
    // quick and handoff need each other: quick is given handoff before that member is constructed,
    // and handoff is then built from the finished quick. Nothing may report through it until the
    // whole rig exists, and handoff has to stay declared after quick.
    QuickTerminals quick{{.sessions = sessions,
                          .windowState = windowState,
                          .maker = maker,
                          .wiring = wiring,
                          .stateFile = stateFile,
                          .reports = handoff,
                          .window = window,
                          .record = usage,
                          .role = roleSource()}};
    AgentSetupState agentSetup{*config, windowState, clock, [this] { return std::static_pointer_cast<Agents>(agents); }};
    ScriptedSummaryPort summaries;
    Housekeeping housekeeping{sessions, quick.all(), *config,  *agents, policy,
                              agentSetup, summaries, clock, roleSource()};
    LiveSettings live{sessions, quick.all(), *config, window, nullptr, roleSource()};
    StoreHandoff handoff{parts(quick, policy), wiring, housekeeping, live, notifications};

    HandoffRig() {
        window.onPrimaryWindowFrame = [] { return std::optional<QRect>(QRect(10, 20, 800, 600)); };
        window.onApplicationActive = [] { return true; };
        // Keeps each switch in order, so a test can tell a detach followed by an attach from a
        // single call.
        notifications.onAttach = [this](bool on) { attached.push_back(on); };
    }

    // Two sessions in a group, the second focused, and the first's quick
    // terminal shown.
    void populate() {
        add("a");
        add("b");
        sessions.setSessionCounter(2);
        const std::string group = groups.create(std::string("Work"), std::string("a"));
        // Collapsed groups are named by id, not by title, which is why the id returned by create
        // is kept.
        groups.setCollapsed({group});
        // The reverse of the order of creation, so a test can tell the displayed order from the
        // order in which the sessions were added.
        sessions.setOrder({"b", "a"});
        // toggle() acts on the focused session, so "a" must have the focus first for the quick
        // terminal to become its own. The focus then moves to "b", leaving the quick terminal open
        // for a session that is not focused.
        sessions.setFocusedSessionID("a");
        quick.toggle();
        sessions.setFocusedSessionID("b");
        sessions.setLayout(Layout::leaf("b"));
    }
};

TEST(StoreHandoffAlone, ThePictureIsTheSessionsTheirQuickTerminalsAndTheWindowAsThePortsSayIt) {
    HandoffRig r;
    r.populate();
    const HandoffPicture picture = r.handoff.picture();
    EXPECT_EQ(picture.store.order, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(picture.store.groups, r.groups.list());
    EXPECT_EQ(picture.store.collapsedGroups, std::vector<std::string>{r.groups.list().front().id});
    EXPECT_EQ(picture.store.focusedSessionID, "b");
    EXPECT_EQ(picture.store.quickTerminalOpenFor, std::vector<std::string>{"a"});
    EXPECT_EQ(picture.store.sessionCounter, 2);
    // The frame is written as origin, then size: the rig's QRect(10, 20, 800, 600) gives {10, 20}
    // and {800, 600}.
    EXPECT_EQ(picture.store.windowFrame, "{{10, 20}, {800, 600}}");
    EXPECT_TRUE(picture.store.wasActive);

    // Two sessions and one quick terminal. The records follow the order of creation, "a" then "b",
    // with the quick terminal last, while the displayed order "b", "a" travels separately in
    // store.order.
    ASSERT_EQ(picture.sessions.size(), 3u);
    EXPECT_EQ(picture.sessions[0].id, "a");
    EXPECT_EQ(picture.sessions[1].id, "b");
    EXPECT_TRUE(picture.sessions[2].isScratch);
    EXPECT_EQ(picture.sessions[2].ownerID, "a");
    EXPECT_EQ(r.handoff.session(picture.sessions[2].id), r.quick.of("a")) << "quick terminals are found too";
    EXPECT_EQ(r.handoff.captureScrollback(picture.sessions[2].id), 400);
    // Counts the sessions without their quick terminals, hence 2 although the picture holds 3
    // records.
    EXPECT_EQ(r.handoff.sessionCount(), 2);
}

TEST(StoreHandoffAlone, AdoptedSessionsAreWiredOrderedGroupedAndFocusedAsPictured) {
    HandoffRig giving;
    giving.populate();
    HandoffPicture picture = giving.handoff.picture();
    ASSERT_TRUE(picture.sessions[0].waitingToStart) << "never shown over there: no shell yet";
    // This flag decides what discard does further down: "a" keeps it set and stays, "b" has it
    // cleared and is removed.
    picture.sessions[1].waitingToStart = false; // as if "b" had its shell

    HandoffRig r;
    // The role is set before adopt() so that the parts already see a receiving process while the
    // sessions are remade.
    r.role = HandoffRole::receiving;
    r.handoff.adopt(picture.store, picture.sessions);
    EXPECT_EQ(r.wiring.wired, (std::vector<std::string>{"a", "b"})) << "sessions, not quick terminals";
    EXPECT_EQ(r.sessions.order(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(r.groups.list(), giving.groups.list());
    EXPECT_EQ(r.groups.collapsed(), giving.groups.collapsed());
    EXPECT_EQ(r.sessions.focusedSessionID(), "b");
    EXPECT_EQ(r.sessions.layout(), Layout::leaf("b"));
    ASSERT_NE(r.quick.of("a"), nullptr);
    // The quick terminal keeps the id it had in the giving rig, so both sides can speak of it by
    // the same name.
    EXPECT_EQ(r.quick.of("a")->id(), picture.sessions[2].id);
    EXPECT_EQ(r.windowState.quickTerminalOpenFor(), std::set<std::string>{"a"});
    EXPECT_EQ(r.sessions.sessionCounter(), 2);
    // The adopted layout is the single leaf "b", so only "b" was on screen; "a" does not count as
    // shown, even with its quick terminal open.
    EXPECT_TRUE(r.handoff.shownAtTakeOver("b"));
    EXPECT_FALSE(r.handoff.shownAtTakeOver("a"));

    // No terminal came: "a" had none over there and waits for its own
    // shell; "b" had one and is dropped, the focus moving on.
    r.handoff.discard("a");
    // Removing "b" also takes it out of the order, which goes from "b", "a" to "a", and the focus
    // it held passes to "a".
    r.handoff.discard("b");
    EXPECT_NE(r.sessions.session("a"), nullptr);
    EXPECT_EQ(r.sessions.session("b"), nullptr);
    EXPECT_EQ(r.sessions.order(), std::vector<std::string>{"a"});
    EXPECT_EQ(r.sessions.focusedSessionID(), "a");
}

TEST(StoreHandoffAlone, TheServicesStopAndResumeThroughThePorts) {
    HandoffRig r;
    r.populate();
    // Watching has to be on first, or finding it off after the release would prove nothing.
    r.housekeeping.startWatching();
    r.handoff.releaseServices();
    EXPECT_FALSE(r.housekeeping.isWatching());
    EXPECT_EQ(r.attached, std::vector<bool>{false});
    // The release also sets the badge to 0, so no count from this process is left showing.
    EXPECT_EQ(r.badges.back(), 0);
    r.handoff.resumeServices();
    EXPECT_TRUE(r.housekeeping.isWatching());
    EXPECT_EQ(r.attached, (std::vector<bool>{false, true}));
}

TEST(StoreHandoffAlone, StartsAreToldOnlyDuringATrialClosesAlways) {
    HandoffRig r;
    r.populate();
    std::vector<HandoffSessionRecord> started;
    std::vector<std::string> closed;
    QObject::connect(&r.handoff, &StoreHandoff::sessionStarted,
                     [&](const HandoffSessionRecord& record, MovableTerminal*) { started.push_back(record); });
    QObject::connect(&r.handoff, &StoreHandoff::sessionClosed, [&](const std::string& id) { closed.push_back(id); });
    Session& a = *r.sessions.session("a");
    // The role is still none here, so the start must raise no signal.
    r.handoff.reportStart(a, std::nullopt);
    EXPECT_TRUE(started.empty());
    r.role = HandoffRole::trial;
    // The id is copied now because the quick terminal is discarded before the last check compares
    // against it.
    const std::string quickID = r.quick.of("a")->id();
    // The second argument names the owning session and comes out as ownerID in the record; a
    // session of its own passes nullopt, as above.
    r.handoff.reportStart(*r.quick.of("a"), std::string("a"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].id, quickID);
    EXPECT_EQ(started[0].ownerID, "a");
    // Nothing calls the handoff directly here: the close travels from quick through its reports
    // port to the sessionClosed signal, and carries the quick terminal's id, not that of its owner
    // "a".
    r.quick.discard("a"); // the quick terminal reports its own close
    EXPECT_EQ(closed, std::vector<std::string>{quickID});
}

} // namespace
} // namespace zorvik::test
