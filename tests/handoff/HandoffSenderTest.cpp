// The giving side's engine against a stand-in for the new version at the
// other end of a socket pair, with panes over real pseudo-terminals and a
// clock the tests move.
#include "HandoffEngineTestSupport.h"
#include "ManualScheduler.h"

#include "handoff/HandoffSender.h"
#include "handoff/HandoffScreenBounds.h"
#include "platform/LongWork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>

#include <QTemporaryDir>
#include "TestFiles.h"

#include <condition_variable>
#include <mutex>

namespace zorvik {
namespace {

namespace M = HandoffMessages;
using test::FakePane;
using test::Peer;
using test::spinUntil;
using Steady = HandoffSender::SteadyClock;

// The giving side around the sender, and its store.
struct Host final : HandoffSenderHost, HandoffPacking {
    std::map<std::string, MovableTerminal*> handedOver;
    HandoffPicture welcome;
    mutable std::vector<std::string> calls;
    std::optional<RollbackReason> rolledBack;
    std::optional<HandoffReclaim> reclaim;
    int released = 0;
    int committed = 0;

    ~Host() override {
        if (reclaim) {
            for (const auto& [id, t] : reclaim->terminals)
                ::close(t.fd);
            for (const auto& c : reclaim->created)
                ::close(c.terminal.fd);
        }
    }
    HandoffPicture picture() const override {
        calls.push_back("welcomePicture");
        return welcome;
    }
    // The store as it is later on; none: as at the welcome.
    std::optional<HandoffStoreRecord> current;
    HandoffStoreRecord storeRecord() const override { return current ? *current : welcome.store; }
    std::map<std::string, MovableTerminal*> panes() const override {
        calls.push_back("cutOverPanes");
        return handedOver;
    }
    std::int64_t scrollbackLines = 300;
    std::int64_t captureScrollback(const std::string& id) const override {
        calls.push_back("scrollback " + id);
        return scrollbackLines;
    }
    std::optional<std::string> captureTitle(const std::string& id) const override {
        calls.push_back("title " + id);
        return "title " + id;
    }
    void handoffRelease() override { ++released; }
    // The listening control socket, when this version has one; it stays
    // the test's.
    int controlSocket = -1;
    int controlSocketToPass() override { return controlSocket; }
    // The windows put aside, and what they do in their last turn.
    int aside = 0;
    std::function<void()> onAside;
    void putWindowsAside() override {
        ++aside;
        if (onAside)
            onAside();
    }
    void senderCommitted() override { ++committed; }
    void senderRolledBack(RollbackReason reason, HandoffReclaim r) override {
        rolledBack = reason;
        reclaim = std::move(r);
    }
    // What the new version does as it ends.
    std::function<void()> onEnd;
    int ended = 0;
    void endNewVersion() override {
        ++ended;
        EXPECT_FALSE(rolledBack) << "ended before the sessions come back";
        if (onEnd)
            onEnd();
    }
};

struct Fixture {
    test::SocketPair sockets;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    Steady::time_point clock = Steady::time_point(std::chrono::hours(1));
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<HandoffConnection> connection = HandoffConnection::make(std::exchange(sockets.a, -1));
    std::shared_ptr<HandoffSender> sender;
    std::unique_ptr<Peer> peer;
    std::optional<HandoffAuthenticator::Refusal> refusal;
    std::vector<std::unique_ptr<FakePane>> panes;
    // What the new version's read tally says, when it keeps one.
    std::optional<std::map<std::string, std::uint64_t>> tally;

    Fixture() {
        HandoffSender::Options options;
        options.clock = [this] { return clock; };
        options.readTally = [this] { return tally; };
        options.tickInterval = std::chrono::hours(1); // the tests tick themselves
        options.takeBackLimit = std::chrono::milliseconds(200);
        options.scheduler = scheduler;
        sender = HandoffSender::make(
            connection, host, host.get(), clock,
            [this](int, std::int64_t version, const std::string& token)
                -> std::optional<HandoffAuthenticator::Refusal> {
                if (version != 1)
                    return HandoffAuthenticator::Refusal::protocolVersion(version);
                if (token != "secret")
                    return HandoffAuthenticator::Refusal::badToken();
                return refusal;
            },
            options);
        peer = std::make_unique<Peer>(std::exchange(sockets.b, -1));
        sender->start();
    }
    ~Fixture() {
        peer.reset();
        sender.reset();
        host.reset();
    }

    FakePane& pane(const std::string& id, const std::string& script = "exec sleep 600") {
        panes.push_back(std::make_unique<FakePane>(id));
        panes.back()->run(script);
        host->handedOver[id] = panes.back().get();
        return *panes.back();
    }
    void hello() {
        peer->send(M::Hello{1, "secret", "2.0"});
        ASSERT_TRUE(spinUntil([&] { return sender->stage() == HandoffSender::Stage::awaitingPrepared; }));
        ASSERT_TRUE(peer->waitFor<M::Welcome>());
    }
    void prepared() {
        hello();
        peer->send(M::Prepared{});
        ASSERT_TRUE(peer->waitFor<M::SnapshotsDone>());
    }
    void ready() {
        prepared();
        peer->send(M::Ready{std::int64_t(panes.size()), 3});
        ASSERT_TRUE(peer->waitFor<M::Released>());
    }
    // Moves the clock once the sender has heard how every message it sent
    // so far was written: an answer heard after the move would have it
    // judge the trial at the new time, without the heartbeat that follows.
    void advance(Steady::duration by) {
        connection->flush();
        QCoreApplication::sendPostedEvents();
        clock += by;
    }
    bool finished() {
        return spinUntil([&] { return sender->stage() == HandoffSender::Stage::finished; });
    }
    void heartbeat(std::map<std::string, std::uint64_t> counts, std::int64_t sequence = 1) {
        peer->send(M::Heartbeat{sequence, std::move(counts)});
        ASSERT_TRUE(spinUntil([&] { return sender->observation().lastHeartbeatAt == clock; }));
    }
};

// The window moved and changed size after the welcome: the release says
// where it is now, and says nothing of a window the store does not know.
TEST(HandoffSender, TheReleaseSaysWhereTheWindowIsNow) {
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "a window" : "none");
        Fixture f;
        f.pane("a");
        if (known)
            f.host->welcome.store.windowFrame = "{{10, 10}, {800, 600}}";
        f.hello();
        HandoffStoreRecord now = f.host->welcome.store;
        if (known) {
            now.windowFrame = "{{30, 20}, {1000, 700}}";
            now.windowClientArea = "{{31, 40}, {998, 679}}";
        }
        f.host->current = now;
        f.peer->send(M::Prepared{});
        ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        f.peer->send(M::Ready{1, 3});
        ASSERT_TRUE(f.peer->waitFor<M::Released>());
        EXPECT_EQ(f.peer->nth<M::Released>(0), known ? (M::Released{"{{30, 20}, {1000, 700}}", "{{31, 40}, {998, 679}}"})
                                                      : M::Released{});
    }
}

