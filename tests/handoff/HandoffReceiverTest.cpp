// The receiving side's engine against a stand-in for the running version
// at the other end of a socket pair, with panes over real pseudo-terminals
// and a fixed clock.
#include "HandoffEngineTestSupport.h"

#include "handoff/HandoffReceiver.h"
#include "handoff/HandoffScreenBounds.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace zorvik {
namespace {

namespace M = HandoffMessages;
using test::FakePane;
using test::Peer;
using test::PtyChild;
using test::spinUntil;
using Stage = HandoffReceiver::Stage;
using Wall = std::chrono::system_clock;

// The receiving side around the receiver, and its store.
struct ReceiverTestHost final : HandoffReceiverHost, HandoffAdopting {
    std::map<std::string, std::unique_ptr<FakePane>> panes;
    std::set<std::string> withoutPane;
    std::set<std::string> hidden; // not shown at the take-over; their panes can wait
    std::vector<std::string> discarded;
    int takeOvers = 0;
    int terminalsConnectedCalls = 0;
    std::function<void()> onTerminalsConnected;
    std::vector<bool> committed;
    std::vector<std::string> abandoned;
    HandoffPicture journal;

    std::map<std::string, MovableTerminal*> adopt(const HandoffStoreRecord&,
                                              const std::vector<HandoffSessionRecord>& sessions) override {
        std::map<std::string, MovableTerminal*> out;
        for (const auto& r : sessions) {
            if (withoutPane.count(r.id))
                continue;
            panes[r.id] = std::make_unique<FakePane>(r.id);
            panes[r.id]->canWait = hidden.count(r.id) != 0;
            out[r.id] = panes[r.id].get();
        }
        return out;
    }
    void discard(const std::string& id) override { discarded.push_back(id); }
    void terminalsConnected() override {
        ++terminalsConnectedCalls;
        if (onTerminalsConnected)
            onTerminalsConnected();
    }
    bool shownAtTakeOver(const std::string& id) const override { return !hidden.count(id); }
    void handoffTakeOver() override { ++takeOvers; }
    HandoffPicture picture() const override { return journal; }
    void handoffCommitted(bool orphaned) override { committed.push_back(orphaned); }
    void abandonHandoff(const std::string& reason) override { abandoned.push_back(reason); }
};

HandoffSessionRecord record(const std::string& id) {
    HandoffSessionRecord r;
    r.id = id;
    r.title = id;
    return r;
}

std::string encodedScreen(const std::string& title) {
    snapshot_test::TestTerminal terminal(20, 4);
    terminal.feed("restored " + title);
    auto encoded = captureScreen(terminal.terminal, 100, title, terminal.exchange()).encoded();
    EXPECT_TRUE(encoded.ok());
    return std::string(encoded.bytes.begin(), encoded.bytes.end());
}

// The program's output waits unread in the pane's terminal.
bool outputWaiting(FakePane& pane) {
    pollfd p{pane.proc.childfd(), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

struct ReceiverFixture {
    test::SocketPair sockets;
    std::shared_ptr<ReceiverTestHost> host = std::make_shared<ReceiverTestHost>();
    Wall::time_point clock = Wall::time_point(std::chrono::hours(500000));
    bool oldAlive = false;
    std::shared_ptr<HandoffReceiver> receiver;
    std::unique_ptr<Peer> peer;
    std::vector<std::unique_ptr<PtyChild>> children;

    explicit ReceiverFixture(std::optional<HandoffTestFault> fault = std::nullopt) {
        HandoffReceiver::Options options;
        options.fault = fault;
        options.clock = [this] { return clock; };
        options.oldVersionAlive = [this] { return oldAlive; };
        options.heartbeatInterval = std::chrono::hours(1); // the tests beat themselves
        receiver = HandoffReceiver::make(HandoffConnection::make(std::exchange(sockets.a, -1)), host, host.get(),
                                         "secret", "2.0", options);
        peer = std::make_unique<Peer>(std::exchange(sockets.b, -1));
        receiver->start();
        EXPECT_TRUE(peer->waitFor<M::Hello>());
        EXPECT_EQ(peer->nth<M::Hello>(0), (M::Hello{1, "secret", "2.0", handoffScreenBounds::ours()}));
    }
    ~ReceiverFixture() {
        peer.reset();
        receiver.reset();
    }

    // `laterScreens`: the running version offers the screens that do not
    // show at once after `ready`.
    // `screenTails`: it offers them with their tails too.
    // `closedBeforeTrial`: it hears of sessions closed here from the cut-over on.
    void welcome(const std::vector<std::string>& ids, bool laterScreens = false, bool screenTails = false,
                 bool closedBeforeTrial = false) {
        M::Welcome w;
        w.laterScreens = laterScreens;
        w.screenTails = screenTails;
        w.closedBeforeTrial = closedBeforeTrial;
        for (const auto& id : ids)
            w.sessions.push_back(record(id));
        peer->send(w);
        ASSERT_TRUE(peer->waitFor<M::Prepared>());
        EXPECT_EQ(receiver->stage(), Stage::attaching);
    }
    // Sends terminals for `ids` (children made here) and `extra` surplus
    // descriptors, stamped `gap` before the receiver's clock.
    void terminals(const std::vector<std::string>& ids, std::chrono::milliseconds gap, int extra = 0,
                   const std::string& script = "echo held output; exec sleep 600") {
        M::Terminals t;
        t.detachedAt = clock - gap;
        std::vector<int> fds;
        for (const auto& id : ids) {
            children.push_back(std::make_unique<PtyChild>(script));
            t.terminals.push_back({id, children.back()->pid});
            fds.push_back(children.back()->master);
        }
        for (int i = 0; i < extra; ++i) {
            children.push_back(std::make_unique<PtyChild>());
            fds.push_back(children.back()->master);
        }
        peer->send(t, fds);
    }
    void screens(const std::vector<std::string>& ids) {
        for (const auto& id : ids)
            peer->send(M::Snapshot{id, encodedScreen(id)});
        peer->send(M::SnapshotsDone{});
    }
    void confirmed(const std::vector<std::string>& ids) {
        welcome(ids);
        terminals(ids, std::chrono::milliseconds(20));
        screens(ids);
        ASSERT_TRUE(peer->waitFor<M::Ready>());
    }
    void trial(const std::vector<std::string>& ids) {
        confirmed(ids);
        peer->send(M::Released{});
        ASSERT_TRUE(peer->waitFor<M::Heartbeat>());
        EXPECT_EQ(receiver->stage(), Stage::trial);
    }
    // A trial whose running version hands the keyboard over with it.
    void trialWithTheKeyboard(const std::vector<std::string>& ids) {
        M::Welcome w;
        w.keyboardHandOver = true;
        for (const auto& id : ids)
            w.sessions.push_back(record(id));
        peer->send(w);
        ASSERT_TRUE(peer->waitFor<M::Prepared>());
        terminals(ids, std::chrono::milliseconds(5));
        screens(ids);
        ASSERT_TRUE(peer->waitFor<M::Ready>());
        peer->send(M::Released{});
        ASSERT_TRUE(peer->waitFor<M::Heartbeat>());
    }
};

TEST(HandoffReceiver, EverySessionAttachedReplayedAndReported) {
    ReceiverFixture f;
    std::vector<std::size_t> attachedAtConnected;
    bool replayedBeforeConnected = false;
    f.host->onTerminalsConnected = [&] {
        attachedAtConnected.push_back(f.receiver->attachedCount());
        for (const auto& [id, pane] : f.host->panes)
            replayedBeforeConnected |= std::count(pane->calls.begin(), pane->calls.end(), "replay") > 0;
    };
    f.welcome({"a", "b", "c"});
    f.terminals({"a", "b", "c"}, std::chrono::milliseconds(1234));
    // The snapshots are still decoding when the last message arrives.
    f.screens({"a", "b", "c"});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    EXPECT_EQ(f.peer->nth<M::Ready>(0), (M::Ready{3, 1234, true, true}));
    EXPECT_TRUE(f.host->discarded.empty());
    for (const auto& [id, pane] : f.host->panes) {
        SCOPED_TRACE(id);
        // Held from the attachment, shown after the restored screen; the
        // restored screen is the program's own, so it is not asked to redraw.
        EXPECT_EQ(std::vector<std::string>(pane->calls.begin(), pane->calls.begin() + 3),
                  (std::vector<std::string>{"hold", "replay", "release"}));
        EXPECT_EQ(std::count(pane->calls.begin(), pane->calls.end(), "nudge"), 0);
        EXPECT_EQ(pane->replayedTitle, id);
        EXPECT_TRUE(pane->proc.running());
        EXPECT_TRUE(spinUntil([&] { return pane->shown.find("held output") != std::string::npos; }));
    }
    EXPECT_EQ(f.receiver->stage(), Stage::confirmed);
    // Said once, as the last terminal is connected, before any screen is rebuilt.
    EXPECT_EQ(attachedAtConnected, std::vector<std::size_t>{3});
    EXPECT_FALSE(replayedBeforeConnected);
}

TEST(HandoffReceiver, ATerminalThatNeverComesLeavesTheSayingToTheFirstScreen) {
    ReceiverFixture f;
    std::vector<std::size_t> attachedAtConnected;
    f.host->onTerminalsConnected = [&] { attachedAtConnected.push_back(f.receiver->attachedCount()); };
    f.welcome({"a", "b"});
    f.terminals({"a"}, std::chrono::milliseconds(20));
    ASSERT_TRUE(spinUntil([&] { return f.receiver->attachedCount() == 1; }));
    test::drainMainQueue();
    EXPECT_TRUE(attachedAtConnected.empty()) << "b's terminal may still come";
    f.screens({"a"});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    EXPECT_EQ(attachedAtConnected, std::vector<std::size_t>{1});
}

TEST(HandoffReceiver, HiddenScreensAreRebuiltAfterReadyWithTheirHeldOutputAfterThem) {
    ReceiverFixture f;
    f.host->hidden = {"b", "c"};
    f.welcome({"a", "b", "c"});
    std::map<std::string, std::optional<Stage>> stageAtReplay;
    for (const auto& [id, pane] : f.host->panes)
        pane->onReplay = [&, id = id] { stageAtReplay[id] = f.receiver->stage(); };
    f.terminals({"a", "b", "c"}, std::chrono::milliseconds(40));
    f.screens({"a", "b", "c"});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    EXPECT_EQ(f.peer->nth<M::Ready>(0), (M::Ready{3, 40, true, true}));
    EXPECT_EQ(stageAtReplay["a"], Stage::attaching);
    for (const std::string id : {"b", "c"}) {
        SCOPED_TRACE(id);
        FakePane& pane = *f.host->panes[id];
        ASSERT_TRUE(spinUntil([&] { return pane.calls.size() >= 4; }));
        EXPECT_EQ(stageAtReplay[id], Stage::confirmed) << "rebuilt after ready, without being asked";
        EXPECT_EQ(pane.calls, (std::vector<std::string>{"hold", "later", "replay", "release"}));
        EXPECT_EQ(pane.replayedTitle, id);
        EXPECT_TRUE(spinUntil([&] { return pane.shown.find("held output") != std::string::npos; }));
    }
}

TEST(HandoffReceiver, OfferedLaterScreensReadyWaitsOnlyForTheShownOnes) {
    ReceiverFixture f;
    f.host->hidden = {"b", "c", "d"};
    f.welcome({"a", "b", "c", "d"}, true);
    EXPECT_EQ(f.peer->nth<M::Prepared>(0).firstScreens, std::vector<std::string>{"a"});
    EXPECT_FALSE(f.peer->nth<M::Prepared>(0).screenTails) << "not offered: not asked for";
    f.terminals({"a", "b", "c", "d"}, std::chrono::milliseconds(30));
    f.screens({"a"});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    EXPECT_EQ(f.peer->nth<M::Ready>(0), (M::Ready{4, 30, true, true}));
    FakePane& a = *f.host->panes["a"];
    EXPECT_EQ(std::vector<std::string>(a.calls.begin(), a.calls.begin() + 3),
              (std::vector<std::string>{"hold", "replay", "release"}));
    EXPECT_TRUE(spinUntil([&] { return a.shown.find("held output") != std::string::npos; }));
    for (const std::string id : {"b", "c", "d"}) {
        SCOPED_TRACE(id);
        FakePane& pane = *f.host->panes[id];
        // The running version reads on until it captures the screen: the
        // program's output waits in its terminal meanwhile.
        EXPECT_TRUE(spinUntil([&] { return outputWaiting(pane); }));
        test::drainMainQueue();
        EXPECT_TRUE(outputWaiting(pane)) << "nothing read before the screen comes";
        EXPECT_EQ(pane.held, std::string());
        EXPECT_TRUE(pane.proc.running()) << "input and the exit are taken meanwhile";
        EXPECT_EQ(pane.calls, (std::vector<std::string>{"hold", "screen later"})) << "held until its screen comes";
    }
    // "b" before the take-over, "c" during the trial, "d" never.
    f.peer->send(M::Snapshot{"b", encodedScreen("b")});
    ASSERT_TRUE(spinUntil([&] { return f.host->panes["b"]->calls.size() >= 5; }));
    EXPECT_TRUE(spinUntil([&] { return f.host->panes["b"]->shown.find("held output") != std::string::npos; }))
        << "read once its screen came, shown after it";
    f.peer->send(M::Released{});
    ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
    f.host->panes["c"]->canWait = false; // shown by now: rebuilt as it arrives
    f.peer->send(M::Snapshot{"c", encodedScreen("c")});
    ASSERT_TRUE(spinUntil([&] { return f.host->panes["c"]->calls.size() >= 4; }));
    EXPECT_EQ(f.host->panes["b"]->calls,
              (std::vector<std::string>{"hold", "screen later", "later", "replay", "release"}));
    EXPECT_EQ(f.host->panes["c"]->calls,
              (std::vector<std::string>{"hold", "screen later", "replay", "release"}));
    EXPECT_EQ(f.host->panes["c"]->replayedTitle, "c");
    EXPECT_EQ(f.host->panes["d"]->calls, (std::vector<std::string>{"hold", "screen later"}));
    EXPECT_TRUE(outputWaiting(*f.host->panes["d"]));
    f.peer->send(M::SnapshotsDone{});
    ASSERT_TRUE(spinUntil([&] { return !f.host->panes["d"]->held; }));
    EXPECT_EQ(f.host->panes["d"]->calls, (std::vector<std::string>{"hold", "screen later", "release"}));
    EXPECT_TRUE(spinUntil([&] { return f.host->panes["d"]->shown.find("held output") != std::string::npos; }))
        << "read once no screen comes";
    // Nothing comes after the last screen.
    f.peer->send(M::Snapshot{"d", encodedScreen("d")});
    ASSERT_TRUE(f.peer->waitFor<M::Failed>());
    EXPECT_EQ(f.peer->nth<M::Failed>(0).reason, "unexpected snapshot while trial");
}

// With tails: a screen is put in place without reading its terminal (the
// running version still does), said to be in place, and shown with the
// tail and then what the terminal held; `ready` waits for the tails of the
// screens shown at once, and a later screen whose tail never comes shows at
// the end of the screens.
TEST(HandoffReceiver, ALaterScreenWaitsInPlaceForItsTailThenReadsItsTerminal) {
    ReceiverFixture f;
    f.host->hidden = {"b", "c"};
    f.welcome({"a", "b", "c"}, true, true);
    EXPECT_TRUE(f.peer->nth<M::Prepared>(0).screenTails);
    f.terminals({"a", "b", "c"}, std::chrono::milliseconds(5));
    f.screens({"a"});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>());
    EXPECT_EQ(f.peer->nth<M::ScreenInPlace>(0).id, "a");
    FakePane& a = *f.host->panes["a"];
    EXPECT_TRUE(spinUntil([&] { return outputWaiting(a); })) << "not read before its tail";
    test::drainMainQueue();
    EXPECT_EQ(f.peer->count<M::Ready>(), 0) << "ready waits for the tail";
    f.peer->send(M::ScreenTail{"a", "tail of a\r\n"});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    ASSERT_GE(a.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(a.calls.begin(), a.calls.begin() + 4),
              (std::vector<std::string>{"hold", "replay", "answered", "release"}));
    ASSERT_TRUE(spinUntil([&] { return a.shown.find("held output") != std::string::npos; })) << a.shown;
    EXPECT_EQ(a.shown.rfind("tail of a\r\n", 0), 0u) << a.shown;
    f.peer->send(M::Released{});
    ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
    FakePane& b = *f.host->panes["b"];
    FakePane& c = *f.host->panes["c"];
    f.peer->send(M::Snapshot{"b", encodedScreen("b")});
    f.peer->send(M::Snapshot{"c", encodedScreen("c")});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>(3));
    // Screens are rebuilt apart, so either may be in place first.
    EXPECT_EQ((std::set<std::string>{f.peer->nth<M::ScreenInPlace>(1).id, f.peer->nth<M::ScreenInPlace>(2).id}),
              (std::set<std::string>{"b", "c"}));
    for (FakePane* pane : {&b, &c}) {
        EXPECT_EQ(pane->calls, (std::vector<std::string>{"hold", "screen later", "later", "replay"}));
        EXPECT_TRUE(spinUntil([&] { return outputWaiting(*pane); })) << "the running version reads it";
        EXPECT_EQ(pane->held, std::string());
    }
    f.peer->send(M::ScreenTail{"b", "tail of b\r\n"});
    ASSERT_TRUE(spinUntil([&] { return b.shown.find("held output") != std::string::npos; })) << b.shown;
    EXPECT_EQ(b.calls, (std::vector<std::string>{"hold", "screen later", "later", "replay", "answered", "release"}));
    EXPECT_EQ(b.shown.rfind("tail of b\r\n", 0), 0u) << "the tail first, then what is read here: " << b.shown;
    // A tail again, or for a screen that waits for none, changes nothing.
    f.peer->send(M::ScreenTail{"b", "again"});
    f.peer->send(M::ScreenTail{"a", "a's again"});
    test::drainMainQueue();
    EXPECT_TRUE(outputWaiting(c));
    f.peer->send(M::SnapshotsDone{});
    ASSERT_TRUE(spinUntil([&] { return c.shown.find("held output") != std::string::npos; })) << c.shown;
    EXPECT_EQ(c.calls, (std::vector<std::string>{"hold", "screen later", "later", "replay", "release"}));
    EXPECT_EQ(b.shown.find("again"), std::string::npos);
    EXPECT_EQ(a.shown.find("a's again"), std::string::npos);
    EXPECT_EQ(f.peer->count<M::Failed>(), 0);
}

TEST(HandoffReceiver, ScreensStillToComeWhenTheOldVersionGoesAwayShowTheirHeldOutput) {
    for (const bool beforeTrial : {true, false}) {
        SCOPED_TRACE(beforeTrial ? "confirmed" : "trial");
        ReceiverFixture f;
        f.host->hidden = {"b"};
        f.welcome({"a", "b"}, true);
        f.terminals({"a", "b"}, std::chrono::milliseconds(5));
        f.screens({"a"});
        ASSERT_TRUE(f.peer->waitFor<M::Ready>());
        if (!beforeTrial) {
            f.peer->send(M::Released{});
            ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
        }
        FakePane& b = *f.host->panes["b"];
        ASSERT_TRUE(spinUntil([&] { return outputWaiting(b); }));
        f.peer.reset();
        ASSERT_TRUE(spinUntil([&] { return !f.host->committed.empty(); }));
        EXPECT_EQ(f.host->committed, std::vector<bool>{true});
        EXPECT_FALSE(b.held);
        EXPECT_TRUE(spinUntil([&] { return b.shown.find("held output") != std::string::npos; }))
            << "nobody else reads it now";
    }
}

TEST(HandoffReceiver, AScreenNeededBeforeItsTurnIsRebuiltThenAndOnlyOnce) {
    ReceiverFixture f;
    f.host->hidden = {"b"};
    f.welcome({"a", "b"});
    FakePane& b = *f.host->panes["b"];
    f.terminals({"a", "b"}, std::chrono::milliseconds(5));
    f.peer->send(M::Snapshot{"b", encodedScreen("b")});
    ASSERT_TRUE(spinUntil([&] { return b.waitingRebuild != nullptr; }));
    // Shown (or read) while the other screens still travel.
    b.restoreNow();
    EXPECT_EQ(b.calls, (std::vector<std::string>{"hold", "later", "replay", "release"}));
    EXPECT_TRUE(spinUntil([&] { return b.shown.find("held output") != std::string::npos; }));
    f.screens({"a"});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    // The rebuilds after ready find nothing left for "b".
    FakePane& a = *f.host->panes["a"];
    EXPECT_TRUE(spinUntil([&] { return a.calls.size() >= 3; }));
    test::drainMainQueue();
    EXPECT_EQ(std::count(b.calls.begin(), b.calls.end(), "replay"), 1);
}

TEST(HandoffReceiver, DescriptorsThatFindNoPaneAreClosed) {
    ReceiverFixture f;
    f.welcome({"a", "b"});
    const int before = test::openMasterCount();
    // "a", an id nobody announced, "a" again, and two descriptors too many.
    f.terminals({"a", "stranger", "a"}, std::chrono::milliseconds(5), 2);
    f.peer->send(M::SnapshotsDone{});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    EXPECT_EQ(f.peer->nth<M::Ready>(0).attached, 1);
    EXPECT_EQ(f.host->discarded, std::vector<std::string>{"b"}) << "its terminal never came";
    EXPECT_FALSE(f.receiver->hasPane("b"));
    // The peer's own five masters, and the one the receiver kept.
    EXPECT_EQ(test::openMasterCount(), before + 5 + 1);
    EXPECT_EQ(f.host->panes["a"]->calls, (std::vector<std::string>{"hold", "release"}));
}

// Whether every copy of the other end of `fd`'s pair is closed, here and
// wherever it was passed: `fd` then reads the end.
bool otherEndGone(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
}

// The control socket comes with the release: the first descriptor is kept
// for the application, once, and any more are closed. A running version
// that passes none (an older one) leaves none.
TEST(HandoffReceiver, TheControlSocketOfTheReleaseIsKeptForTheApplication) {
    for (const int passed : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(passed) + " descriptors");
        ReceiverFixture f;
        f.confirmed({"a"});
        std::vector<int> sent, watching;
        for (int i = 0; i < passed; ++i) {
            int pair[2] = {-1, -1};
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            sent.push_back(pair[0]);
            watching.push_back(pair[1]);
        }
        f.peer->send(M::Released{}, sent);
        ASSERT_TRUE(spinUntil([&] { return f.host->takeOvers == 1; }));
        for (const int fd : sent)
            ::close(fd); // the receiver's copies are all that is left
        const int kept = f.receiver->takeControlSocket();
        EXPECT_EQ(f.receiver->takeControlSocket(), -1) << "given twice";
        for (int i = 1; i < passed; ++i)
            EXPECT_TRUE(spinUntil([&] { return otherEndGone(watching[std::size_t(i)]); })) << "descriptor " << i << " kept";
        if (passed == 0) {
            EXPECT_EQ(kept, -1);
        } else {
            ASSERT_GE(kept, 0);
            EXPECT_FALSE(otherEndGone(watching.front())) << "the first descriptor was not the one kept";
            ::close(kept);
            EXPECT_TRUE(otherEndGone(watching.front())) << "the first descriptor is not the one kept";
        }
        for (const int fd : watching)
            ::close(fd);
    }
}

