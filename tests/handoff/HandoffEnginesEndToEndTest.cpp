// Both engines in one process, each over a store of its own with its
// views in a window: three shells counting every 20 ms move from the first
// store to the second and keep counting there; then either a rollback gives
// them back to the first store or a commit leaves them with the second.
// The engine's headers come in before Qt, whose `slots` keyword they use.
#include "HandoffEngineTestSupport.h"
#include "TestFiles.h"
#include "WorstScreen.h"

#include "../models/SessionTestSupport.h"

#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "models/StoreHandoff.h"
#include "models/SessionLifecycle.h"
#include "models/StoreServices.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/ShellSweeps.h"
#include "terminal/TerminalDesktop.h"
#include "terminal/SessionTerminalView.h"
#include "handoff/HandoffReceiver.h"
#include "handoff/HandoffSender.h"
#include "handoff/HandoffReadTally.h"
#include "handoff/ScreensTakenBack.h"
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>

#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zorvik {
namespace {

using test::spinUntil;

const char* const kCounter = "i=0; while :; do i=$((i+1)); echo n$i; sleep 0.02; done";

// One side: a store whose sessions have real views, shown in a window.
struct Side : test::SessionFixture {
    TerminalDesktop desktop;
    OutputTurns turns = PtyProcess::makeOutputTurns();
    ShellSweeps sweeps;
    std::unique_ptr<StoreAssembly> parts;
    SessionStore* store = nullptr; // the parts'
    QWidget window;
    QHBoxLayout* layout = new QHBoxLayout(&window);

    explicit Side(std::int64_t scrollback = 10000, int width = 1200) {
        config->setScrollbackLines(scrollback);
        StoreServices views;
        views.makeTerminal = SessionTerminalHost::factory(desktop, turns, sweeps);
        parts = std::make_unique<StoreAssembly>(*config, std::move(views), StoreAssembly::Start::nothing);
        store = &parts->store();
        window.resize(width, 400);
        window.show();
    }
    ~Side() {
        // The window gives the views back to their sessions first.
        for (const auto& s : store->sessions())
            if (QWidget* w = SessionTerminalHost::viewOf(s->terminal()))
                w->setParent(nullptr);
    }
    static SessionTerminalHost& host(Session& s) { return dynamic_cast<SessionTerminalHost&>(s.terminal()); }
    static SessionTerminalView& view(Session& s) { return host(s).view(); }
    void place(Session& s) { layout->addWidget(&view(s)); }
    void placeAll() {
        for (const auto& s : store->sessions())
            place(*s);
    }
};

// The counter's numbers in a text, in order.
std::vector<long> numbers(const std::string& text) {
    std::vector<long> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && line[0] == 'n' && line.find_first_not_of("0123456789", 1) == std::string::npos)
            out.push_back(std::stol(line.substr(1)));
    return out;
}

// Consecutive from 1, nothing missing, nothing twice.
std::string gaps(const std::vector<long>& ns) {
    for (std::size_t i = 0; i < ns.size(); ++i)
        if (ns[i] != long(i) + 1)
            return "at " + std::to_string(i) + ": " + std::to_string(ns[i]);
    return "";
}

struct GivingHost final : HandoffSenderHost {
    StoreHandoff& handoff;
    int commits = 0;
    std::optional<RollbackReason> rolledBack;
    bool resumedAll = false;
    std::vector<std::string> outputLost;
    std::vector<std::string> screensBack; // the sessions whose screen the new version gave back
    std::vector<std::string> closedThere; // the sessions the new version said it closed
    explicit GivingHost(StoreHandoff& h) : handoff(h) {}
    void handoffRelease() override { handoff.releaseServices(); }
    void senderCommitted() override { ++commits; }
    void senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) override {
        rolledBack = reason;
        outputLost = reclaim.outputLost;
        closedThere = reclaim.closed;
        for (const auto& [id, screen] : reclaim.screens)
            screensBack.push_back(id);
        resumedAll = handoff.reclaim(reclaim);
        ScreensTakenBack::restore(handoff.panes(), reclaim);
    }
    void endNewVersion() override {} // the receiving engine runs in this process
};

struct ReceivingHost final : HandoffReceiverHost {
    SessionStore& store;
    std::vector<bool> committed;
    // The window shown at the take-over has the keyboard at once.
    std::function<void()> keyboardHere;
    explicit ReceivingHost(SessionStore& s) : store(s) {}
    void handoffTakeOver() override {
        if (keyboardHere)
            keyboardHere();
    }
    void handoffCommitted(bool orphaned) override { committed.push_back(orphaned); }
    void abandonHandoff(const std::string&) override {}
};

// Between the engines when a test wants to hold messages on their way:
// every message goes on at once, descriptors included, except those from
// the running version that `hold` keeps back, and those from the new
// version that `holdBack` keeps back. Main thread.
struct Relay {
    std::function<bool(const HandoffMessage&)> hold;     // to the new version
    std::function<bool(const HandoffMessage&)> holdBack; // to the running version
    std::vector<HandoffMessage> held, heldBack;
    std::shared_ptr<HandoffConnection> toSender, toReceiver;