// A new version that takes the control socket over gets it with the
// release: the very socket listening here, while this side keeps its own
// descriptor for a rollback. An older new version, or a running version
// without a socket, gets none.
TEST(HandoffSender, TheReleaseCarriesTheControlSocketOnlyToAVersionThatTakesIt) {
    struct Case {
        const char* name;
        bool takes;
        bool listening;
    };
    for (const Case c : {Case{"taken over", true, true}, Case{"an older new version", false, true},
                         Case{"no socket here", true, false}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a");
        int pair[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        if (c.listening)
            f.host->controlSocket = pair[0];
        f.prepared();
        f.peer->send(M::Ready{1, 3, false, c.takes});
        ASSERT_TRUE(f.peer->waitFor<M::Released>());
        const std::vector<int>& passed = f.peer->all<M::Released>().at(0)->descriptors;
        ASSERT_EQ(passed.size(), c.takes && c.listening ? 1u : 0u);
        if (!passed.empty()) {
            struct stat here {}, there {};
            ASSERT_EQ(::fstat(pair[0], &here), 0);
            ASSERT_EQ(::fstat(passed.front(), &there), 0);
            EXPECT_EQ(here.st_ino, there.st_ino) << "another socket went";
        }
        EXPECT_NE(::fcntl(pair[0], F_GETFD), -1) << "this side's own descriptor was closed";
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

TEST(HandoffSender, ARefusedGreetingIsDroppedWithoutAnAnswerAndRollsBackAsNeverConfirmed) {
    struct Case {
        const char* name;
        std::int64_t version;
        const char* token;
    } cases[] = {
        {"wrong token", 1, "guess"},
        {"other protocol", 2, "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.peer->send(M::Hello{c.version, c.token, "2.0"});
        ASSERT_TRUE(spinUntil([&] { return f.peer->closed; }));
        EXPECT_TRUE(f.peer->names().empty()) << testing::PrintToString(f.peer->names());
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::neverConfirmed);
        EXPECT_EQ(f.peer->count<M::Welcome>(), 0);
        EXPECT_EQ(f.host->reclaim->trial, 0.0) << "a rollback before ready has no trial";
    }
}

TEST(HandoffSender, OneHundredThirtyTerminalsGoOutAsSixtyFourSixtyFourAndTwo) {
    Fixture f;
    std::vector<std::string> ids;
    for (int i = 0; i < 130; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "s%03d", (i * 37) % 130); // made out of order
        ids.push_back(id);
        f.pane(id);
    }
    std::sort(ids.begin(), ids.end());
    f.host->welcome.store.sessionCounter = 130;
    f.hello();
    ASSERT_EQ(f.peer->count<M::Welcome>(), 1);
    EXPECT_EQ(f.peer->nth<M::Welcome>(0).store.sessionCounter, 130);

    f.peer->send(M::Prepared{});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    const auto terminals = f.peer->all<M::Terminals>();
    ASSERT_EQ(terminals.size(), 3u);
    std::vector<std::string> sent;
    std::vector<std::size_t> sizes;
    for (const auto* got : terminals) {
        const auto& t = std::get<M::Terminals>(got->message);
        sizes.push_back(t.terminals.size());
        EXPECT_EQ(got->descriptors.size(), t.terminals.size());
        EXPECT_EQ(t.detachedAt, f.peer->nth<M::Terminals>(0).detachedAt) << "one stamp for all";
        for (std::size_t i = 0; i < t.terminals.size(); ++i) {
            sent.push_back(t.terminals[i].id);
            // The n-th descriptor is the n-th terminal's master: its child
            // is the process named beside it.
            EXPECT_EQ(tcgetsid(got->descriptors[i]), t.terminals[i].pid);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{64, 64, 2}));
    EXPECT_EQ(sent, ids) << "ascending ids";

    std::vector<std::string> snapshots;
    for (const auto* got : f.peer->all<M::Snapshot>())
        snapshots.push_back(std::get<M::Snapshot>(got->message).id);
    EXPECT_EQ(snapshots, ids);
    EXPECT_EQ(f.peer->names().back(), "snapshotsDone");
    // Every scrollback and title was asked for before the first capture.
    const auto firstTitle = std::find(f.host->calls.begin(), f.host->calls.end(), "title " + ids.back());
    EXPECT_EQ(firstTitle - f.host->calls.begin(), 2 + 2 * 130 - 1);
    EXPECT_EQ(f.panes[0]->captured.front(), (std::pair<std::int64_t, std::optional<std::string>>{
                                                300, "title " + f.panes[0]->name}));
    for (const auto& p : f.panes)
        EXPECT_FALSE(p->proc.running()) << "detached";
}

TEST(HandoffSender, NamedScreensGoFirstAndTheTrialCommitsOnlyAfterTheLastScreen) {
    Fixture f;
    f.pane("a");
    FakePane& b = f.pane("b");
    f.pane("c");
    f.pane("d");
    // The other screens are captured only once the new version has
    // confirmed on the first ones and taken over. While "b" is captured its whole trial
    // passes: the commit waits for the other screens.
    b.onCapture = [&] {
        ASSERT_TRUE(f.peer->waitFor<M::Released>());
        f.advance(std::chrono::seconds(121));
        f.heartbeat({{"a", 0}});
        f.sender->tick();
        EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::watching);
        EXPECT_EQ(f.host->committed, 0);
    };
    f.hello();
    EXPECT_TRUE(f.peer->nth<M::Welcome>(0).laterScreens) << "offered";
    f.peer->send(M::Prepared{std::vector<std::string>{"c", "a", "unknown"}});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(b.captured.empty()) << "not before ready";
    EXPECT_EQ(f.peer->count<M::Snapshot>(), 2);
    f.peer->send(M::Ready{4, 2});
    ASSERT_TRUE(f.peer->waitFor<M::Released>());
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(b.captured.empty()) << "not before the new version has taken over";
    // Its first heartbeat says it has: its window shows.
    f.peer->send(M::Heartbeat{1, {}});
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(f.host->committed, 1);
    ASSERT_TRUE(f.peer->waitFor<M::Commit>());
    std::vector<std::string> order;
    for (const auto& got : f.peer->got)
        if (const auto* snapshot = std::get_if<M::Snapshot>(&got.message))
            order.push_back("snapshot " + snapshot->id);
        else if (!std::holds_alternative<M::Welcome>(got.message) && !std::holds_alternative<M::Terminals>(got.message))
            order.push_back(std::string(HandoffMessageJson::name(got.message)));
    EXPECT_EQ(order, (std::vector<std::string>{"snapshot a", "snapshot c", "snapshotsDone", "released", "snapshot b",
                                               "snapshot d", "snapshotsDone", "commit"}));
}

// The terminal behind a descriptor the new version got has `text` to
// read: nobody else read it.
bool answersOn(int fd, const std::string& text) {
    std::string got;
    return spinUntil([&] {
        pollfd p{fd, POLLIN, 0};
        char buffer[256];
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
            if (const ssize_t n = ::read(fd, buffer, sizeof buffer); n > 0)
                got.append(buffer, std::size_t(n));
        return got.find(text) != std::string::npos;
    });
}

TEST(HandoffSender, AScreenShownLaterIsReadHereUntilItsCaptureAndNotAByteAfter) {
    Fixture f;
    f.pane("a");
    FakePane& b = f.pane("b", "stty -echo; while read l; do echo \"got $l\"; done");
    bool stoppedBeforeCapture = false;
    b.onCapture = [&] {
        stoppedBeforeCapture = !b.proc.readingAfterDetach() && !b.proc.running() &&
                               b.shown.find("got during") != std::string::npos;
    };
    f.hello();
    f.peer->send(M::Prepared{std::vector<std::string>{"a"}, true, true});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    ASSERT_EQ(f.peer->nth<M::Terminals>(0).terminals.size(), 2u);
    const int bTerminal = f.peer->all<M::Terminals>().at(0)->descriptors.at(1);
    // Detached and handed over, and still read and shown here: what is
    // typed reaches the program, its answer this side's screen.
    EXPECT_TRUE(b.proc.readingAfterDetach());
    b.proc.send("during\n");
    ASSERT_TRUE(spinUntil([&] { return b.shown.find("got during") != std::string::npos; })) << b.shown;
    f.peer->send(M::Ready{2, 1});
    f.heartbeat({}); // taken over
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
    EXPECT_TRUE(stoppedBeforeCapture) << "every byte read before the capture is on the screen";
    EXPECT_FALSE(b.proc.forwardingInput()) << "captured after the release: this side takes no input";
    // From the capture on the new version reads the terminal alone.
    ASSERT_EQ(::write(bTerminal, "after\n", 6), 6);
    EXPECT_TRUE(answersOn(bTerminal, "got after"));
    test::drainMainQueue();
    EXPECT_EQ(b.shown.find("after"), std::string::npos);

    // The new version ends before any heartbeat counted what it read there:
    // its tally says it read it, so that is lost, and its session says so.
    f.tally = std::map<std::string, std::uint64_t>{{"a", 0}, {"b", 6}};
    f.sender->newVersionExited();
    ASSERT_TRUE(f.finished());
    ASSERT_TRUE(f.host->reclaim);
    EXPECT_EQ(f.host->reclaim->outputLost, std::vector<std::string>{"b"});
}

// With tails agreed, every screen is captured while its terminal is still
// read and shown here; the reading stops only when the new version says
// the screen is in place there, and what was read since the capture
// follows as the tail. The next screen is captured only then, and the end
// of the screens waits for the last tail.
TEST(HandoffSender, AScreenWithATailIsReadHereUntilItIsInPlaceThereAndTheRestFollowsIt) {
    Fixture f;
    FakePane& a = f.pane("a", "stty -echo; while read l; do echo \"got $l\"; done");
    FakePane& b = f.pane("b", "stty -echo; while read l; do echo \"got $l\"; done");
    FakePane& c = f.pane("c");
    f.hello();
    EXPECT_TRUE(f.peer->nth<M::Welcome>(0).screenTails) << "offered";
    f.peer->send(M::Prepared{std::vector<std::string>{"a"}, true, true, true});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    const int bTerminal = f.peer->all<M::Terminals>().at(0)->descriptors.at(1);
    // The screen shown at once too: read here, typed input included,
    // until it is in place there.
    EXPECT_TRUE(a.proc.readingAfterDetach());
    a.proc.send("before ready\n");
    ASSERT_TRUE(spinUntil([&] { return a.shown.find("got before ready") != std::string::npos; })) << a.shown;
    f.peer->send(M::ScreenInPlace{"a"});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>());
    EXPECT_EQ(f.peer->nth<M::ScreenTail>(0).id, "a");
    EXPECT_NE(f.peer->nth<M::ScreenTail>(0).data.find("got before ready"), std::string::npos);
    EXPECT_FALSE(a.proc.readingAfterDetach());
    EXPECT_TRUE(a.proc.forwardingInput()) << "before the release, typed input still reaches the program";
    f.peer->send(M::Ready{3, 1});
    ASSERT_TRUE(f.peer->waitFor<M::Released>());
    // Taken over late in the trial, so that it ends while the tail of "b"
    // is due.
    f.advance(std::chrono::seconds(115));
    f.heartbeat({});
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
    ASSERT_EQ(b.captured.size(), 1u);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.peer->count<M::SnapshotsDone>(), 1) << "the tails are still to come";
    EXPECT_TRUE(c.captured.empty()) << "not while b's tail is due";
    EXPECT_EQ(f.peer->count<M::ScreenTail>(), 1) << "a's alone";
    // Captured, and still read and shown here.
    EXPECT_TRUE(b.proc.readingAfterDetach());
    const std::size_t shownAtCapture = b.shown.size();
    b.proc.send("after capture\n");
    ASSERT_TRUE(spinUntil([&] { return b.shown.find("got after capture") != std::string::npos; })) << b.shown;

    // The trial's end waits for the tails too.
    f.advance(std::chrono::seconds(6));
    f.heartbeat({{"a", 0}}, 2);
    f.sender->tick();
    EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::watching);

    f.peer->send(M::ScreenInPlace{"b"});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>(2));
    const M::ScreenTail& tail = f.peer->nth<M::ScreenTail>(1);
    EXPECT_EQ(tail.id, "b");
    EXPECT_EQ(tail.data, b.shown.substr(shownAtCapture)) << "exactly what was read since the capture";
    EXPECT_NE(tail.data.find("got after capture"), std::string::npos);
    EXPECT_FALSE(b.proc.readingAfterDetach());
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(3));
    EXPECT_TRUE(c.proc.readingAfterDetach()) << "read here until its own screen is in place";
    // From the tail on the new version reads "b" alone.
    ASSERT_EQ(::write(bTerminal, "later\n", 6), 6);
    EXPECT_TRUE(answersOn(bTerminal, "got later"));
    test::drainMainQueue();
    EXPECT_EQ(b.shown.find("got later"), std::string::npos);
    // An unknown or repeated id changes nothing.
    f.peer->send(M::ScreenInPlace{"b"});
    f.peer->send(M::ScreenInPlace{"unknown"});
    f.peer->send(M::ScreenInPlace{"c"});
    ASSERT_TRUE(f.finished()) << "the last tail out, the full trial commits";
    EXPECT_EQ(f.host->committed, 1);
    ASSERT_TRUE(f.peer->waitFor<M::Commit>()) << "the peer has read everything sent";
    std::vector<std::string> order;
    for (const auto& got : f.peer->got)
        if (const auto* snapshot = std::get_if<M::Snapshot>(&got.message))
            order.push_back("snapshot " + snapshot->id);
        else if (const auto* t = std::get_if<M::ScreenTail>(&got.message))
            order.push_back("tail " + t->id);
        else if (!std::holds_alternative<M::Welcome>(got.message) && !std::holds_alternative<M::Terminals>(got.message))
            order.push_back(std::string(HandoffMessageJson::name(got.message)));
    EXPECT_EQ(order, (std::vector<std::string>{"snapshot a", "snapshotsDone", "tail a", "released", "snapshot b",
                                               "tail b", "snapshot c", "tail c", "snapshotsDone", "commit"}));
}