TEST(HandoffReceiver, TheGapIsNeverNegativeAndZeroWithoutTerminals) {
    {
        ReceiverFixture f;
        f.welcome({"a"});
        f.terminals({"a"}, std::chrono::milliseconds(-800)); // stamped after our clock
        f.peer->send(M::SnapshotsDone{});
        ASSERT_TRUE(f.peer->waitFor<M::Ready>());
        EXPECT_EQ(f.peer->nth<M::Ready>(0), (M::Ready{1, 0, true, true}));
    }
    {
        ReceiverFixture f;
        f.welcome({"a"});
        f.peer->send(M::SnapshotsDone{});
        ASSERT_TRUE(f.peer->waitFor<M::Ready>());
        EXPECT_EQ(f.peer->nth<M::Ready>(0), (M::Ready{0, 0, true, true}));
    }
}

TEST(HandoffReceiver, AScreenThatDoesNotDecodeStillShowsItsHeldOutput) {
    ReceiverFixture f;
    f.welcome({"a"});
    f.terminals({"a"}, std::chrono::milliseconds(5));
    f.peer->send(M::Snapshot{"a", "not a screen"});
    f.peer->send(M::SnapshotsDone{});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    EXPECT_EQ(f.host->panes["a"]->calls, (std::vector<std::string>{"hold", "release", "nudge", "release"}));
    // Never an empty pane without a word: the terminal says what was lost
    // and why, and the count for the banner has it.
    ASSERT_EQ(f.host->panes["a"]->notes.size(), 1u);
    EXPECT_EQ(f.host->panes["a"]->notes[0].rfind("What this session showed before the update could not be carried "
                                                 "over (the screen snapshot could not be decompressed",
                                                 0),
              0u)
        << f.host->panes["a"]->notes[0];
    EXPECT_EQ(f.receiver->screensNotWhole(), 1);
}