    // Carries what arrives on `from` to `to`, closing the descriptors once
    // they are written.
    static void carry(HandoffConnection& from, std::weak_ptr<HandoffConnection> to,
                      const std::function<bool(const HandoffMessage&)>* hold, std::vector<HandoffMessage>* held) {
        from.onMessage = [to, hold, held](HandoffMessage message, std::vector<int> fds) {
            auto connection = to.lock();
            if (!connection || (*hold && (*hold)(message))) {
                HandoffWire::closeAll(fds);
                held->push_back(std::move(message));
                return;
            }
            connection->send(message, fds, [fds](std::optional<std::string>) { HandoffWire::closeAll(fds); });
        };
        // The end goes on after what came before it.
        from.onClose = [to](std::optional<std::string>) {
            if (auto connection = to.lock()) {
                connection->flush();
                connection->shutdown();
            }
        };
    }
    // Joins the sender's end `senderSide` and the receiver's end `receiverSide`.
    void start(int senderSide, int receiverSide) {
        toSender = HandoffConnection::make(senderSide);
        toReceiver = HandoffConnection::make(receiverSide);
        carry(*toSender, toReceiver, &hold, &held);
        carry(*toReceiver, toSender, &holdBack, &heldBack);
        toSender->start();
        toReceiver->start();
    }
    ~Relay() {
        for (const auto& connection : {toSender, toReceiver})
            if (connection)
                connection->shutdown();
    }
    // Sends on a message it held back from the new version.
    void sendBack(const HandoffMessage& message) { toSender->send(message); }
    // Sends on a message it held from the new version (one without
    // descriptors: those of a held message are closed).
    void sendOn(const HandoffMessage& message) { toReceiver->send(message); }
};

// Where the engines meet: the sessions' scripts, and the limits, the fault
// and the read tally of the two sides, and a relay between them if any.
struct Setup {
    std::vector<std::string> scripts{kCounter, kCounter, kCounter};
    HandoffSenderOptions sender;
    HandoffReceiverOptions receiver;
    bool untilTrial = true; // the constructor waits for the trial
    std::shared_ptr<Relay> relay;
    std::int64_t scrollback = 10000; // lines kept, on both sides
    int windowWidth = 1200;          // of both sides' windows, in pixels
    // What the sessions of the first store must show before the handoff
    // starts; none: the counters counted a while. Then `starting`, just
    // before it starts.
    std::function<bool(SessionStore& store, const std::vector<std::string>& ids)> before;
    std::function<void()> starting;
};

struct Handoff {
    Side a;
    std::unique_ptr<Side> b;
    test::SocketPair sockets;
    test::SocketPair relaySockets; // the relay's to the receiver, when there is one
    std::shared_ptr<GivingHost> giving = std::make_shared<GivingHost>(a.parts->handoff());
    std::shared_ptr<ReceivingHost> receiving = std::make_shared<ReceivingHost>(*b->store);
    std::shared_ptr<HandoffSender> sender;
    std::shared_ptr<HandoffConnection> receiverConnection;
    std::shared_ptr<HandoffReceiver> receiver;
    std::map<std::string, pid_t> pids;

    std::vector<std::string> ids; // in the order of the setup's scripts

    explicit Handoff(Setup setup = {})
        : a(setup.scrollback, setup.windowWidth), b(std::make_unique<Side>(setup.scrollback, setup.windowWidth)) {
        for (const std::string& script : setup.scripts) {
            Session* s = a.parts->lifecycle().spawn(std::nullopt);
            a.place(*s);
            Side::host(*s).startProcess("/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin"}, std::nullopt);
            pids[s->id()] = s->terminal().shellPid();
            ids.push_back(s->id());
        }
        // What the setup waits for, or every counting shell has counted a
        // while.
        EXPECT_TRUE(spinUntil(
            [&] {
                if (setup.before)
                    return setup.before(*a.store, ids);
                for (std::size_t i = 0; i < ids.size(); ++i)
                    if (setup.scripts[i] == kCounter &&
                        numbers(a.store->session(ids[i])->terminal().bufferText()).size() < 20)
                        return false;
                return true;
            },
            300000));
        sender = HandoffSender::make(
            HandoffConnection::make(std::exchange(sockets.a, -1)), giving, &a.parts->handoff(),
            HandoffSender::SteadyClock::now(),
            [](int, std::int64_t, const std::string& token) -> std::optional<HandoffAuthenticator::Refusal> {
                if (token != "token")
                    return HandoffAuthenticator::Refusal::badToken();
                return std::nullopt;
            },
            setup.sender);
        if (setup.relay) {
            setup.relay->start(std::exchange(sockets.b, -1), std::exchange(relaySockets.a, -1));
            receiverConnection = HandoffConnection::make(std::exchange(relaySockets.b, -1));
        } else {
            receiverConnection = HandoffConnection::make(std::exchange(sockets.b, -1));
        }
        receiver = HandoffReceiver::make(receiverConnection, receiving, &b->parts->handoff(), "token", "2.0",
                                         setup.receiver);
        receiving->keyboardHere = [this] { receiver->keyboardTaken(); };
        // The new store's closed sessions reach its receiver, as the
        // application wires them.
        QObject::connect(&b->parts->handoff(), &StoreHandoff::sessionClosed, &b->window,
                         [this](const std::string& id) {
                             if (receiver)
                                 receiver->sessionClosed(id);
                         });
        if (setup.starting)
            setup.starting();
        sender->start();
        receiver->start();
        if (!setup.untilTrial)
            return;
        EXPECT_TRUE(spinUntil([&] { return sender->stage() == HandoffSender::Stage::watching; }));
        EXPECT_TRUE(spinUntil([&] { return receiver->stage() == HandoffReceiver::Stage::trial; }));
    }
    ~Handoff() {
        for (Side* side : {&a, b.get()})
            if (side)
                for (const auto& s : side->store->sessions())
                    if (pid_t pid = s->terminal().shellPid(); pid > 0)
                        ::kill(pid, SIGKILL);
        for (const auto& [id, pid] : pids)
            ::waitpid(pid, nullptr, 0);
    }
    int liveSessions() {
        int n = 0;
        for (const auto& [id, pid] : pids)
            n += ::kill(pid, 0) == 0;
        return n;
    }
};

