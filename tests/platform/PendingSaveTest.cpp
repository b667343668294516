#include "platform/PendingSave.h"

#include "EventLoop.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>

using namespace zorvik;

namespace {

struct Counted {
    QObject owner;
    int saves = 0;
    PendingSave save{&owner, [this] { ++saves; }};
};

} // namespace

TEST(PendingSave, ManyAsksInOneTurnWriteOnceOnALaterTurn) {
    Counted c;
    c.save.schedule();
    c.save.schedule();
    EXPECT_TRUE(c.save.pending());
    EXPECT_EQ(c.saves, 0); // never inline
    test::drainMainQueue();
    EXPECT_EQ(c.saves, 1);
    EXPECT_FALSE(c.save.pending());
    c.save.schedule();
    test::drainMainQueue();
    EXPECT_EQ(c.saves, 2);
}

TEST(PendingSave, HeldSavesWaitUntilLetGoAndFlushWritesAtOnce) {
    struct Case {
        const char* name;
        bool flushWhileHeld;
    };
    for (const Case& k : {Case{"let go", false}, Case{"flushed while held", true}}) {
        SCOPED_TRACE(k.name);
        Counted c;
        c.save.schedule(); // posted before the hold: that turn finds it held
        c.save.hold(true);
        c.save.schedule();
        test::drainMainQueue();
        EXPECT_EQ(c.saves, 0);
        EXPECT_TRUE(c.save.pending());
        if (k.flushWhileHeld) {
            c.save.flush();
            EXPECT_EQ(c.saves, 1);
        }
        c.save.hold(false);
        EXPECT_EQ(c.saves, k.flushWhileHeld ? 1 : 0); // letting go writes on a later turn
        test::drainMainQueue();
        EXPECT_EQ(c.saves, 1);
        EXPECT_FALSE(c.save.pending());
        c.save.flush(); // nothing scheduled: nothing written
        EXPECT_EQ(c.saves, 1);
    }
}

TEST(PendingSave, NoTurnRunsAfterItsContextIsGone) {
    int saves = 0;
    auto owner = std::make_unique<QObject>();
    auto save = std::make_unique<PendingSave>(owner.get(), [&saves] { ++saves; });
    save->schedule();
    save.reset();
    owner.reset();
    test::drainMainQueue();
    EXPECT_EQ(saves, 0);
}