TEST(HandoffReceiver, UnexpectedMessagesFailWithTheirNameAndStage) {
    struct Case {
        const char* name;
        int prior; // 0 greeting, 1 attaching, 2 confirmed, 3 trial
        HandoffMessage message;
        const char* text;
    } cases[] = {
        {"commit before released", 2, M::Commit{}, "unexpected commit while confirmed"},
        {"a screen before welcome", 0, M::SnapshotsDone{}, "unexpected snapshotsDone while greeting"},
        {"released twice", 3, M::Released{}, "unexpected released while trial"},
        {"welcome again", 1, M::Welcome{}, "unexpected welcome while attaching"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverFixture f;
        if (c.prior == 1)
            f.welcome({"a"});
        else if (c.prior == 2)
            f.confirmed({"a"});
        else if (c.prior == 3)
            f.trial({"a"});
        f.peer->send(c.message);
        ASSERT_TRUE(f.peer->waitFor<M::Failed>());
        EXPECT_EQ(f.peer->nth<M::Failed>(0).reason, c.text);
        ASSERT_TRUE(spinUntil([&] { return !f.host->abandoned.empty(); }));
        EXPECT_EQ(f.host->abandoned, std::vector<std::string>{c.text});
        EXPECT_TRUE(spinUntil([&] { return f.peer->closed; }));
        EXPECT_EQ(f.receiver->stage(), Stage::finished);
    }
}

TEST(HandoffReceiver, NoReadyFaultStopsAtConfirmed) {
    ReceiverFixture f(HandoffTestFault::noReady);
    f.welcome({"a"});
    f.terminals({"a"}, std::chrono::milliseconds(5));
    f.screens({"a"});
    ASSERT_TRUE(spinUntil([&] { return f.receiver->stage() == Stage::confirmed; }));
    f.peer->send(M::Released{}); // a marker: everything sent before it has arrived
    ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
    EXPECT_EQ(f.peer->count<M::Ready>(), 0);
}

TEST(HandoffReceiver, TheJournalTravelsOnEveryFifthHeartbeatOnlyWhenItChanged) {
    ReceiverFixture f;
    f.host->journal.store.order = {"a"};
    f.trial({"a"});
    EXPECT_EQ(f.host->takeOvers, 1);
    for (int beat = 2; beat <= 15; ++beat) {
        if (beat == 8)
            f.host->journal.store.order = {"a", "b"};
        f.receiver->heartbeat();
    }
    ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>(15));
    ASSERT_TRUE(f.peer->waitFor<M::Updated>(2));
    std::vector<std::string> after; // what follows each heartbeat
    const auto names = f.peer->names();
    std::vector<int> updatedAfterBeat;
    int beat = 0;
    for (const auto& n : names) {
        if (n == "heartbeat")
            ++beat;
        if (n == "updated")
            updatedAfterBeat.push_back(beat);
    }
    EXPECT_EQ(updatedAfterBeat, (std::vector<int>{5, 10}));
    EXPECT_EQ(f.peer->nth<M::Updated>(1).store.order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.peer->nth<M::Heartbeat>(14).sequence, 15);
    EXPECT_EQ(f.peer->nth<M::Heartbeat>(0).bytesRead.count("a"), 1u);
}