TEST(HandoffEnginesEndToEnd, SessionsMoveAndKeepCountingThenARollbackGivesThemBack) {
    Handoff h;
    ASSERT_EQ(h.b->store->sessions().size(), 3u);
    h.b->placeAll();
    for (const auto& s : h.b->store->sessions()) {
        SCOPED_TRACE(s->id());
        EXPECT_EQ(s->terminal().shellPid(), h.pids.at(s->id())) << "the same shell";
        Session* old = h.a.store->session(s->id());
        ASSERT_NE(old, nullptr);
        // The old view stopped at the cut-over; the new one shows that screen
        // and goes on from there, with no number missing or doubled.
        std::vector<long> before = numbers(old->terminal().bufferText());
        ASSERT_FALSE(before.empty());
        before.pop_back(); // the line being written may have been cut short

        ASSERT_TRUE(spinUntil([&] { return numbers(s->terminal().bufferText()).size() > before.size() + 10; }));
        const std::vector<long> after = numbers(s->terminal().bufferText());
        EXPECT_EQ(gaps(after), "");
        EXPECT_EQ(after.front(), 1) << "the whole history came over";
        // While its engine is still out for the capture, the old view
        // shows a copy of its visible screen only: its lines are a run of
        // the new view's, wherever that run starts.
        EXPECT_NE(std::search(after.begin(), after.end(), before.begin(), before.end()), after.end())
            << "the old view's " << before.front() << ".." << before.back() << " are not among the new view's "
            << after.front() << ".." << after.back();
    }

    // The new version goes away during its trial: everything comes back.
    h.receiverConnection->shutdown();
    h.receiver.reset();
    for (const auto& s : h.b->store->sessions())
        Side::view(*s).setParent(nullptr);
    h.b.reset();
    ASSERT_TRUE(spinUntil([&] { return h.giving->rolledBack.has_value(); }));
    EXPECT_EQ(h.giving->rolledBack, RollbackReason::crashed);
    EXPECT_TRUE(h.giving->resumedAll);
    for (const auto& s : h.a.store->sessions()) {
        SCOPED_TRACE(s->id());
        EXPECT_TRUE(Side::host(*s).process().running());
        EXPECT_EQ(s->terminal().shellPid(), h.pids.at(s->id()));
        const std::size_t count = numbers(s->terminal().bufferText()).size();
        EXPECT_TRUE(spinUntil([&] { return numbers(s->terminal().bufferText()).size() > count + 5; }))
            << "counting on in the first store";
    }
    EXPECT_EQ(h.liveSessions(), 3);
    EXPECT_EQ(test::openMasterCount(), 3) << "one master per live session";
}

TEST(HandoffEnginesEndToEnd, ACommitClosesEveryKeptDuplicate) {
    Handoff h;
    EXPECT_TRUE(spinUntil([] { return test::openMasterCount() == 3 + 3; }))
        << "the new version's, and the duplicates kept for a rollback";
    h.receiver->appWillQuit(); // the new version quits during its trial: the old one commits
    ASSERT_TRUE(spinUntil([&] { return h.giving->commits == 1; }));
    EXPECT_EQ(test::openMasterCount(), 3) << "one master per live session";
    for (const auto& s : h.b->store->sessions())
        EXPECT_TRUE(Side::host(*s).process().running());
    EXPECT_EQ(h.liveSessions(), 3);
}