// A rollback while a screen waits to be in place keeps its session here as
// it was: read on, nothing lost, nothing kept for a tail.
TEST(HandoffSender, ARollbackBeforeATailLeavesTheSessionReadHere) {
    Fixture f;
    f.pane("a");
    FakePane& b = f.pane("b", "stty -echo; while read l; do echo \"got $l\"; done");
    f.hello();
    f.peer->send(M::Prepared{std::vector<std::string>{"a"}, false, true, true});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    f.peer->send(M::ScreenInPlace{"a"});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>());
    f.peer->send(M::Ready{2, 1});
    f.heartbeat({});
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
    f.tally = std::map<std::string, std::uint64_t>{{"a", 0}, {"b", 0}};
    f.sender->newVersionExited();
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(f.host->rolledBack, RollbackReason::crashed);
    EXPECT_TRUE(f.host->reclaim->outputLost.empty());
    EXPECT_FALSE(b.proc.readingAfterDetach());
    EXPECT_TRUE(b.proc.running()) << "read on as before";
    EXPECT_EQ(b.proc.takeDelivered(), "") << "nothing kept any more";
    b.proc.send("back\n");
    EXPECT_TRUE(spinUntil([&] { return b.shown.find("got back") != std::string::npos; })) << b.shown;
    EXPECT_EQ(b.proc.takeDelivered(), "");
}

// A screen that went with its tail due waits for the new version to say it
// is in place, and until then this side reads its terminal: output waiting
// there, when a flood outruns what is kept for the tail, waits for this
// side and is no stall of the new version, however long the screen takes
// within its limit. That limit counts from the screen's sending and nothing
// the program prints moves it, so a new version that never puts a screen in
// place is caught, flood or not. Once the tail went, only the new version
// reads the terminal and a stall counts from then on.
TEST(HandoffSender, TheWaitForAScreenInPlaceHasALimitAFloodDoesNotMove) {
    const WatchdogVerdict::Seconds limit = WatchdogVerdict::Limits{}.screenInPlace;
    ASSERT_GT(limit, WatchdogVerdict::Limits{}.stall) << "the case below waits past a stall";
    struct Case {
        const char* name;
        const char* script;
        bool floods;
        std::optional<WatchdogVerdict::Seconds> inPlaceAfter; // none: never
    } cases[] = {
        {"a flood, in place after longer than a stall", "exec yes", true, limit - std::chrono::seconds(1)},
        {"a flood, never in place", "exec yes", true, std::nullopt},
        {"a quiet session, never in place", "exec sleep 600", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a");
        FakePane& b = f.pane("b", c.script);
        f.hello();
        f.peer->send(M::Prepared{std::vector<std::string>{"a"}, false, false, true});
        ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        const int bTerminal = f.peer->all<M::Terminals>().at(0)->descriptors.at(1);
        auto waiting = [&] {
            pollfd p{bTerminal, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
        };
        f.peer->send(M::ScreenInPlace{"a"});
        ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>());
        f.peer->send(M::Ready{2, 1});
        ASSERT_TRUE(f.peer->waitFor<M::Released>());
        f.heartbeat({{"a", 0}}); // taken over: the screen of "b" goes
        ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
        const auto sentAt = f.clock;
        if (c.floods) // the flood fills what is kept for the tail, then its terminal
            ASSERT_TRUE(spinUntil([&] { return b.proc.readSuspendedForBackpressure() && waiting(); }));
        // Signs of life every second; the new version reads nothing of "b".
        auto watchUntil = [&](WatchdogVerdict::Seconds to) {
            for (std::int64_t s = 2; f.sender->stage() != HandoffSender::Stage::finished; ++s) {
                const auto next = std::min(f.clock + std::chrono::seconds(1),
                                           sentAt + std::chrono::duration_cast<Steady::duration>(to));
                if (next <= f.clock)
                    return;
                f.advance(next - f.clock);
                f.heartbeat({{"a", 0}, {"b", 0}}, s);
                f.sender->tick();
            }
        };
        const auto justBefore = (c.inPlaceAfter ? *c.inPlaceAfter : limit) - std::chrono::milliseconds(100);
        watchUntil(justBefore);
        if (f.sender->stage() != HandoffSender::Stage::watching) {
            ADD_FAILURE() << "rolled back while its screen was awaited: "
                          << (f.host->rolledBack ? rawValue(*f.host->rolledBack) : "not rolled back");
            continue;
        }
        if (!c.inPlaceAfter) {
            watchUntil(limit);
            ASSERT_TRUE(f.finished()) << "a screen never in place ends the trial at the limit";
            EXPECT_EQ(f.host->rolledBack, RollbackReason::terminalStalled);
            EXPECT_EQ(f.host->reclaim->terminals.size(), 2u);
            continue;
        }
        f.peer->send(M::ScreenInPlace{"b"});
        ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>(2));
        EXPECT_GE(f.peer->nth<M::ScreenTail>(1).data.size(), PtyProcess::maxKeptBytes);
        // From now on nobody but the new version reads it, and it does not.
        ASSERT_TRUE(spinUntil(waiting));
        f.sender->tick();
        const auto stallFrom = f.clock;
        f.advance(std::chrono::milliseconds(4900));
        f.heartbeat({{"a", 0}, {"b", 0}}, 100);
        f.sender->tick();
        EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::watching);
        f.advance(std::chrono::milliseconds(100));
        f.heartbeat({{"a", 0}, {"b", 0}}, 101);
        f.sender->tick();
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::terminalStalled);
        EXPECT_EQ(f.clock - stallFrom, std::chrono::seconds(5));
    }
}

