// Both engines in one process, each over a store of its own with its
// views in a window: three shells counting every 20 ms move from the first
// store to the second and keep counting there; then either a rollback gives
// them back to the first store or a commit leaves them with the second.
// The engine's headers come in before Qt, whose `slots` keyword they use.
#include "HandoffEngineTestSupport.h"

#include "../models/SessionTestSupport.h"

#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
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
#include <QTemporaryDir>

#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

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

    Side() {
        config->setScrollbackLines(10000);
        StoreServices views;
        views.makeTerminal = SessionTerminalHost::factory(desktop, turns, sweeps);
        parts = std::make_unique<StoreAssembly>(*config, std::move(views), StoreAssembly::Start::nothing);
        store = &parts->store();
        window.resize(1200, 400);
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
    explicit GivingHost(StoreHandoff& h) : handoff(h) {}
    void handoffRelease() override { handoff.releaseServices(); }
    void senderCommitted() override { ++commits; }
    void senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) override {
        rolledBack = reason;
        outputLost = reclaim.outputLost;
        resumedAll = handoff.reclaim(reclaim);
        ScreensTakenBack::restore(handoff.panes(), reclaim);
    }
    void endNewVersion() override {} // the receiving engine runs in this process
};

struct ReceivingHost final : HandoffReceiverHost {
    SessionStore& store;
    std::vector<bool> committed;
    explicit ReceivingHost(SessionStore& s) : store(s) {}
    void handoffTakeOver() override {}
    void handoffCommitted(bool orphaned) override { committed.push_back(orphaned); }
    void abandonHandoff(const std::string&) override {}
};

// Where the engines meet: the sessions' scripts, and the limits, the fault
// and the read tally of the two sides.
struct Setup {
    std::vector<std::string> scripts{kCounter, kCounter, kCounter};
    HandoffSenderOptions sender;
    HandoffReceiverOptions receiver;
    bool untilTrial = true; // the constructor waits for the trial
};

struct Handoff {
    Side a;
    std::unique_ptr<Side> b = std::make_unique<Side>();
    test::SocketPair sockets;
    std::shared_ptr<GivingHost> giving = std::make_shared<GivingHost>(a.parts->handoff());
    std::shared_ptr<ReceivingHost> receiving = std::make_shared<ReceivingHost>(*b->store);
    std::shared_ptr<HandoffSender> sender;
    std::shared_ptr<HandoffConnection> receiverConnection;
    std::shared_ptr<HandoffReceiver> receiver;
    std::map<std::string, pid_t> pids;

    std::vector<std::string> ids; // in the order of the setup's scripts

    explicit Handoff(Setup setup = {}) {
        for (const std::string& script : setup.scripts) {
            Session* s = a.parts->lifecycle().spawn(std::nullopt);
            a.place(*s);
            Side::host(*s).startProcess("/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin"}, std::nullopt);
            pids[s->id()] = s->terminal().shellPid();
            ids.push_back(s->id());
        }
        // Every counting shell has counted a while.
        EXPECT_TRUE(spinUntil([&] {
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (setup.scripts[i] == kCounter && numbers(a.store->session(ids[i])->terminal().bufferText()).size() < 20)
                    return false;
            return true;
        }));
        sender = HandoffSender::make(
            HandoffConnection::make(std::exchange(sockets.a, -1)), giving, &a.parts->handoff(),
            HandoffSender::SteadyClock::now(),
            [](int, std::int64_t, const std::string& token) -> std::optional<HandoffAuthenticator::Refusal> {
                if (token != "token")
                    return HandoffAuthenticator::Refusal::badToken();
                return std::nullopt;
            },
            setup.sender);
        receiverConnection = HandoffConnection::make(std::exchange(sockets.b, -1));
        receiver = HandoffReceiver::make(receiverConnection, receiving, &b->parts->handoff(), "token", "2.0",
                                         setup.receiver);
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
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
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

}  // namespace
}  // namespace zorvik