// The engines counting what the new version reads in a tally of a folder
// of their own, a counter and a shell that prints nothing, and a new
// version that never confirms.
Setup countedWithoutReady(const std::filesystem::path& folder) {
    Setup setup;
    // The counter last: focused, it is the one shown at the take-over, read
    // by the new version before its `ready`.
    setup.scripts = {"exec sleep 600", kCounter};
    const auto tally = folder / HandoffReadTally::fileName;
    setup.receiver.readTally = tally;
    setup.receiver.fault = HandoffTestFault::noReady;
    setup.sender.readTally = [tally] { return HandoffReadTally::read(tally); };
    setup.sender.limits.confirm = std::chrono::seconds(3);
    setup.untilTrial = false;
    return setup;
}

// The note may be wrapped at the width of the pane.
bool showsLostNote(Session& s) {
    std::string text = s.terminal().bufferText();
    std::erase(text, '\n');
    return text.find(HandoffReclaim::lostNote) != std::string::npos;
}

// Waits until the new version shows more of the counter than the old one
// kept: it has read output the old one never saw.
bool newVersionReadsAhead(Handoff& h, Session& counter) {
    return spinUntil([&] {
        Session* there = h.b->store->session(h.ids[1]);
        return there && numbers(there->terminal().bufferText()).size() >
                            numbers(counter.terminal().bufferText()).size() + 10;
    });
}

TEST(HandoffEnginesEndToEnd, ANewVersionThatNeverConfirmsGivesItsScreensBackAndNoLineIsLost) {
    QTemporaryDir folder;
    Handoff h(countedWithoutReady(folder.path().toStdString()));
    Session* counter = h.a.store->session(h.ids[1]);
    // The new version reads the counter and shows it, but never says `ready`.
    ASSERT_TRUE(newVersionReadsAhead(h, *counter));
    ASSERT_TRUE(spinUntil([&] { return h.giving->rolledBack.has_value(); }));
    EXPECT_EQ(h.giving->rolledBack, RollbackReason::neverConfirmed);
    EXPECT_TRUE(h.giving->resumedAll);
    EXPECT_EQ(h.giving->outputLost, std::vector<std::string>{}) << "every screen came back";
    // What the new version read is on the screen it gave back, and the
    // counting goes on here after it.
    const std::size_t count = numbers(counter->terminal().bufferText()).size();
    ASSERT_TRUE(spinUntil([&] { return numbers(counter->terminal().bufferText()).size() > count + 10; }));
    EXPECT_EQ(gaps(numbers(counter->terminal().bufferText())), "");
    EXPECT_FALSE(showsLostNote(*counter));
    EXPECT_FALSE(showsLostNote(*h.a.store->session(h.ids[0])));
}

TEST(HandoffEnginesEndToEnd, ANewVersionThatDiesBeforeConfirmingMarksOnlyTheSessionsItRead) {
    QTemporaryDir folder;
    Handoff h(countedWithoutReady(folder.path().toStdString()));
    Session* counter = h.a.store->session(h.ids[1]);
    ASSERT_TRUE(newVersionReadsAhead(h, *counter));
    // It dies with what it read: nothing can come back.
    for (const auto& s : h.b->store->sessions())
        Side::view(*s).setParent(nullptr);
    h.b.reset();
    h.receiverConnection->shutdown();
    h.receiver.reset();
    ASSERT_TRUE(spinUntil([&] { return h.giving->rolledBack.has_value(); }));
    EXPECT_EQ(h.giving->rolledBack, RollbackReason::neverConfirmed);
    EXPECT_EQ(h.giving->outputLost, std::vector<std::string>{h.ids[1]}) << "the counter, and not the quiet one";
    EXPECT_TRUE(spinUntil([&] { return showsLostNote(*counter); }, 5000))
        << counter->terminal().bufferText().substr(counter->terminal().bufferText().size() - 400);
    EXPECT_FALSE(showsLostNote(*h.a.store->session(h.ids[0])));
}

// The engines through `relay`, counting what the new version reads in a
// tally of a folder of their own; the running version's watch runs on the
// clock `now` and waits for the screens it takes back as long as it takes.
Setup relayedAndCounted(const std::filesystem::path& folder, std::shared_ptr<Relay> relay,
                        std::shared_ptr<HandoffSender::SteadyClock::time_point> now) {
    Setup setup;
    setup.relay = std::move(relay);
    const auto tally = folder / HandoffReadTally::fileName;
    setup.receiver.readTally = tally;
    setup.sender.readTally = [tally] { return HandoffReadTally::read(tally); };
    setup.sender.clock = [now] { return *now; };
    setup.sender.limits.heartbeat = WatchdogVerdict::Seconds(3600); // no silence on this clock
    setup.sender.takeBackLimit = std::chrono::seconds(60);
    return setup;
}