TEST(HandoffReceiver, SessionsOpenedAndClosedDuringTheTrialAreAnnounced) {
    ReceiverFixture f;
    FakePane early("early");
    early.run();
    f.receiver->sessionCreated(record("early"), &early); // before the trial: kept, not announced
    f.receiver->sessionClosed("early");                   // forgotten, not announced
    f.trial({"a"});
    EXPECT_EQ(f.peer->count<M::Created>(), 0);
    EXPECT_EQ(f.peer->count<M::Closed>(), 0);

    FakePane fresh("fresh");
    const pid_t pid = fresh.run();
    f.receiver->sessionCreated(record("fresh"), &fresh);
    ASSERT_TRUE(f.peer->waitFor<M::Created>());
    const auto* created = f.peer->all<M::Created>()[0];
    EXPECT_EQ(std::get<M::Created>(created->message).pid, pid);
    ASSERT_EQ(created->descriptors.size(), 1u);
    unsigned sent = 0, own = 1;
    ASSERT_EQ(ioctl(created->descriptors[0], TIOCGPTN, &sent), 0);
    ASSERT_EQ(ioctl(fresh.proc.childfd(), TIOCGPTN, &own), 0);
    EXPECT_EQ(sent, own) << "a duplicate of its master";

    f.receiver->heartbeat();
    ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>(2));
    EXPECT_EQ(f.peer->nth<M::Heartbeat>(1).bytesRead.count("fresh"), 1u);
    f.receiver->sessionClosed("fresh");
    ASSERT_TRUE(f.peer->waitFor<M::Closed>());
    EXPECT_EQ(f.peer->nth<M::Closed>(0).id, "fresh");
    f.receiver->heartbeat();
    ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>(3));
    EXPECT_EQ(f.peer->nth<M::Heartbeat>(2).bytesRead.count("fresh"), 0u) << "no longer counted";

    f.peer->send(M::Commit{});
    ASSERT_TRUE(spinUntil([&] { return !f.host->committed.empty(); }));
    EXPECT_EQ(f.host->committed, std::vector<bool>{false});
    FakePane late("late");
    late.run();
    f.receiver->sessionCreated(record("late"), &late);
    EXPECT_FALSE(f.receiver->hasPane("late")) << "after the end nothing is taken";
}