// A session the new version closes while its screen is on the way, or
// before its capture, gets no screen there and no tail: the screens after
// it still go, and the trial still ends.
TEST(HandoffSender, ASessionClosedThereBeforeItsTailHoldsUpNoOtherScreen) {
    Fixture f;
    f.pane("a");
    f.pane("b");
    FakePane& c = f.pane("c");
    f.pane("d");
    f.hello();
    f.peer->send(M::Prepared{std::vector<std::string>{"a"}, true, false, true});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    f.peer->send(M::ScreenInPlace{"a"});
    ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>());
    f.peer->send(M::Ready{4, 1, true});
    ASSERT_TRUE(f.peer->waitFor<M::Released>());
    f.heartbeat({});
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
    EXPECT_EQ(f.peer->nth<M::Snapshot>(1).id, "b");
    // Closed there: "c" before its capture, "b" while its tail is due.
    f.peer->send(M::Closed{"c"});
    f.peer->send(M::Closed{"b"});
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(3));
    EXPECT_EQ(f.peer->nth<M::Snapshot>(2).id, "d");
    EXPECT_TRUE(c.captured.empty());
    f.peer->send(M::ScreenInPlace{"d"});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>(2));
    f.advance(std::chrono::seconds(121));
    f.heartbeat({}, 2);
    f.sender->tick();
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(f.host->committed, 1);
    std::vector<std::string> tails;
    for (const auto* got : f.peer->all<M::ScreenTail>())
        tails.push_back(std::get<M::ScreenTail>(got->message).id);
    EXPECT_EQ(tails, (std::vector<std::string>{"a", "d"}));
}

TEST(HandoffSender, AScreenNotCapturedWhenTheTrialEndsStaysWithItsSessionHere) {
    Fixture f;
    f.pane("a");
    FakePane& b = f.pane("b", "stty -echo; while read l; do echo \"got $l\"; done");
    f.hello();
    f.peer->send(M::Prepared{std::vector<std::string>{"a"}});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    f.sender->newVersionExited(); // before `ready`: b was never captured
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(f.host->rolledBack, RollbackReason::neverConfirmed);
    EXPECT_TRUE(b.captured.empty());
    EXPECT_FALSE(b.proc.readingAfterDetach());
    EXPECT_TRUE(b.proc.running()) << "read on as before";
    EXPECT_EQ(f.host->reclaim->terminals.count("b"), 1u) << "its duplicate is the host's to close";
    b.proc.send("back\n");
    EXPECT_TRUE(spinUntil([&] { return b.shown.find("got back") != std::string::npos; })) << b.shown;
    // Its exit is watched here again.
    ::kill(b.ownChild, SIGKILL);
    EXPECT_TRUE(spinUntil([&] { return b.proc.shellPid() == 0; }));
}

TEST(HandoffSender, AnEmptyListOfFirstScreensConfirmsAtOnce) {
    Fixture f;
    f.pane("a");
    f.hello();
    f.peer->send(M::Prepared{std::vector<std::string>{}});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    f.peer->send(M::Ready{1, 0});
    f.heartbeat({}); // taken over
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>(2));
    EXPECT_EQ(f.peer->names(), (std::vector<std::string>{"welcome", "terminals", "snapshotsDone", "released",
                                                         "snapshot", "snapshotsDone"}));
}

TEST(HandoffSender, NothingToDetachSendsOnlySnapshotsDone) {
    Fixture f;
    FakePane idle("idle"); // its process never ran
    f.host->handedOver["idle"] = &idle;
    f.prepared();
    EXPECT_EQ(f.peer->count<M::Terminals>(), 0);
    EXPECT_EQ(f.peer->count<M::Snapshot>(), 0);
    EXPECT_EQ(f.peer->names(), (std::vector<std::string>{"welcome", "snapshotsDone"}));
}

TEST(HandoffSender, ReadyBeforeTheScreensAreSentIsAccepted) {
    Fixture f;
    FakePane& first = f.pane("a");
    f.pane("b");
    first.onCapture = [&] { f.peer->send(M::Ready{2, 1}); };
    f.hello();
    f.peer->send(M::Prepared{});
    ASSERT_TRUE(f.peer->waitFor<M::Released>());
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::watching);
    EXPECT_EQ(f.host->released, 1);
}

TEST(HandoffSender, RollbackDuringTheScreensStopsThem) {
    Fixture f;
    FakePane& first = f.pane("a");
    f.pane("b");
    first.onCapture = [&] { f.sender->newVersionExited(); };
    f.hello();
    f.peer->send(M::Prepared{});
    ASSERT_TRUE(f.finished());
    ASSERT_TRUE(spinUntil([&] { return f.peer->closed; }));
    EXPECT_EQ(f.peer->count<M::Snapshot>(), 0);
    EXPECT_EQ(f.peer->count<M::SnapshotsDone>(), 0);
    EXPECT_EQ(f.host->rolledBack, RollbackReason::neverConfirmed);
    EXPECT_EQ(f.host->reclaim->terminals.size(), 2u) << "the masters go back with the reclaim";
}

// Every thread of the long work busy until let go: a screen's capture
// handed to one waits, as behind work that never ends.
struct WorkersHeld {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int running = 0;
    bool letGo = false;
    WorkersHeld() {
        const int workers = longWork::threads();
        for (int i = 0; i < workers; ++i)
            longWork::start([this] {
                std::unique_lock lock(mutex);
                ++started;
                ++running;
                changed.notify_all();
                changed.wait(lock, [this] { return letGo; });
                --running;
                changed.notify_all();
            });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started == workers; });
    }
    void release() {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
    ~WorkersHeld() {
        release();
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return running == 0; });
    }
};