// Taken back in the trial while the screens of hidden sessions still come
// over one by one: the first in place with its tail, the second in place
// with its tail still on its way, the third not there yet. The new version
// gives back only the first; the running version keeps its own screen of
// the other two, which it read on past their capture, and no line of any
// session is missing or doubled.
TEST(HandoffEnginesEndToEnd, TakenBackWhileScreensStillComeOnlyWholeOnesComeBackAndNoLineIsLost) {
    QTemporaryDir folder;
    auto seen = std::make_shared<std::vector<std::string>>(); // the screens sent over, in order
    auto relay = std::make_shared<Relay>();
    relay->hold = [seen](const HandoffMessage& m) {
        if (const auto* snapshot = std::get_if<HandoffMessages::Snapshot>(&m)) {
            seen->push_back(snapshot->id);
            return seen->size() > 2;
        }
        const auto* tail = std::get_if<HandoffMessages::ScreenTail>(&m);
        return tail && seen->size() > 1 && tail->id == seen->at(1);
    };
    // The second screen's tail is made to carry lines: its "in place" is
    // held until the running version has read more of it.
    relay->holdBack = [seen](const HandoffMessage& m) {
        const auto* inPlace = std::get_if<HandoffMessages::ScreenInPlace>(&m);
        return inPlace && seen->size() > 1 && inPlace->id == seen->at(1);
    };
    auto now = std::make_shared<HandoffSender::SteadyClock::time_point>(HandoffSender::SteadyClock::now());
    Handoff h(relayedAndCounted(folder.path().toStdString(), relay, now));

    ASSERT_TRUE(spinUntil([&] { return !relay->heldBack.empty(); })) << "the second screen in place";
    Session* second = h.a.store->session(seen->at(1));
    ASSERT_NE(second, nullptr);
    const std::size_t readAtInPlace = numbers(second->terminal().bufferText()).size();
    ASSERT_TRUE(spinUntil([&] { return numbers(second->terminal().bufferText()).size() > readAtInPlace + 5; }));
    relay->sendBack(relay->heldBack.front());
    ASSERT_TRUE(spinUntil([&] { return relay->held.size() == 2; })) << "its tail and the third screen held";

    // The third screen is not in place in time (the watch's limits of it
    // and of a stalled terminal passed): the trial is rolled back.
    *now += std::chrono::seconds(11);
    h.sender->tick();
    ASSERT_TRUE(spinUntil([&] { return h.giving->rolledBack.has_value(); }));
    EXPECT_EQ(h.giving->rolledBack, RollbackReason::terminalStalled);
    EXPECT_EQ(h.giving->screensBack, std::vector<std::string>{seen->at(0)});
    EXPECT_EQ(h.giving->outputLost, std::vector<std::string>{});
    for (const std::string& id : *seen) {
        SCOPED_TRACE(id);
        Session* s = h.a.store->session(id);
        ASSERT_NE(s, nullptr);
        const std::size_t count = numbers(s->terminal().bufferText()).size();
        ASSERT_TRUE(spinUntil([&] { return numbers(s->terminal().bufferText()).size() > count + 10; }))
            << "counting on in the first store";
        EXPECT_EQ(gaps(numbers(s->terminal().bufferText())), "");
        EXPECT_FALSE(showsLostNote(*s));
    }
}

// Where a live update is when the shell of the session on screen ends: the
// relay holds the engines there until the session has ended on the side
// that then holds it.
enum class EndsAt { beforeCapture, duringCapture, screensSent, afterReady, inTrial };

struct EndingCase {
    const char* name;
    EndsAt at;
    bool rolledBack; // the new version goes away once the session ended
};

// Holds everything from `first` on, in order, in one direction of a relay,
// until let go.
struct HoldFrom {
    std::function<bool(const HandoffMessage&)> first;
    bool holding = false;
    bool letGo = false;
    bool operator()(const HandoffMessage& m) {
        if (!holding && !letGo && first && first(m))
            holding = true;
        return holding;
    }
};

template <class T>
std::function<bool(const HandoffMessage&)> isMessage() {
    return [](const HandoffMessage& m) { return std::holds_alternative<T>(m); };
}

