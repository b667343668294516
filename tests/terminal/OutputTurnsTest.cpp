// The turns in which waiting output is handed to the sessions' views: the
// shown sessions' output on every turn, hidden sessions' output for at
// most a third of the time, each session in rotation, and a session that
// goes away in the middle of a turn is never served again.
#include "EventLoop.h"
#include "platform/MainQueue.h"
#include "terminal/OutputTurns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Counts the main queue's turns: a task that posts itself again each turn.
struct TurnCounter {
    unsigned long turn = 0;
    bool ticking = true;
    static void post(std::shared_ptr<TurnCounter> t) {
        MainQueue::post([t] {
            ++t->turn;
            if (t->ticking)
                post(t);
        });
    }
};

struct Handed {
    int source;
    unsigned long turn;
    std::size_t piece;
    std::uint64_t at; // the clock once it was handed over
};

// The monotonic clock plus the time the sources say they took.
struct TestClock {
    std::uint64_t spent = 0;
    std::uint64_t now() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count()) +
               spent;
    }
};

constexpr std::uint64_t kBudgetNs = 4'000'000;
constexpr std::size_t kPiece = 16;
constexpr std::size_t kAlonePiece = 64;
constexpr std::uint64_t kCostNs = 1'000'000; // each piece takes 1 ms of the test's clock

struct FakeSource final : OutputTurns::Source {
    int id = 0;
    bool shown = false;
    int pieces = 0; // left to hand over
    TestClock* clock = nullptr;
    const TurnCounter* counter = nullptr;
    std::vector<Handed>* log = nullptr;
    std::function<void()> whileServing;
    std::uint64_t cost = kCostNs; // of each piece
    mutable int asked = 0;        // times outputShown was called

    Served serve(std::size_t piece) override {
        clock->spent += cost;
        log->push_back({id, counter->turn, piece, clock->now()});
        if (whileServing)
            whileServing();
        return {--pieces > 0, cost};
    }
    bool outputShown() const override {
        ++asked;
        return shown;
    }
};

struct Rig {
    TestClock clock;
    std::shared_ptr<TurnCounter> counter = std::make_shared<TurnCounter>();
    std::vector<Handed> log;
    std::vector<std::unique_ptr<FakeSource>> sources;
    OutputTurns turns{{kBudgetNs, kPiece, kAlonePiece, 3}, [this] { return clock.now(); }};

    FakeSource& add(bool shown, int pieces) {
        auto s = std::make_unique<FakeSource>();
        s->id = static_cast<int>(sources.size());
        s->shown = shown;
        s->pieces = pieces;
        s->clock = &clock;
        s->counter = counter.get();
        s->log = &log;
        sources.push_back(std::move(s));
        return *sources.back();
    }
    int served(int id) const {
        int n = 0;
        for (const Handed& h : log)
            n += h.source == id;
        return n;
    }
    ~Rig() { counter->ticking = false; }
};

TEST(OutputTurns, ShownOutputGoesEveryTurnAndHiddenOutputTakesAThirdOfTheTime) {
    Rig rig;
    FakeSource& shown = rig.add(true, 400);
    rig.add(false, 300);
    rig.add(false, 300);
    TurnCounter::post(rig.counter);
    for (auto& s : rig.sources)
        rig.turns.add(s.get());
    ASSERT_TRUE(spinUntil([&] { return shown.pieces == 0; }));

    // The shown session, alone of its kind, takes larger pieces for a
    // budget on every turn of the loop; the hidden ones take small pieces.
    std::map<unsigned long, int> shownPerTurn;
    std::uint64_t hiddenNs = 0;
    for (const Handed& h : rig.log) {
        if (h.source == 0) {
            EXPECT_EQ(h.piece, kAlonePiece);
            ++shownPerTurn[h.turn];
        } else {
            EXPECT_EQ(h.piece, kPiece);
            hiddenNs += kCostNs;
        }
    }
    for (const auto& [turn, pieces] : shownPerTurn)
        EXPECT_EQ(pieces, 4) << "turn " << turn;
    unsigned long previous = shownPerTurn.begin()->first;
    for (const auto& [turn, pieces] : shownPerTurn) {
        EXPECT_LE(turn - previous, 1u) << "the shown session waited from turn " << previous << " to " << turn;
        previous = turn;
    }
    // Hidden output had its share, and no more than a third of the time
    // (one turn's budget of slack for where the window ends).
    const std::uint64_t total = rig.log.back().at - rig.log.front().at + kCostNs;
    EXPECT_GT(hiddenNs, 0u);
    EXPECT_LE(hiddenNs, total / 3 + kBudgetNs) << "of " << total << " ns";
    EXPECT_NEAR(rig.served(1), rig.served(2), 1) << "the hidden sessions shared unevenly";

    // Once the shown session is done, the hidden ones finish on their own,
    // still at most a third of the time.
    ASSERT_TRUE(spinUntil([&] { return rig.turns.waiting() == 0; }));
    EXPECT_EQ(rig.served(1), 300);
    EXPECT_EQ(rig.served(2), 300);
}