// A session shown at the take-over ends here while its screen is on its
// way. A running version that offered to hear of it is told at once, stops
// reading it and waits for no screen of it in place; `ready` waits only for
// the other screen. One that did not offer it hears the screen is in place,
// so that it stops reading it and sends its tail, and `ready` follows that
// tail.
TEST(HandoffReceiver, ASessionEndedBeforeTheTrialHoldsNothingUp) {
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        ReceiverFixture f;
        f.welcome({"a", "b"}, true, true, offered);
        f.terminals({"a", "b"}, std::chrono::milliseconds(5));
        // Its end is seen here only once its terminal is.
        ASSERT_TRUE(spinUntil([&] { return f.receiver->attachedCount() == 2; }));
        f.receiver->sessionClosed("b");
        EXPECT_FALSE(f.receiver->hasPane("b"));
        if (offered) {
            ASSERT_TRUE(f.peer->waitFor<M::Closed>());
            EXPECT_EQ(f.peer->nth<M::Closed>(0).id, "b");
        }
        f.screens({"a", "b"});
        ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>(offered ? 1 : 2));
        f.peer->send(M::ScreenTail{"a", "tail of a\r\n"});
        if (offered) {
            ASSERT_TRUE(f.peer->waitFor<M::Ready>());
            test::drainMainQueue();
            EXPECT_EQ(f.peer->count<M::ScreenInPlace>(), 1) << "nothing of b is awaited";
        } else {
            EXPECT_EQ(f.peer->count<M::Closed>(), 0) << "not offered";
            // The two screens are rebuilt side by side: either may be in
            // place first.
            EXPECT_EQ((std::set<std::string>{f.peer->nth<M::ScreenInPlace>(0).id, f.peer->nth<M::ScreenInPlace>(1).id}),
                      (std::set<std::string>{"a", "b"}));
            test::drainMainQueue();
            EXPECT_EQ(f.peer->count<M::Ready>(), 0) << "ready waits for b's tail";
            f.peer->send(M::ScreenTail{"b", "tail of b\r\n"});
            ASSERT_TRUE(f.peer->waitFor<M::Ready>());
        }
        f.peer->send(M::Released{});
        ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
        EXPECT_EQ(f.peer->count<M::Closed>(), offered ? 1 : 0);
        EXPECT_EQ(f.peer->count<M::Failed>(), 0);
        EXPECT_EQ(f.host->panes["a"]->shown.rfind("tail of a\r\n", 0), 0u);
    }
}