// The shell of the session on screen ends at each stage of a live update:
// it ends on whichever side holds it then, as it would without one; that
// side goes on without it and the update commits with the other sessions,
// whose counting goes on with no number missing. A new version that goes
// away after the session ended there does not bring it back to life in the
// running one.
TEST(HandoffEnginesEndToEnd, AShellThatEndsAtAnyStageEndsThereAndTheUpdateStillCommits) {
    const EndingCase cases[] = {
        {"before the capture", EndsAt::beforeCapture, false},
        {"during the capture", EndsAt::duringCapture, false},
        {"after the screens are sent", EndsAt::screensSent, false},
        {"after ready", EndsAt::afterReady, false},
        {"in the trial", EndsAt::inTrial, false},
        {"during the capture, then the new version goes away", EndsAt::duringCapture, true},
        {"after the screens are sent, then the new version goes away", EndsAt::screensSent, true},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const std::string flag = (std::filesystem::path(folder.path().toStdString()) / "end").string();
        auto relay = std::make_shared<Relay>();
        auto toNew = std::make_shared<HoldFrom>();
        auto toOld = std::make_shared<HoldFrom>();
        switch (c.at) {
        case EndsAt::beforeCapture: toNew->first = isMessage<HandoffMessages::Welcome>(); break;
        case EndsAt::duringCapture: toNew->first = isMessage<HandoffMessages::Snapshot>(); break;
        case EndsAt::screensSent: toOld->first = isMessage<HandoffMessages::Ready>(); break;
        case EndsAt::afterReady: toNew->first = isMessage<HandoffMessages::Released>(); break;
        case EndsAt::inTrial: break;
        }
        relay->hold = [toNew](const HandoffMessage& m) { return (*toNew)(m); };
        relay->holdBack = [toOld](const HandoffMessage& m) { return (*toOld)(m); };
        zorvik::Setup setup;
        setup.relay = relay;
        // The one that ends is the last, shown at the take-over.
        setup.scripts = {kCounter, kCounter,
                         "i=0; while [ ! -e '" + flag + "' ]; do i=$((i+1)); echo n$i; sleep 0.02; done; exit 0"};
        setup.sender.limits.trial = WatchdogVerdict::Seconds(1);
        setup.sender.limits.heartbeat = WatchdogVerdict::Seconds(3600); // the relay may hold the heartbeats
        setup.untilTrial = false;
        Handoff h(setup);
        const std::string ending = h.ids[2];
        if (c.at == EndsAt::inTrial)
            ASSERT_TRUE(spinUntil([&] { return h.receiver->stage() == HandoffReceiver::Stage::trial; }));
        else
            ASSERT_TRUE(spinUntil([&] { return toNew->holding || toOld->holding; })) << "the stage";

        // The shell ends while the engines wait: the side holding its
        // terminal closes the session.
        std::ofstream(flag).put('\n');
        SessionStore& holder = c.at == EndsAt::beforeCapture ? *h.a.store : *h.b->store;
        ASSERT_TRUE(spinUntil([&] { return holder.session(ending) == nullptr; }, 60000))
            << "the session did not end where its terminal was";
        // Then the engines go on.
        toNew->holding = false;
        toNew->letGo = true;
        for (const HandoffMessage& m : std::exchange(relay->held, {}))
            relay->sendOn(m);
        toOld->holding = false;
        toOld->letGo = true;
        for (const HandoffMessage& m : std::exchange(relay->heldBack, {}))
            relay->sendBack(m);

        if (c.rolledBack) {
            ASSERT_TRUE(spinUntil([&] { return h.receiver->stage() == HandoffReceiver::Stage::trial; }));
            // The new version goes once the running one has read what it
            // said before going.
            ASSERT_TRUE(spinUntil([&] { return h.sender->closedThere() == std::vector<std::string>{ending}; }))
                << "never told of the ended session";
            h.receiverConnection->shutdown();
            h.receiver.reset();
            for (const auto& s : h.b->store->sessions())
                Side::view(*s).setParent(nullptr);
            h.b.reset();
            ASSERT_TRUE(spinUntil([&] { return h.giving->rolledBack.has_value(); }));
            EXPECT_EQ(h.giving->closedThere, std::vector<std::string>{ending}) << "told before the trial";
            EXPECT_EQ(h.a.store->session(ending), nullptr) << "the ended session came back";
            ASSERT_EQ(h.a.store->sessions().size(), 2u);
            for (const auto& s : h.a.store->sessions()) {
                SCOPED_TRACE(s->id());
                EXPECT_TRUE(Side::host(*s).process().running());
                const std::size_t count = numbers(s->terminal().bufferText()).size();
                EXPECT_TRUE(spinUntil([&] { return numbers(s->terminal().bufferText()).size() > count + 5; }))
                    << "counting on in the first store";
            }
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return h.giving->commits == 1; }, 60000))
            << "sender stage " << int(h.sender->stage()) << ", receiver " << rawValue(h.receiver->stage());
        EXPECT_FALSE(h.giving->rolledBack.has_value());
        ASSERT_TRUE(spinUntil([&] { return !h.receiving->committed.empty(); }));
        EXPECT_EQ(h.b->store->session(ending), nullptr);
        ASSERT_EQ(h.b->store->sessions().size(), 2u);
        h.b->placeAll();
        for (const auto& s : h.b->store->sessions()) {
            SCOPED_TRACE(s->id());
            EXPECT_EQ(s->terminal().shellPid(), h.pids.at(s->id()));
            const std::size_t count = numbers(s->terminal().bufferText()).size();
            ASSERT_TRUE(spinUntil([&] { return numbers(s->terminal().bufferText()).size() > count + 5; }))
                << "counting on in the new store";
            EXPECT_EQ(gaps(numbers(s->terminal().bufferText())), "");
        }
    }
}