// A later screen sent while its terminal is read here, whose program then
// ends: a new version that closed its session before the trial without
// saying so (an older one) never says that screen is in place. Its end,
// read here, is enough: its last output goes as the tail after the screen,
// and the screens after it go on; the trial is not rolled back.
TEST(HandoffSender, AScreenWhoseProgramEndedWaitsForNoInPlace) {
    Fixture f;
    QTemporaryDir folder;
    const std::string flag = (std::filesystem::path(folder.path().toStdString()) / "end").string();
    f.pane("a");
    FakePane& b = f.pane("b", "while [ ! -e '" + flag + "' ]; do sleep 0.02; done; echo last words; exit 0");
    FakePane& c = f.pane("c");
    f.hello();
    f.peer->send(M::Prepared{std::vector<std::string>{"a"}, true, true, true});
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>());
    f.peer->send(M::ScreenInPlace{"a"});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    f.peer->send(M::Ready{3, 1});
    ASSERT_TRUE(f.peer->waitFor<M::Released>());
    f.heartbeat({});
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
    EXPECT_EQ(f.peer->nth<M::Snapshot>(1).id, "b");
    ASSERT_TRUE(b.proc.readingAfterDetach());
    std::ofstream(flag).put('\n');
    ASSERT_TRUE(spinUntil([&] {
        f.sender->tick();
        return f.peer->count<M::ScreenTail>() == 2;
    })) << "the tail of b";
    EXPECT_EQ(f.peer->nth<M::ScreenTail>(1).id, "b");
    EXPECT_NE(f.peer->nth<M::ScreenTail>(1).data.find("last words"), std::string::npos);
    ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(3)) << "the screens after it go on";
    EXPECT_EQ(c.captured.size(), 1u);
    f.peer->send(M::ScreenInPlace{"c"});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>(2));
    f.sender->tick();
    EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::watching);
    EXPECT_FALSE(f.host->rolledBack);
}

// The screens `ready` waits for making no progress: a capture that never
// ends, or a new version that never says the first one is in place. The
// time they go out does not count towards the confirm limit, but they have
// a limit of their own without progress, after which the update rolls
// back as never confirmed with every session here. A screen in place, its
// tail sent, starts that limit again.
TEST(HandoffSender, ScreensThatMakeNoProgressRollTheUpdateBackAsNeverConfirmed) {
    enum class Stuck { capture, inPlace, captureAfterOneInPlace };
    struct Case {
        const char* name;
        Stuck stuck;
        std::int64_t scrollback; // lines a capture may read: their allowance adds to the limit
    };
    const Case cases[] = {
        {"the capture hangs", Stuck::capture, 300},
        {"the capture of a long scrollback hangs", Stuck::capture, 20000},
        {"the first screen is never in place", Stuck::inPlace, 300},
        {"one screen in place, then the next capture hangs", Stuck::captureAfterOneInPlace, 300},
    };
    for (const auto& [name, stuck, scrollback] : cases) {
        SCOPED_TRACE(name);
        const auto limit = std::chrono::duration_cast<Steady::duration>(
            WatchdogVerdict::Limits{}.screensProgress + WatchdogVerdict::captureAllowance(scrollback));
        Fixture f;
        f.host->scrollbackLines = scrollback;
        f.pane("a");
        f.pane("b");
        std::unique_ptr<WorkersHeld> held;
        if (stuck == Stuck::capture)
            held = std::make_unique<WorkersHeld>();
        f.hello();
        M::Prepared prepared;
        if (stuck != Stuck::capture) {
            // Each screen waits for the one before it to be in place.
            prepared.firstScreens = std::vector<std::string>{"a", "b"};
            prepared.screenTails = true;
        }
        f.peer->send(prepared);
        ASSERT_TRUE(spinUntil([&] { return f.sender->stage() == HandoffSender::Stage::awaitingReady; }));
        if (stuck == Stuck::capture)
            ASSERT_TRUE(spinUntil([&] { return !f.panes[1]->captured.empty(); })) << "both captures started";
        else
            ASSERT_TRUE(f.peer->waitFor<M::Snapshot>());
        f.advance(limit - std::chrono::seconds(1));
        f.sender->tick();
        EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::awaitingReady) << "well past the confirm limit";
        if (stuck == Stuck::captureAfterOneInPlace) {
            held = std::make_unique<WorkersHeld>();
            f.peer->send(M::ScreenInPlace{"a"});
            ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>());
            ASSERT_TRUE(spinUntil([&] { return !f.panes[1]->captured.empty(); })) << "the next capture started";
            f.advance(limit - std::chrono::seconds(1));
            f.sender->tick();
            EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::awaitingReady) << "the limit started again";
        }
        f.advance(std::chrono::seconds(1));
        f.sender->tick();
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::neverConfirmed);
        ASSERT_TRUE(f.host->reclaim);
        EXPECT_EQ(f.host->reclaim->terminals.size(), 2u) << "every session here";
        EXPECT_EQ(f.peer->count<M::SnapshotsDone>(), 0);
        held.reset();
    }
}

TEST(HandoffSender, UnexpectedMessagesRollBackAsFailed) {
    struct Case {
        const char* name;
        int prior; // 0: greeted, 1: prepared, 2: ready
        HandoffMessage message;
    } cases[] = {
        {"a second hello", 0, M::Hello{1, "secret", "2.0"}},
        {"quitting before the trial", 0, M::Quitting{}},
        {"failed from the new version", 2, M::Failed{"broken"}},
        {"a heartbeat before ready", 1, M::Heartbeat{1, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a");
        if (c.prior == 0)
            f.hello();
        else if (c.prior == 1)
            f.prepared();
        else
            f.ready();
        test::PtyChild extra;
        f.peer->send(c.message, {extra.master});
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::handoffFailed);
    }
}

TEST(HandoffSender, HeartbeatsAndStallsDecideTheTrial) {
    Fixture f;
    f.pane("quiet");
    f.pane("talker", "while :; do echo more output; sleep 0.2; done");
    f.ready();
    // The talker's output waits unread on the master the sender kept.
    ASSERT_TRUE(spinUntil([&] {
        f.sender->tick();
        return f.sender->observation().terminals.count("talker") &&
               f.sender->observation().terminals.at("talker").stalledSince;
    }));
    const auto stallStart = f.clock;
    EXPECT_FALSE(f.sender->observation().terminals.at("quiet").stalledSince) << "nothing waiting never stalls";

    f.advance(std::chrono::seconds(3));
    f.heartbeat({{"talker", 10}, {"quiet", 0}});
    f.heartbeat({{"quiet", 5}}, 2); // omits the talker: its count stays
    f.sender->tick();
    EXPECT_EQ(f.sender->observation().terminals.at("talker").stalledSince, f.clock) << "a changed count restarts";
    EXPECT_NE(f.clock, stallStart);

    f.advance(std::chrono::milliseconds(4900));
    f.heartbeat({{"quiet", 9}}, 3);
    f.sender->tick();
    EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::watching);

    f.advance(std::chrono::milliseconds(100));
    f.heartbeat({{"quiet", 9}}, 4);
    f.sender->tick();
    ASSERT_EQ(f.sender->stage(), HandoffSender::Stage::finished);
    EXPECT_EQ(f.host->rolledBack, RollbackReason::terminalStalled);
    EXPECT_NEAR(f.host->reclaim->trial, 8.0, 1e-9);
}