// A later screen comes for a session that ended here while it was on its
// way, before the trial or in it. A running version that hears of sessions
// closed here from the cut-over on was told and waits for nothing; an
// older one reads its terminal on until it hears the screen is in place,
// and the screens after it wait for that: it hears so, and the tail it
// sends then changes nothing here.
TEST(HandoffReceiver, ALaterScreenOfASessionEndedHereIsAnsweredWhenTheRunningVersionWasNotTold) {
    struct Case {
        const char* name;
        bool told; // the running version hears of sessions closed from the cut-over on
        bool inTrial;
    };
    const Case cases[] = {
        {"an older running version, closed before the trial", false, false},
        {"an older running version, closed in the trial", false, true},
        {"told, closed before the trial", true, false},
        {"told, closed in the trial", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverFixture f;
        f.host->hidden = {"b", "c"};
        f.welcome({"a", "b", "c"}, true, true, c.told);
        f.terminals({"a", "b", "c"}, std::chrono::milliseconds(5));
        ASSERT_TRUE(spinUntil([&] { return f.receiver->attachedCount() == 3; }));
        f.screens({"a"});
        ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>());
        f.peer->send(M::ScreenTail{"a", "tail of a\r\n"});
        ASSERT_TRUE(f.peer->waitFor<M::Ready>());
        if (!c.inTrial)
            f.receiver->sessionClosed("b");
        f.peer->send(M::Released{});
        ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
        if (c.inTrial)
            f.receiver->sessionClosed("b");
        if (c.told || c.inTrial)
            ASSERT_TRUE(f.peer->waitFor<M::Closed>());
        EXPECT_EQ(f.peer->count<M::Closed>(), c.told || c.inTrial ? 1 : 0);
        f.peer->send(M::Snapshot{"b", encodedScreen("b")});
        if (!c.told) {
            ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>(2)) << "the running version waits for it";
            EXPECT_EQ(f.peer->nth<M::ScreenInPlace>(1).id, "b");
            f.peer->send(M::ScreenTail{"b", "tail of b\r\n"});
        }
        // The screens after it come on.
        f.peer->send(M::Snapshot{"c", encodedScreen("c")});
        ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>(c.told ? 2 : 3));
        EXPECT_EQ(f.peer->nth<M::ScreenInPlace>(c.told ? 1 : 2).id, "c");
        f.peer->send(M::ScreenTail{"c", "tail of c\r\n"});
        f.peer->send(M::SnapshotsDone{});
        ASSERT_TRUE(spinUntil([&] {
            return f.host->panes["c"]->shown.find("tail of c") != std::string::npos;
        })) << f.host->panes["c"]->shown;
        EXPECT_EQ(f.peer->count<M::Failed>(), 0);
    }
}