// A shell that prints `lines` numbered lines ("line 1" on, every fourth
// one coloured word by word), then counts as kCounter does.
std::string longScrollback(int lines) {
    return "awk 'BEGIN { for (i = 1; i <= " + std::to_string(lines) +
           "; i++) if (i % 4 == 0) printf \"\\033[3%dmline %d\\033[0m alpha \\033[1mbeta\\033[0m "
           "\\033[38;5;%dmgamma\\033[0m delta\\n\", i % 8, i, i % 200; else printf \"line %d alpha beta gamma "
           "delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau\\n\", i }'; " +
           kCounter;
}

// The numbers of the "line N" lines of a text, in order.
std::vector<long> lineNumbers(const std::string& text) {
    std::vector<long> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("line ", 0) == 0)
            out.push_back(std::stol(line.substr(5)));
    return out;
}

// A shown session with a long scrollback moves while a timer on the main
// thread, which both engines share, must fire every 50 ms: neither side
// holds that thread long at any step, from before the cut-over until its
// screen is in place over there and shows the counter going on; and the
// scrollback arrives whole, in order, the counter with no number missing
// or doubled.
TEST(HandoffEnginesEndToEnd, ALongScrollbackMovesWithoutHoldingTheMainThreadAndArrivesWhole) {
    constexpr int kLines = 500000;
    zorvik::Setup setup;
    setup.scrollback = kLines + 10000;
    setup.scripts = {longScrollback(kLines)};
    // Printed in full, and counting.
    setup.before = [](SessionStore& store, const std::vector<std::string>& ids) {
        return Side::view(*store.session(ids[0])).terminal().lineCount() > kLines + 20;
    };
    QTimer beat;
    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceBeat.restart());
    });
    setup.starting = [&] {
        sinceBeat.start();
        beat.start(50);
    };
    Handoff h(setup);
    ASSERT_EQ(h.b->store->sessions().size(), 1u);
    Session* there = h.b->store->sessions().front().get();
    h.b->placeAll();
    // Its screen in place and the counter going on there (counted cheaply:
    // reading the whole text would hold the thread itself).
    const std::int64_t atCutOver = Side::view(*h.a.store->session(h.ids[0])).terminal().lineCount();
    ASSERT_TRUE(spinUntil([&] { return Side::view(*there).terminal().lineCount() > atCutOver + 10; }, 120000));
    beat.stop();
    longestGap = std::max(longestGap, sinceBeat.elapsed());
    RecordProperty("longest_main_thread_gap_ms", int(longestGap));
    EXPECT_LT(longestGap, 500) << "the main thread was held that long (ms)";

    const std::string text = there->terminal().bufferText();
    const std::vector<long> printed = lineNumbers(text);
    ASSERT_EQ(printed.size(), std::size_t(kLines));
    for (std::size_t i = 0; i < printed.size(); ++i)
        ASSERT_EQ(printed[i], long(i) + 1) << "line " << i;
    const std::vector<long> counted = numbers(text);
    EXPECT_GT(counted.size(), 10u);
    EXPECT_EQ(gaps(counted), "");
}