// A trial rolled back while the new version runs asks it for its screens
// when it offered them, and hands them to the store. One that stays silent
// past the limit gives nothing back: the sessions it may have read from are
// named instead. A new version that never offered is not asked.
TEST(HandoffSender, ARolledBackTrialTakesTheScreensBackOrNamesWhatWasLost) {
    struct Case {
        const char* name;
        bool offers;
        bool answers;
    } cases[] = {{"answers", true, true}, {"silent", true, false}, {"never offered", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a", "sleep 0.5; echo waiting; exec sleep 600"); // nobody reads it there: it stalls
        f.pane("b");
        f.prepared();
        f.peer->send(M::Ready{2, 3, c.offers});
        ASSERT_TRUE(f.peer->waitFor<M::Released>());
        ASSERT_TRUE(spinUntil([&] {
            pollfd p{f.peer->all<M::Terminals>().at(0)->descriptors.at(0), POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        }));
        f.heartbeat({{"a", 10}, {"b", 0}});
        f.sender->tick();
        f.advance(std::chrono::seconds(5));
        f.heartbeat({{"a", 10}, {"b", 0}}, 2);
        f.sender->tick();
        if (c.offers) {
            ASSERT_TRUE(f.peer->waitFor<M::TakeBack>());
            EXPECT_EQ(f.peer->nth<M::TakeBack>(0).scrollback,
                      (std::map<std::string, std::int64_t>{{"a", 300}, {"b", 300}}));
            EXPECT_FALSE(f.host->rolledBack) << "given back before the screens";
        }
        if (c.answers) {
            f.peer->send(M::Heartbeat{3, {{"a", 11}}}); // under way when it was asked
            f.peer->send(M::Snapshot{"a", "screen of a"});
            f.peer->send(M::Snapshot{"b", "screen of b"});
            f.peer->send(M::SnapshotsDone{});
        } else if (c.offers) {
            f.scheduler->advance(std::chrono::milliseconds(199));
            EXPECT_FALSE(f.host->rolledBack) << "gave up before the wait was over";
            f.scheduler->advance(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::terminalStalled);
        EXPECT_EQ(f.peer->count<M::TakeBack>(), c.offers ? 1 : 0);
        const HandoffReclaim& r = *f.host->reclaim;
        EXPECT_EQ(r.terminals.size(), 2u);
        using Screens = std::map<std::string, std::string>;
        EXPECT_EQ(r.screens, (c.answers ? Screens{{"a", "screen of a"}, {"b", "screen of b"}} : Screens{}));
        // Without a tally of what it read, either may have printed since the
        // last heartbeat.
        const std::vector<std::string> lost = c.answers ? std::vector<std::string>{} : std::vector<std::string>{"a", "b"};
        EXPECT_EQ(r.outputLost, lost);
    }
}

// From the cut-over on, whatever ends the handoff: the screens are asked back
// from a new version that offered them and still answers; one whose main
// thread stopped answering is not waited for; and with its tally the
// sessions it read of and did not give back are exactly those named.
TEST(HandoffSender, WhatANewVersionReadIsGivenBackOrNamedFromTheCutOver) {
    struct Case {
        const char* name;
        bool ready;       // `ready` came; else the confirm limit passes
        bool hung;        // no heartbeat after `ready`
        bool answers;     // the screen of "a" comes back
        std::vector<std::string> lost;
    } cases[] = {
        {"never confirmed, gives back", false, false, true, {}},
        {"never confirmed, silent", false, false, false, {"a"}},
        {"main thread hung", true, true, false, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a");
        f.pane("quiet");
        f.tally = std::map<std::string, std::uint64_t>{{"a", 120}, {"quiet", 0}};
        f.hello();
        f.peer->send(M::Prepared{std::nullopt, true, true});
        ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        if (c.ready) {
            f.peer->send(M::Ready{2, 3, true});
            ASSERT_TRUE(f.peer->waitFor<M::Released>());
            f.advance(std::chrono::seconds(5));
        } else {
            f.advance(std::chrono::seconds(10));
        }
        f.sender->tick();
        if (c.hung) {
            EXPECT_TRUE(f.finished()) << "at once: it cannot answer";
            EXPECT_EQ(f.peer->count<M::TakeBack>(), 0);
        } else {
            ASSERT_TRUE(f.peer->waitFor<M::TakeBack>());
            EXPECT_FALSE(f.host->rolledBack);
            if (c.answers) {
                f.peer->send(M::Snapshot{"a", "screen of a"});
                f.peer->send(M::SnapshotsDone{});
            } else {
                f.scheduler->advance(std::chrono::milliseconds(200));
            }
        }
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, c.ready ? RollbackReason::mainThreadHung : RollbackReason::neverConfirmed);
        const HandoffReclaim& r = *f.host->reclaim;
        EXPECT_EQ(r.screens.count("a"), c.answers ? 1u : 0u);
        EXPECT_EQ(r.outputLost, c.lost) << "the quiet session printed nothing";
    }
}

// A new version that gives its screens back ends as soon as they are
// written: its end may be heard before they are read off the connection.
// The take-back waits for the connection's end, which comes after them, or
// for its limit; only what never came is named lost.
TEST(HandoffSender, ATakeBackKeepsTheScreensWrittenBeforeTheNewVersionEnded) {
    struct Case {
        const char* name;
        bool givesBack;    // the screen of "a" and the end of them are written before its end
        bool closes;       // its end closes the connection (no child of it holds it)
        std::vector<std::string> lost;
    } cases[] = {
        {"gave back, then ended", true, true, {}},
        {"ended without giving back", false, true, {"a"}},
        {"ended, the connection held open", false, false, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a");
        f.tally = std::map<std::string, std::uint64_t>{{"a", 120}};
        f.hello();
        f.peer->send(M::Prepared{std::nullopt, true, true});
        ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        f.advance(std::chrono::seconds(10));
        f.sender->tick();
        ASSERT_TRUE(f.peer->waitFor<M::TakeBack>());
        if (c.givesBack) {
            f.peer->send(M::Snapshot{"a", "screen of a"});
            f.peer->send(M::SnapshotsDone{});
            f.peer->connection->flush(); // written, not yet handled here
        }
        // Its end is heard before anything it wrote is handled.
        f.sender->newVersionExited();
        EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::takingBack);
        EXPECT_FALSE(f.host->rolledBack);
        if (c.closes)
            f.peer.reset();
        else
            f.scheduler->advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::neverConfirmed);
        const HandoffReclaim& r = *f.host->reclaim;
        EXPECT_EQ(r.screens.count("a"), c.givesBack ? 1u : 0u);
        EXPECT_EQ(r.outputLost, c.lost);
    }
}

// A rollback that takes nothing back from the new version ends it before its
// tally is read: a session it reads of for the first time in its last
// moments is named with the others, never counted as nothing lost.
TEST(HandoffSender, ARollbackWithoutScreensCountsWhatTheNewVersionReadOnceItIsEnded) {
    struct Case {
        const char* name;
        bool ready;  // `ready` came
        bool fails;  // it says it failed; else it stops answering
        RollbackReason reason;
    } cases[] = {
        {"main thread hung", true, false, RollbackReason::mainThreadHung},
        {"failed", true, true, RollbackReason::handoffFailed},
        {"the wait for its screens ran out", false, false, RollbackReason::neverConfirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a");
        f.pane("late");
        f.tally = std::map<std::string, std::uint64_t>{{"a", 120}, {"late", 0}};
        f.host->onEnd = [&f] { (*f.tally)["late"] = 7; }; // printed just before its end
        f.hello();
        f.peer->send(M::Prepared{std::nullopt, true, true});
        ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        if (c.ready) {
            f.peer->send(M::Ready{2, 3, true});
            ASSERT_TRUE(f.peer->waitFor<M::Released>());
        }
        if (c.fails) {
            f.peer->send(M::Failed{"gave up"});
        } else {
            f.advance(std::chrono::seconds(c.ready ? 5 : 10));
            f.sender->tick();
            if (!c.ready) {
                ASSERT_TRUE(f.peer->waitFor<M::TakeBack>());
                f.scheduler->advance(std::chrono::milliseconds(200));
            }
        }
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, c.reason);
        EXPECT_EQ(f.host->ended, 1);
        EXPECT_EQ(f.host->reclaim->outputLost, (std::vector<std::string>{"a", "late"}));
    }
}

TEST(HandoffSender, TrialSessionsOpenedAndClosedComeBackInTheReclaim) {
    Fixture f;
    f.pane("a");
    f.ready();
    test::PtyChild opened, closedLater, surplus;
    HandoffSessionRecord record;
    record.id = "new";
    HandoffSessionRecord gone;
    gone.id = "gone";
    const int mastersBefore = test::openMasterCount();
    f.peer->send(M::Created{record, opened.pid}, {opened.master, surplus.master});
    f.peer->send(M::Created{gone, closedLater.pid}, {closedLater.master});
    f.peer->send(M::Created{gone, 1}); // without a descriptor: dropped
    f.peer->send(M::Closed{"gone"});
    HandoffStoreRecord store;
    store.order = {"a", "new"};
    f.peer->send(M::Updated{store, {record}});
    ASSERT_TRUE(spinUntil([&] { return test::openMasterCount() == mastersBefore + 1; }))
        << "one kept: the first of the first; the surplus and the closed one are closed";
    f.peer->send(M::Failed{"gave up"});
    ASSERT_TRUE(f.finished());
    const HandoffReclaim& r = *f.host->reclaim;
    ASSERT_EQ(r.created.size(), 1u);
    EXPECT_EQ(r.created[0].record.id, "new");
    EXPECT_EQ(r.created[0].terminal.pid, opened.pid);
    EXPECT_EQ(r.closed, std::vector<std::string>{"gone"});
    ASSERT_TRUE(r.latest);
    EXPECT_EQ(r.latest->store.order, (std::vector<std::string>{"a", "new"}));
    EXPECT_EQ(r.terminals.count("a"), 1u);
}

// A message the new version needs that cannot be written (here: it
// reads no more) leaves it without a session's terminal, screen or output:
// the update rolls back with every session here, even when the trial is
// already due to commit.
TEST(HandoffSender, AMessageTheNewVersionNeedsThatIsNotWrittenRollsTheUpdateBack) {
    // The far end reads nothing more from here on; it still speaks.
    auto stopReading = [](Fixture& f) { ASSERT_EQ(::shutdown(f.peer->connection->socket(), SHUT_RD), 0); };
    struct Case {
        const char* name;
        std::function<void(Fixture&)> drive;
    };
    const Case cases[] = {
        {"the terminals and screens",
         [&](Fixture& f) {
             f.hello();
             stopReading(f);
             f.peer->send(M::Prepared{});
             f.peer->send(M::Ready{2, 1});
         }},
        {"a screen shown later, with the trial over",
         [&](Fixture& f) {
             f.hello();
             f.peer->send(M::Prepared{std::vector<std::string>{"a"}});
             ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
             f.peer->send(M::Ready{2, 1});
             ASSERT_TRUE(f.peer->waitFor<M::Released>());
             f.advance(std::chrono::seconds(121));
             stopReading(f);
             f.heartbeat({}); // taken over: the screen of "b" goes
         }},
        {"a screen's tail, with the trial over",
         [&](Fixture& f) {
             f.hello();
             f.peer->send(M::Prepared{std::vector<std::string>{"a"}, false, false, true});
             ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(1));
             f.peer->send(M::ScreenInPlace{"a"});
             ASSERT_TRUE(f.peer->waitFor<M::ScreenTail>(1));
             f.peer->send(M::Ready{2, 1});
             ASSERT_TRUE(f.peer->waitFor<M::Released>());
             f.advance(std::chrono::seconds(115));
             f.heartbeat({}); // taken over: the screen of "b" goes
             ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
             f.advance(std::chrono::seconds(6)); // the trial is over, the tail of "b" due
             f.heartbeat({}, 2);
             stopReading(f);
             f.peer->send(M::ScreenInPlace{"b"}); // the last tail, then the end of the screens
         }},
        {"a screen shown later, asked back from a new version that cannot be written to",
         [&](Fixture& f) {
             f.hello();
             f.peer->send(M::Prepared{std::vector<std::string>{"a"}});
             ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
             f.peer->send(M::Ready{2, 1, true}); // it gives its screens back when asked
             ASSERT_TRUE(f.peer->waitFor<M::Released>());
             stopReading(f);
             f.heartbeat({}); // the question goes the way the screen went: the rollback does not wait
         }},
        {"a screen's tail, as the new version quits",
         [&](Fixture& f) {
             f.hello();
             f.peer->send(M::Prepared{std::vector<std::string>{"a", "b"}, false, false, true});
             ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(1));
             f.peer->send(M::ScreenInPlace{"a"});
             ASSERT_TRUE(f.peer->waitFor<M::Snapshot>(2));
             f.peer->send(M::Ready{2, 1});
             ASSERT_TRUE(f.peer->waitFor<M::Released>());
             f.heartbeat({});
             stopReading(f);
             f.peer->send(M::ScreenInPlace{"b"});
             f.peer->send(M::Quitting{});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.pane("a");
        f.pane("b");
        c.drive(f);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        // The watch goes on as the clock stands: a trial that is over would
        // commit at the first tick that finds every message out. The
        // scheduler never moves: a rollback waiting for screens asked back
        // would never end.
        EXPECT_TRUE(spinUntil([&] {
            f.sender->tick();
            return f.sender->stage() == HandoffSender::Stage::finished;
        }));
        EXPECT_EQ(f.host->committed, 0);
        EXPECT_EQ(f.host->rolledBack, RollbackReason::handoffFailed);
        EXPECT_EQ(f.host->reclaim ? f.host->reclaim->terminals.size() : 0u, 2u) << "every session comes back";
    }
}

TEST(HandoffSender, QuittingCommitsWithoutSendingCommit) {
    Fixture f;
    f.pane("a");
    f.ready();
    const int masters = test::openMasterCount();
    f.peer->send(M::Quitting{});
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(f.host->committed, 1);
    EXPECT_EQ(f.peer->count<M::Commit>(), 0);
    EXPECT_EQ(test::openMasterCount(), masters - 1) << "the kept master is closed";
}

TEST(HandoffSender, AFullTrialCommitsAndLaterMessagesChangeNothing) {
    Fixture f;
    f.pane("a");
    f.ready();
    for (int s = 1; s <= 120; ++s) {
        f.advance(std::chrono::seconds(1));
        f.heartbeat({{"a", 0}}, s);
        f.sender->tick();
    }
    ASSERT_EQ(f.sender->stage(), HandoffSender::Stage::finished);
    EXPECT_EQ(f.host->committed, 1);
    ASSERT_TRUE(f.peer->waitFor<M::Commit>());
    EXPECT_FALSE(f.host->rolledBack);
    f.sender->newVersionExited();
    f.sender->tick();
    EXPECT_FALSE(f.host->rolledBack);
}

TEST(HandoffSender, ConnectionClosingRollsBackByStage) {
    {
        Fixture f;
        f.hello();
        f.peer.reset();
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::neverConfirmed);
    }
    {
        Fixture f;
        f.pane("a");
        f.ready();
        f.advance(std::chrono::seconds(2));
        f.peer.reset();
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.host->rolledBack, RollbackReason::crashed);
        EXPECT_NEAR(f.host->reclaim->trial, 2.0, 1e-9);
    }
}