TEST(OutputTurns, SessionsAreServedInRotationAndOneThatGoesAwayIsNeverServedAgain) {
    Rig rig;
    for (int i = 0; i < 5; ++i)
        rig.add(false, 12);
    // The second session's handling ends the fourth session in the middle
    // of a turn.
    rig.sources[1]->whileServing = [&] {
        if (rig.sources[3]) {
            rig.turns.remove(rig.sources[3].get());
            rig.sources[3].reset();
        }
    };
    for (auto& s : rig.sources)
        rig.turns.add(s.get());
    rig.turns.add(rig.sources[0].get()); // joining twice changes nothing
    EXPECT_EQ(rig.turns.waiting(), 5u);
    ASSERT_TRUE(spinUntil([&] { return rig.turns.waiting() == 0; }));

    for (int id : {0, 1, 2, 4})
        EXPECT_EQ(rig.served(id), 12) << "session " << id;
    EXPECT_LE(rig.served(3), 1);
    // In rotation: between two pieces of one session every other session
    // still waiting had one.
    std::vector<int> order;
    for (const Handed& h : rig.log)
        if (h.source != 3)
            order.push_back(h.source);
    for (std::size_t i = 0; i + 4 <= order.size(); i += 4)
        EXPECT_EQ(std::set<int>(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(i + 4)),
                  (std::set<int>{0, 1, 2, 4}))
            << "pieces " << i << " to " << i + 3;
}

TEST(OutputTurns, ATurnAsksEachSessionItsKindAFewTimesHoweverManyWait) {
    // Hundreds of hidden sessions with cheap pieces: one turn hands over
    // hundreds of pieces. Counting the waiting sessions of a kind for each
    // piece would ask every session once a piece.
    Rig rig;
    constexpr int kSessions = 200;
    for (int i = 0; i < kSessions; ++i)
        rig.add(false, i == 0 ? 10 : 2).cost = 10'000;
    for (auto& s : rig.sources)
        rig.turns.add(s.get());
    ASSERT_TRUE(spinUntil([&] { return rig.turns.waiting() == 0; }));

    int asked = 0;
    for (auto& s : rig.sources)
        asked += s->asked;
    const int pieces = static_cast<int>(rig.log.size());
    EXPECT_EQ(pieces, 10 + 2 * (kSessions - 1));
    EXPECT_LE(asked, 10 * (kSessions + pieces)) << "asked about their kind " << asked << " times for " << pieces
                                                << " pieces";
    // Among the others each took small pieces; the last one left took
    // larger ones.
    for (const Handed& h : rig.log)
        if (h.source != 0)
            EXPECT_EQ(h.piece, kPiece) << "session " << h.source;
    EXPECT_EQ(rig.log.back().source, 0);
    EXPECT_EQ(rig.log.back().piece, kAlonePiece);
}

// The program's turns go with the application object; one that goes with
// a turn still posted serves nothing more.
TEST(OutputTurns, ATurnPostedBeforeTheRotationWentServesNothing) {
    Rig rig;
    FakeSource& source = rig.add(true, 3);
    auto turns = std::make_unique<OutputTurns>(OutputTurns::Pace{kBudgetNs, kPiece, kAlonePiece, 3}, [&] { return rig.clock.now(); });
    turns->add(&source);
    turns.reset();
    drainMainQueue();
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(source.pieces, 3);
}

} // namespace