// The densest screen the Settings allow: their most scrollback, 200,000
// lines of 120 columns, a new colour pair on every word, links and
// combining marks. It moves and arrives whole and in order: every line as
// it was printed, no mark of lines cut, and its colours and links with it.
TEST(HandoffEnginesEndToEnd, TheDensestScreenTheSettingsAllowArrivesWholeAndInOrder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string printed = (folder.path() + "/worst.txt").toStdString();
    {
        std::FILE* f = std::fopen(printed.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        constexpr int kChunk = 20000;
        for (int from = 1; from <= test::kWorstLines; from += kChunk) {
            const std::string lines = test::worstLines(from, std::min(test::kWorstLines, from + kChunk - 1));
            ASSERT_EQ(std::fwrite(lines.data(), 1, lines.size(), f), lines.size());
        }
        std::fclose(f);
    }
    zorvik::Setup setup;
    setup.scrollback = test::kWorstLines;
    setup.windowWidth = 1500; // more than 120 columns: no line wraps
    // Printed once the terminal is wide enough, then the program waits.
    setup.scripts = {"until [ \"$(stty size | cut -d' ' -f2)\" -gt " + std::to_string(test::kWorstColumns) +
                     " ]; do sleep 0.05; done; cat '" + printed + "'; exec sleep 600"};
    setup.before = [](SessionStore& store, const std::vector<std::string>& ids) {
        return Side::view(*store.session(ids[0])).terminal().lineCount() > test::kWorstLines;
    };
    // A busy machine takes a while over a screen this large: the trial is
    // waited for here, with a generous ceiling, and a rollback named.
    setup.untilTrial = false;
    // Capturing and encoding this screen takes the running version longer
    // than the confirm limit on a machine busy many times over (33 s at a
    // load of 20): the limit is widened so that what arrives is judged.
    setup.sender.limits.confirm = WatchdogVerdict::Seconds(120);
    Handoff h(setup);
    ASSERT_TRUE(spinUntil(
        [&] {
            return h.giving->rolledBack || (h.sender->stage() == HandoffSender::Stage::watching &&
                                            h.receiver->stage() == HandoffReceiver::Stage::trial);
        },
        240000))
        << "sender " << int(h.sender->stage()) << ", receiver " << int(h.receiver->stage());
    ASSERT_FALSE(h.giving->rolledBack) << rawValue(*h.giving->rolledBack);
    Session* here = h.a.store->session(h.ids[0]);
    ASSERT_NE(here, nullptr);
    // What the running version shows, which it keeps until the commit.
    const std::string shownHere = here->terminal().bufferText();
    ASSERT_EQ(h.b->store->sessions().size(), 1u);
    Session* there = h.b->store->sessions().front().get();
    h.b->placeAll();
    ASSERT_TRUE(spinUntil([&] { return Side::view(*there).terminal().lineCount() > test::kWorstLines; }, 300000));
    // Its rebuilt screen, line for line as the running version showed it.
    auto lineTexts = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("line ", 0) == 0)
                out.push_back(line);
        return out;
    };
    const std::vector<std::string> sent = lineTexts(shownHere);
    const std::vector<std::string> arrived = lineTexts(there->terminal().bufferText());
    ASSERT_EQ(sent.size(), std::size_t(test::kWorstLines));
    ASSERT_EQ(arrived.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(arrived[i], sent[i]) << "line " << i + 1;
    EXPECT_EQ(arrived.front().rfind("line 000001 ", 0), 0u);
    EXPECT_EQ(arrived.back().rfind("line 200000 ", 0), 0u);
    EXPECT_EQ(there->terminal().bufferText().find("could not be kept"), std::string::npos);
    EXPECT_FALSE(showsLostNote(*there));

    // Colours and links came too: the two screens captured alike.
    const ScreenSnapshot fromHere = Side::host(*here).takeSnapshot(test::kWorstLines, std::nullopt);
    const ScreenSnapshot fromThere = Side::host(*there).takeSnapshot(test::kWorstLines, std::nullopt);
    ASSERT_EQ(fromThere.normal.lines.size(), fromHere.normal.lines.size());
    EXPECT_EQ(fromThere.styles.size(), fromHere.styles.size());
    EXPECT_EQ(fromThere.links, fromHere.links);
    for (std::size_t i = 0; i < test::kWorstLines; i += 997)
        ASSERT_TRUE(fromThere.normal.lines[i] == fromHere.normal.lines[i]) << "line " << i + 1;
}

// Digits and spaces typed into a session's view as the window system
// delivers key presses.
void typeIntoView(Session& s, const std::string& keys) {
    for (char c : keys) {
        const int key = c == ' ' ? Qt::Key_Space : Qt::Key_0 + (c - '0');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(&Side::view(s), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(&Side::view(s), &release);
    }
}

// The new version's window has the keyboard and holds what is typed there
// until the running version's input comes (the relay keeps its saying so
// from the running version); then the new version gives up. Every key
// reaches the program once and in order: those typed into the running
// version's window before, those the new window held, and those typed into
// the running version's window once it has the session back.
TEST(HandoffEnginesEndToEnd, KeysTypedIntoTheNewWindowReachTheProgramWhenItGivesUp) {
    QTemporaryDir folder;
    const std::string file = (std::filesystem::path(folder.path().toStdString()) / "typed").string();
    auto relay = std::make_shared<Relay>();
    relay->holdBack = isMessage<HandoffMessages::KeyboardTaken>();
    zorvik::Setup setup;
    setup.relay = relay;
    setup.scripts = {"stty raw -echo; exec cat > '" + file + "'"};
    setup.before = [&](SessionStore&, const std::vector<std::string>&) { return std::filesystem::exists(file); };
    setup.sender.limits.heartbeat = WatchdogVerdict::Seconds(3600); // a loaded machine may beat late
    Handoff h(setup);
    h.b->placeAll();
    Session* old = h.a.store->session(h.ids[0]);
    Session* now = h.b->store->session(h.ids[0]);
    ASSERT_TRUE(old && now);
    ASSERT_TRUE(spinUntil([&] { return relay->heldBack.size() == 1; })) << "the new window took the keyboard";

    typeIntoView(*old, "1 ");
    ASSERT_TRUE(spinUntil([&] { return test::readFile(file) == "1 "; })) << test::readFile(file);
    typeIntoView(*now, "2 ");
    EXPECT_TRUE(Side::host(*now).process().holdingInput());
    // Something the new version cannot take: it gives up.
    relay->sendOn(HandoffMessages::Welcome{});
    ASSERT_TRUE(spinUntil([&] { return h.giving->rolledBack.has_value(); }));
    EXPECT_EQ(h.giving->rolledBack, RollbackReason::handoffFailed);
    typeIntoView(*old, "3 ");
    EXPECT_TRUE(spinUntil([&] { return test::readFile(file).ends_with("3 "); })) << test::readFile(file);
    EXPECT_EQ(test::readFile(file), "1 2 3 ");
}

}  // namespace
}  // namespace zorvik