// A program that takes nothing from its terminal until the test opens its
// gate, then writes the next `bytes` it reads to a file. It says "ready"
// once its terminal passes every byte as it comes (before that, a line
// longer than the terminal's would lose bytes).
struct GatedReader {
    QTemporaryDir dir;
    std::string gate = (std::filesystem::path(dir.path().toStdString()) / "gate").string();
    std::string file = (std::filesystem::path(dir.path().toStdString()) / "typed").string();
    GatedReader() { EXPECT_EQ(::mkfifo(gate.c_str(), 0600), 0); }
    std::string script(std::size_t bytes) const {
        return "stty raw -echo; printf ready; cat '" + gate + "' >/dev/null; head -c " + std::to_string(bytes) +
               " > '" + file + "'; exec sleep 600";
    }
    void open() const { ::close(::open(gate.c_str(), O_WRONLY)); }
    std::string read() const { return test::readFile(file); }
};

// Writes all of `bytes` to a terminal's master, waiting while it is full
// (the description may have been made non-blocking by another holder).
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// With the keyboard hand-over agreed, the windows stay and typed input goes
// on reaching the programs after `ready`; once the new version has the
// keyboard, the windows take their last keys and go, and what the terminal
// had not taken (most of it here: its program waits) goes over exactly, to
// be written before what was typed there. Without it agreed, typed input
// stops and the windows go at the release.
TEST(HandoffSender, TheKeyboardGoesOverWithWhatTheTerminalHadNotTaken) {
    for (const bool agreed : {true, false}) {
        SCOPED_TRACE(agreed ? "agreed" : "not agreed");
        Fixture f;
        GatedReader program;
        std::string early;
        for (std::size_t i = 0; early.size() < 100000; ++i)
            early += std::to_string(i) + ";";
        const std::string expected =
            agreed ? early + "<before the keyboard went>" + "<the last key here>" + "<typed there>" : early;
        FakePane& a = f.pane("a", program.script(expected.size()));
        ASSERT_TRUE(spinUntil([&] { return a.shown == "ready"; })) << a.shown;
        f.hello();
        EXPECT_TRUE(f.peer->nth<M::Welcome>(0).keyboardHandOver) << "offered";
        M::Prepared prepared;
        prepared.keyboardHandOver = agreed;
        f.peer->send(prepared);
        ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        const int terminal = f.peer->all<M::Terminals>().at(0)->descriptors.at(0);
        a.proc.send(early);
        f.peer->send(M::Ready{1, 1});
        ASSERT_TRUE(f.peer->waitFor<M::Released>());
        if (!agreed) {
            ASSERT_TRUE(spinUntil([&] { return f.host->aside == 1; }));
            EXPECT_FALSE(a.proc.takesInput());
            a.proc.send("<dropped>");
            program.open();
            EXPECT_TRUE(spinUntil([&] { return program.read().size() >= expected.size(); }))
                << program.read().size() << " of " << expected.size();
            EXPECT_TRUE(program.read() == expected) << "what was typed before the release still goes";
            continue;
        }
        test::drainMainQueue();
        EXPECT_EQ(f.host->aside, 0) << "the windows stay until the new version has the keyboard";
        EXPECT_TRUE(a.proc.takesInput());
        a.proc.send("<before the keyboard went>");
        f.host->onAside = [&] { a.proc.send("<the last key here>"); };
        f.peer->send(M::KeyboardTaken{});
        ASSERT_TRUE(f.peer->waitFor<M::InputHandedOver>());
        EXPECT_EQ(f.host->aside, 1);
        EXPECT_FALSE(a.proc.takesInput());
        const std::map<std::string, std::string>& input = f.peer->nth<M::InputHandedOver>(0).input;
        ASSERT_EQ(input.count("a"), 1u);
        EXPECT_GT(input.at("a").size(), std::string("<before the keyboard went><the last key here>").size());
        // The new version writes what this side had not written, then what
        // was typed there.
        program.open();
        ASSERT_TRUE(writeAll(terminal, input.at("a") + "<typed there>"));
        EXPECT_TRUE(spinUntil([&] { return program.read().size() >= expected.size(); }));
        const std::string got = program.read();
        EXPECT_TRUE(got == expected) << "the program got " << got.size() << " of " << expected.size()
                                     << " bytes, ending \"" << got.substr(got.size() - std::min<std::size_t>(60, got.size()))
                                     << "\"";
    }
}