TEST(HandoffReceiver, QuittingIsSaidOnlyDuringTheTrial) {
    {
        ReceiverFixture f;
        f.confirmed({"a"});
        f.receiver->appWillQuit();
        EXPECT_EQ(f.receiver->stage(), Stage::confirmed);
    }
    {
        ReceiverFixture f;
        f.trial({"a"});
        f.receiver->appWillQuit();
        EXPECT_EQ(f.receiver->stage(), Stage::finished);
        // Flushed before appWillQuit returned: it is on its way already.
        ASSERT_TRUE(f.peer->waitFor<M::Quitting>());
    }
}

// A rolled-back trial takes the sessions back: nothing is read here any
// more, every screen goes back with the scrollback asked for, and then this
// process ends.
TEST(HandoffReceiver, TakenBackItStopsReadingAndSendsEveryScreenBack) {
    ReceiverFixture f;
    f.trial({"a", "b"});
    f.peer->send(M::TakeBack{{{"a", 700}}});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    ASSERT_EQ(f.peer->count<M::Snapshot>(), 2);
    for (int i = 0; i < 2; ++i) {
        const M::Snapshot& back = f.peer->nth<M::Snapshot>(std::size_t(i));
        SCOPED_TRACE(back.id);
        const auto decoded = ScreenSnapshot::decode(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(back.data.data()), back.data.size()));
        ASSERT_TRUE(decoded.snapshot);
        FakePane& pane = *f.host->panes[back.id];
        EXPECT_FALSE(pane.proc.running()) << "still reading";
        ASSERT_EQ(pane.captured.size(), 1u);
        EXPECT_EQ(pane.captured[0].first, back.id == "a" ? 700 : 1000);
    }
    EXPECT_EQ(f.receiver->stage(), Stage::finished);
    ASSERT_TRUE(spinUntil([&] { return !f.host->abandoned.empty(); }));
    EXPECT_TRUE(f.host->committed.empty());
}

// Taken back in the trial, a screen that is not whole here is not given
// back: one still to come (its pane blank here), and one in place whose
// tail is still on its way (what the running version read since the
// capture is not on it). The running version keeps its own screen of them.
TEST(HandoffReceiver, TakenBackItGivesBackOnlyTheScreensThatAreWholeHere) {
    ReceiverFixture f;
    f.host->hidden = {"b", "c"};
    f.welcome({"a", "b", "c"}, true, true);
    f.terminals({"a", "b", "c"}, std::chrono::milliseconds(5));
    f.screens({"a"});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>());
    f.peer->send(M::ScreenTail{"a", "tail of a\r\n"});
    ASSERT_TRUE(f.peer->waitFor<M::Ready>());
    f.peer->send(M::Released{});
    ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
    f.peer->send(M::Snapshot{"b", encodedScreen("b")});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenInPlace>(2));
    EXPECT_EQ(f.peer->nth<M::ScreenInPlace>(1).id, "b");
    // The tail of "b" is on its way; the screen of "c" never came.
    f.peer->send(M::TakeBack{{}});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    std::vector<std::string> given;
    for (const auto* got : f.peer->all<M::Snapshot>())
        given.push_back(std::get<M::Snapshot>(got->message).id);
    EXPECT_EQ(given, std::vector<std::string>{"a"});
}

// What the program behind a terminal of the receiver was typed, as it
// writes it to its file.
struct TypedInto {
    QTemporaryDir dir;
    std::string file = (std::filesystem::path(dir.path().toStdString()) / "typed").string();
    // It says "ready" once its terminal passes every byte as it comes.
    std::string script(std::size_t bytes) const {
        return "stty raw -echo; printf ready; head -c " + std::to_string(bytes) + " > '" + file + "'; exec sleep 600";
    }
    std::string read() const { return test::readFile(file); }
};

// With the keyboard handed over, what is typed here waits until the running
// version's own typed input has come (whatever it had not written yet) and
// goes after it; a commit, or the running version going away, lets it go
// as it is. Without the hand-over agreed it goes at once.
TEST(HandoffReceiver, TypedInputWaitsForTheRunningVersionsInputAndGoesAfterIt) {
    enum class End { inputHandedOver, commit, oldVersionGone, notAgreed };
    struct Case {
        const char* name;
        End end;
        std::string expected;
    };
    const Case cases[] = {
        {"its input comes", End::inputHandedOver, "<there><here>"},
        {"committed without it", End::commit, "<here>"},
        {"the running version went away", End::oldVersionGone, "<here>"},
        {"not agreed", End::notAgreed, "<here>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverFixture f;
        TypedInto typed;
        M::Welcome w;
        w.keyboardHandOver = c.end != End::notAgreed;
        w.sessions.push_back(record("a"));
        f.peer->send(w);
        ASSERT_TRUE(f.peer->waitFor<M::Prepared>());
        EXPECT_EQ(f.peer->nth<M::Prepared>(0).keyboardHandOver, w.keyboardHandOver);
        f.terminals({"a"}, std::chrono::milliseconds(5), 0, typed.script(c.expected.size()));
        f.screens({"a"});
        ASSERT_TRUE(f.peer->waitFor<M::Ready>());
        f.receiver->keyboardTaken(); // not yet: its window does not show
        f.peer->send(M::Released{});
        ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>());
        FakePane& a = *f.host->panes["a"];
        ASSERT_TRUE(spinUntil([&] { return a.shown.find("ready") != std::string::npos; })) << a.shown;
        EXPECT_EQ(a.proc.takesInput(), true);
        a.proc.send("<here>");
        f.receiver->keyboardTaken();
        f.receiver->keyboardTaken(); // said once
        f.receiver->heartbeat();      // after whatever was said
        ASSERT_TRUE(f.peer->waitFor<M::Heartbeat>(2));
        EXPECT_EQ(f.peer->count<M::KeyboardTaken>(), c.end == End::notAgreed ? 0 : 1);
        switch (c.end) {
        case End::inputHandedOver:
            f.peer->send(M::InputHandedOver{{{"a", "<there>"}, {"unknown", "<lost>"}}});
            break;
        case End::commit:
            f.peer->send(M::Commit{});
            break;
        case End::oldVersionGone:
            f.peer.reset();
            break;
        case End::notAgreed:
            break;
        }
        EXPECT_TRUE(spinUntil([&] { return typed.read().size() >= c.expected.size(); })) << typed.read();
        EXPECT_EQ(typed.read(), c.expected);
    }
}

