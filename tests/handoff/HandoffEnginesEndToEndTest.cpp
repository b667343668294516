// Both engines in one process, each over a store of its own with its
// views in a window: three shells counting every 20 ms move from the first
// store to the second and keep counting there; then either a rollback gives
// them back to the first store or a commit leaves them with the second.
// The engine's headers come in before Qt, whose `slots` keyword they use.
#include "HandoffEngineTestSupport.h"

#include "../models/SessionTestSupport.h"

#include "models/SessionStore.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/TerminalDesktop.h"
#include "terminal/SessionTerminalView.h"
#include "handoff/HandoffReceiver.h"
#include "handoff/HandoffSender.h"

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
    std::unique_ptr<SessionStore> store;
    QWidget window;
    QHBoxLayout* layout = new QHBoxLayout(&window);

    Side() {
        config->setScrollbackLines(10000);
        StoreServices views;
        views.makeTerminal = SessionTerminalHost::factory(desktop, turns);
        store = std::make_unique<SessionStore>(*config, std::move(views), SessionStore::Start::nothing);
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
    SessionStore& store;
    int commits = 0;
    std::optional<RollbackReason> rolledBack;
    bool resumedAll = false;
    explicit GivingHost(SessionStore& s) : store(s) {}
    void handoffRelease() override { store.handoff().releaseServices(); }
    void senderCommitted() override { ++commits; }
    void senderRolledBack(RollbackReason reason, HandoffReclaim reclaim) override {
        rolledBack = reason;
        resumedAll = store.handoff().reclaim(reclaim);
    }
};

struct ReceivingHost final : HandoffReceiverHost {
    SessionStore& store;
    std::vector<bool> committed;
    explicit ReceivingHost(SessionStore& s) : store(s) {}
    void handoffTakeOver() override {}
    void handoffCommitted(bool orphaned) override { committed.push_back(orphaned); }
    void abandonHandoff(const std::string&) override {}
};

struct Handoff {
    Side a;
    std::unique_ptr<Side> b = std::make_unique<Side>();
    test::SocketPair sockets;
    std::shared_ptr<GivingHost> giving = std::make_shared<GivingHost>(*a.store);
    std::shared_ptr<ReceivingHost> receiving = std::make_shared<ReceivingHost>(*b->store);
    std::shared_ptr<HandoffSender> sender;
    std::shared_ptr<HandoffConnection> receiverConnection;
    std::shared_ptr<HandoffReceiver> receiver;
    std::map<std::string, pid_t> pids;

    Handoff() {
        for (int i = 0; i < 3; ++i) {
            Session* s = a.store->lifecycle().spawn(std::nullopt);
            a.place(*s);
            Side::host(*s).startProcess("/bin/sh", {"-c", kCounter}, {"PATH=/usr/bin:/bin"}, std::nullopt);
            pids[s->id()] = s->terminal().shellPid();
        }
        // Every shell has counted a while.
        EXPECT_TRUE(spinUntil([&] {
            for (const auto& s : a.store->sessions())
                if (numbers(s->terminal().bufferText()).size() < 20)
                    return false;
            return true;
        }));
        sender = HandoffSender::make(
            HandoffConnection::make(std::exchange(sockets.a, -1)), giving, &a.store->handoff(),
            HandoffSender::SteadyClock::now(),
            [](int, std::int64_t, const std::string& token) -> std::optional<HandoffAuthenticator::Refusal> {
                if (token != "token")
                    return HandoffAuthenticator::Refusal::badToken();
                return std::nullopt;
            });
        receiverConnection = HandoffConnection::make(std::exchange(sockets.b, -1));
        receiver = HandoffReceiver::make(receiverConnection, receiving, &b->store->handoff(), "token", "2.0");
        sender->start();
        receiver->start();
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

}  // namespace
}  // namespace zorvik
