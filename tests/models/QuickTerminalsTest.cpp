// The quick terminals alone: over the sessions, the window state and a
// session maker of terminal doubles, with the wiring of a promoted terminal
// and the trial's reports recorded.
#include "EventLoop.h"
#include "SessionPartsRig.h"
#include "models/QuickTerminals.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

struct QuickRig : SessionPartsRig {
    RecordingWiring wiring;
    RecordingReports trial;
    QuickTerminals quick{{.sessions = sessions,
                          .windowState = windowState,
                          .maker = maker,
                          .wiring = wiring,
                          .stateFile = stateFile,
                          .reports = trial,
                          .window = window,
                          .record = recorder(),
                          .role = roleSource()}};

    // A session in a folder of its own, focused and shown alone.
    Session& focused(const std::string& id) {
        std::filesystem::create_directories(folder());
        Profile profile;
        profile.id = Uuid::random();
        profile.cwd = folder();
        std::shared_ptr<Session> s = make(1, profile, false, false, id);
        sessions.append(s);
        sessions.setLayout(Layout::leaf(id));
        sessions.setFocusedSessionID(id);
        return *s;
    }
    std::string folder() const { return (home.path() / "work").string(); }
};

TEST(QuickTerminalsAlone, ToggleStartsTheFocusedSessionsTerminalInItsFolderThenHidesIt) {
    QuickRig r;
    r.quick.toggle();
    EXPECT_TRUE(r.quick.all().empty()) << "no focused session: nothing";

    r.focused("a");
    r.windowVisible = false;
    const int changesBefore = r.changes;
    r.quick.toggle();
    Session* quick = r.quick.current();
    ASSERT_NE(quick, nullptr);
    EXPECT_TRUE(quick->isScratch());
    EXPECT_EQ(quick->cwd(), r.folder()) << "in its owner's folder";
    EXPECT_EQ(r.quick.of("a"), quick);
    EXPECT_TRUE(r.quick.isOpen());
    EXPECT_TRUE(r.windowState.quickTerminalFocused());
    EXPECT_EQ(r.reopened, 1) << "a hidden window is reopened for it";
    EXPECT_GT(r.changes, changesBefore) << "a new quick terminal is a change of the sessions";
    EXPECT_EQ(r.events, std::vector<TelemetryEvent>{TelemetryEvent::FeatureUsed{Feature::quickTerminal}});
    EXPECT_EQ(r.sessions.session(quick->id()), nullptr) << "a quick terminal is not one of the sessions";

    r.quick.toggle();
    EXPECT_FALSE(r.quick.isOpen());
    EXPECT_FALSE(r.windowState.quickTerminalFocused());
    EXPECT_EQ(r.quick.of("a"), quick) << "hidden, not ended";
    r.quick.toggle();
    EXPECT_EQ(r.quick.of("a"), quick) << "shown again, the same terminal";
}

TEST(QuickTerminalsAlone, NothingStartsOrBecomesASessionWhileALiveUpdateHoldsTheSessions) {
    QuickRig r;
    r.focused("a");
    r.role = HandoffRole::receiving;
    r.quick.toggle();
    EXPECT_TRUE(r.quick.all().empty());
    ASSERT_TRUE(r.windowState.toast());
    EXPECT_EQ(*r.windowState.toast(), "Zorvik is moving its sessions to the new version, so no session can be "
                                      "opened right now. Try again in a moment.");

    r.role = HandoffRole::none;
    r.quick.toggle();
    r.role = HandoffRole::watching;
    r.quick.promote();
    EXPECT_NE(r.quick.of("a"), nullptr) << "kept as the quick terminal";
    EXPECT_EQ(r.sessions.sessions().size(), 1u);
}

TEST(QuickTerminalsAlone, PromotedTheTerminalIsANumberedSessionWiredFocusedAndSaved) {
    QuickRig r;
    r.focused("a");
    r.sessions.setSessionCounter(1);
    r.quick.toggle();
    const std::string quickID = r.quick.current()->id();
    r.events.clear();
    r.quick.promote();

    Session* promoted = r.sessions.session(quickID);
    ASSERT_NE(promoted, nullptr);
    EXPECT_FALSE(promoted->isScratch());
    EXPECT_EQ(promoted->number(), 2);
    EXPECT_EQ(r.sessions.sessionCounter(), 2);
    EXPECT_EQ(r.wiring.wired, std::vector<std::string>{quickID}) << "the lifecycle takes it in";
    EXPECT_EQ(r.sessions.focusedSessionID(), quickID);
    EXPECT_TRUE(r.quick.all().empty());
    EXPECT_FALSE(r.windowState.quickTerminalFocused());
    EXPECT_TRUE(r.stateFile.savePending());
    EXPECT_EQ(r.events, std::vector<TelemetryEvent>{TelemetryEvent::SessionSpawned{bucket(2)}});
    EXPECT_EQ(r.windowState.toast(), "Now a session \u2014 start the agent in a new session for status");
}

TEST(QuickTerminalsAlone, AnEndedOrDiscardedTerminalLeavesAndIsReported) {
    QuickRig r;
    r.focused("a");
    r.quick.toggle();
    Session* quick = r.quick.current();
    const std::string quickID = quick->id();
    reports(*quick).childExited(); // its shell ended
    ASSERT_TRUE(spinUntil([&] { return r.quick.all().empty(); }));
    EXPECT_FALSE(r.quick.isOpen());
    EXPECT_FALSE(r.windowState.quickTerminalFocused());
    EXPECT_EQ(r.trial.closed, std::vector<std::string>{quickID});

    r.quick.toggle();
    const std::string second = r.quick.current()->id();
    EXPECT_NE(second, quickID);
    r.quick.discard("a");
    EXPECT_TRUE(r.quick.all().empty());
    EXPECT_FALSE(r.quick.isOpen());
    EXPECT_EQ(r.trial.closed, (std::vector<std::string>{quickID, second}));
}

} // namespace
} // namespace zorvik::test