// Taken back before the running version's input came, this side gives
// its held input back first: the running version writes it after its own.
TEST(HandoffReceiver, TakenBackItGivesItsHeldInputBackBeforeTheScreens) {
    ReceiverFixture f;
    f.trialWithTheKeyboard({"a", "b"});
    f.host->panes["a"]->proc.send("typed here");
    f.peer->send(M::TakeBack{{}});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    ASSERT_EQ(f.peer->count<M::InputHandedOver>(), 1);
    EXPECT_EQ(f.peer->nth<M::InputHandedOver>(0).input, (std::map<std::string, std::string>{{"a", "typed here"}}));
    const std::vector<std::string> names = f.peer->names();
    EXPECT_LT(std::find(names.begin(), names.end(), "inputHandedOver"),
              std::find(names.begin(), names.end(), "snapshot"));
    EXPECT_FALSE(f.host->panes["a"]->proc.takesInput()) << "nothing typed here goes any more";
}

// A receiver that gives the sessions up while its window shows gives back
// every key typed there until its last message: taken back, what is typed
// while the screens go back follows what it held, in a last message before
// the end of the screens that carries all of it; failing, what it held goes
// back before its failure.
TEST(HandoffReceiver, GivingUpItGivesBackEveryKeyTypedHereUntilItsLastMessage) {
    enum class End { takenBack, failed };
    struct Case {
        const char* name;
        End end;
        std::vector<std::string> sent; // the messages' names from the first input given back on
        std::vector<std::string> input;  // what each of them gave back of "a"
    };
    const Case cases[] = {
        {"taken back",
         End::takenBack,
         {"inputHandedOver", "snapshot", "snapshot", "inputHandedOver", "snapshotsDone"},
         {"typed here", "typed here<while the screens go>"}},
        {"failed", End::failed, {"inputHandedOver", "failed"}, {"typed here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverFixture f;
        f.trialWithTheKeyboard({"a", "b"});
        FakePane& a = *f.host->panes["a"];
        a.proc.send("typed here");
        // The window still shows while the screens go back.
        f.host->panes["b"]->onCapture = [&a] { a.proc.send("<while the screens go>"); };
        const std::size_t before = f.peer->got.size();
        if (c.end == End::takenBack) {
            f.peer->send(M::TakeBack{{}});
            ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        } else {
            f.peer->send(M::Welcome{});
            ASSERT_TRUE(f.peer->waitFor<M::Failed>());
        }
        const std::vector<std::string> names = f.peer->names();
        EXPECT_EQ(std::vector<std::string>(names.begin() + std::ptrdiff_t(before), names.end()), c.sent);
        std::vector<std::string> given;
        for (const auto* got : f.peer->all<M::InputHandedOver>())
            given.push_back(std::get<M::InputHandedOver>(got->message).input.at("a"));
        EXPECT_EQ(given, c.input);
        a.proc.send("<after>");
        EXPECT_FALSE(a.proc.takesInput()) << "nothing typed here goes any more";
    }
}

TEST(HandoffReceiver, TheOldVersionGoingAway) {
    {
        SCOPED_TRACE("while attaching, old version gone: keep what arrived and carry on alone");
        ReceiverFixture f;
        f.welcome({"a", "b"});
        f.terminals({"a"}, std::chrono::milliseconds(5));
        ASSERT_TRUE(spinUntil([&] { return f.receiver->attachedCount() == 1; }));
        ASSERT_TRUE(spinUntil([&] { return f.host->panes["a"]->held.value_or("").find("held output") !=
                                           std::string::npos; }));
        f.peer.reset();
        ASSERT_TRUE(spinUntil([&] { return !f.host->committed.empty(); }));
        EXPECT_EQ(f.host->committed, std::vector<bool>{true});
        EXPECT_EQ(f.host->takeOvers, 1);
        EXPECT_EQ(f.host->discarded, std::vector<std::string>{"b"});
        EXPECT_NE(f.host->panes["a"]->shown.find("held output"), std::string::npos);
        EXPECT_FALSE(f.host->panes["a"]->held);
    }
    {
        SCOPED_TRACE("the connection broke, old version alive: give up");
        ReceiverFixture f;
        f.oldAlive = true;
        f.confirmed({"a"});
        f.peer.reset();
        ASSERT_TRUE(spinUntil([&] { return !f.host->abandoned.empty(); }));
        EXPECT_TRUE(f.host->committed.empty());
    }
    {
        SCOPED_TRACE("during the trial, old version gone: committed from this side");
        ReceiverFixture f;
        f.trial({"a"});
        f.peer.reset();
        ASSERT_TRUE(spinUntil([&] { return !f.host->committed.empty(); }));
        EXPECT_EQ(f.host->committed, std::vector<bool>{true});
    }
    {
        SCOPED_TRACE("refused");
        ReceiverFixture f;
        f.peer->send(M::Refused{"badToken"});
        ASSERT_TRUE(spinUntil([&] { return !f.host->abandoned.empty(); }));
        EXPECT_EQ(f.host->abandoned, std::vector<std::string>{"badToken"});
        EXPECT_EQ(f.receiver->stage(), Stage::finished);
    }
}

}  // namespace
}  // namespace zorvik