// A trial that ends before the new version said it has the keyboard hands
// the input over first: the commit follows it.
TEST(HandoffSender, TheCommitWaitsForTheInputToGoOver) {
    Fixture f;
    f.pane("a");
    f.hello();
    M::Prepared prepared;
    prepared.keyboardHandOver = true;
    f.peer->send(prepared);
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    f.peer->send(M::Ready{1, 1});
    ASSERT_TRUE(f.peer->waitFor<M::Released>());
    f.advance(std::chrono::seconds(121));
    f.heartbeat({{"a", 0}});
    f.sender->tick();
    ASSERT_TRUE(f.peer->waitFor<M::Commit>());
    const std::vector<std::string> names = f.peer->names();
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"inputHandedOver", "commit"}));
    EXPECT_EQ(f.host->aside, 1);
    EXPECT_EQ(f.host->committed, 1);
}

// A trial rolled back before the new version took the keyboard: what it
// was typed and did not write comes back with the screens, for this side
// to write after its own; a later message, sent as the last screens go,
// carries all of it. A new version that gives up gives its input back
// before it says so: the trial rolls back with it at once.
TEST(HandoffSender, InputTheNewVersionGivesBackIsInTheReclaim) {
    enum class End { takenBack, givenUp };
    const std::pair<const char*, End> cases[] = {{"taken back", End::takenBack}, {"given up", End::givenUp}};
    for (const auto& [name, end] : cases) {
        SCOPED_TRACE(name);
        Fixture f;
        f.pane("a", "sleep 0.5; echo waiting; exec sleep 600"); // nobody reads it there: it stalls
        f.hello();
        M::Prepared prepared;
        prepared.keyboardHandOver = true;
        f.peer->send(prepared);
        ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
        f.peer->send(M::Ready{1, 3, true});
        ASSERT_TRUE(f.peer->waitFor<M::Released>());
        if (end == End::givenUp) {
            f.peer->send(M::InputHandedOver{{{"a", "typed there"}}});
            f.peer->send(M::Failed{"gave up"});
            ASSERT_TRUE(f.finished());
            EXPECT_EQ(f.host->rolledBack, RollbackReason::handoffFailed);
            EXPECT_EQ(f.peer->count<M::TakeBack>(), 0);
        } else {
            ASSERT_TRUE(spinUntil([&] {
                pollfd p{f.peer->all<M::Terminals>().at(0)->descriptors.at(0), POLLIN, 0};
                return ::poll(&p, 1, 0) > 0;
            }));
            f.heartbeat({{"a", 10}});
            f.sender->tick();
            f.advance(std::chrono::seconds(5));
            f.heartbeat({{"a", 10}}, 2);
            f.sender->tick();
            ASSERT_TRUE(f.peer->waitFor<M::TakeBack>());
            f.peer->send(M::InputHandedOver{{{"a", "typed"}}});
            f.peer->send(M::InputHandedOver{{{"a", "typed there"}}});
            f.peer->send(M::SnapshotsDone{});
            ASSERT_TRUE(f.finished());
        }
        ASSERT_TRUE(f.host->reclaim);
        EXPECT_EQ(f.host->reclaim->input, (std::map<std::string, std::string>{{"a", "typed there"}}));
        EXPECT_EQ(f.host->aside, 0) << "the windows never went";
    }
}

TEST(HandoffSender, WithoutItsHostNothingMoves) {
    Fixture f;
    f.pane("a");
    f.host.reset();
    f.peer->send(M::Hello{1, "secret", "2.0"});
    spinUntil([&] { return f.sender->stage() != HandoffSender::Stage::awaitingHello; }, 300);
    EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::awaitingHello) << "the confirm limit ends it";
    f.advance(std::chrono::seconds(10));
    f.sender->tick();
    EXPECT_EQ(f.sender->stage(), HandoffSender::Stage::finished);
}

// A new version that reads less than a screen holds (as an older one
// does) gets the screen's newest lines after a mark that says how many
// were cut, never a screen it refuses; a screen within the bounds goes
// whole. The welcome says what this side reads of a screen given back.
TEST(HandoffSender, SendsOnlyWhatTheNewVersionSaidItReadsOfAScreen) {
    Fixture f;
    f.pane("big").screen = [] {
        std::string lines;
        for (int i = 1; i <= 1000; ++i)
            lines += "n" + std::to_string(i) + "\r\n";
        return lines;
    }();
    f.pane("small");
    const ScreenSnapshot::Bounds bounds{100, ScreenSnapshot::kMaxJsonValues, ScreenSnapshot::kMaxDecodedBytes};
    f.peer->send(M::Hello{1, "secret", "2.0", bounds});
    ASSERT_TRUE(f.peer->waitFor<M::Welcome>());
    EXPECT_EQ(f.peer->nth<M::Welcome>(0).screenBounds, handoffScreenBounds::ours());
    f.peer->send(M::Prepared{});
    ASSERT_TRUE(f.peer->waitFor<M::SnapshotsDone>());
    ASSERT_EQ(f.peer->count<M::Snapshot>(), 2);
    for (int i = 0; i < 2; ++i) {
        const M::Snapshot& got = f.peer->nth<M::Snapshot>(std::size_t(i));
        const std::vector<uint8_t> bytes(got.data.begin(), got.data.end());
        ScreenSnapshot::Decoded decoded = ScreenSnapshot::decode(bytes, bounds);
        ASSERT_TRUE(decoded.ok()) << got.id << ": " << decoded.error;
        const ScreenSnapshot& s = *decoded.snapshot;
        if (got.id == "small") {
            EXPECT_EQ(s.linesCut, 0);
            continue;
        }
        ASSERT_GT(s.linesCut, 0);
        EXPECT_LE(std::int64_t(s.normal.lines.size()), bounds.scrollbackLines + s.rows);
        const std::string mark = ScreenSnapshot::cutMark(s.linesCut);
        std::string text;
        for (std::size_t at = 0; at < s.normal.lines.size(); ++at) {
            for (const auto r : s.normal.lines[at].runs)
                if (r.isText())
                    text += r.text();
            if (at + 1 < s.normal.lines.size() && s.normal.lines[at + 1].wrap != ScreenSnapshot::Line::Wrap::Joined)
                text += '\n';
        }
        // The mark, then the newest lines in order, up to the last one printed.
        ASSERT_EQ(text.rfind(mark + "\n", 0), 0u) << text.substr(0, 200);
        const std::size_t first = mark.size() + 1;
        const long firstNumber = std::stol(text.substr(first + 1));
        std::string expected;
        for (long n = firstNumber; n <= 1000; ++n)
            expected += "n" + std::to_string(n) + "\n";
        EXPECT_EQ(text.substr(first, expected.size()), expected);
        EXPECT_GT(firstNumber, 800);
    }
}

}  // namespace
}  // namespace zorvik
