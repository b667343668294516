// The store's session maker alone, over a terminal factory and a clock
// given by hand.
#include "ManualScheduler.h"
#include "SessionTestSupport.h"
#include "models/DetachedTerminal.h"
#include "models/SessionMaker.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using namespace std::chrono_literals;

struct MakerRig : test::SessionFixture {
    test::ManualScheduler clock{Session::Time{} + 1000h};
    SessionMaker maker{*config, terminals.make(), clock};
};

TEST(SessionMaker, AFreshSessionIsBornAtTheStoresTimeOverTheHostsTerminal) {
    MakerRig r;
    Profile profile;
    profile.name = "build";
    profile.cwd = r.home.path().string();
    auto s = r.maker.fresh("s1", 4, profile, false);
    EXPECT_EQ(s->id(), "s1");
    EXPECT_EQ(s->number(), 4);
    EXPECT_EQ(s->profileName(), "build");
    EXPECT_EQ(s->createdAt(), r.clock.now());
    EXPECT_FALSE(s->isScratch());
    EXPECT_EQ(&s->terminal(), r.terminals.last);

    r.clock.advance(5s);
    auto quick = r.maker.fresh("q1", 0, std::nullopt, true);
    EXPECT_TRUE(quick->isScratch());
    EXPECT_EQ(quick->createdAt(), r.clock.now()) << "the time is read at each making";
}

TEST(SessionMaker, WithoutATerminalHostASessionRunsNothing) {
    test::SessionFixture f;
    test::ManualScheduler clock;
    SessionMaker maker(*f.config, nullptr, clock);
    auto s = maker.fresh("s1", 1, std::nullopt, false);
    EXPECT_NE(dynamic_cast<DetachedTerminal*>(&s->terminal()), nullptr);
}

// A record made from a session comes back the same from the session
// rebuilt from it, with or without a profile, on the record's own time.
TEST(SessionMaker, ARebuiltSessionGivesBackItsRecord) {
    MakerRig r;
    Profile profile;
    profile.name = "agents";
    profile.cwd = r.home.path().string();
    profile.command = "claude";
    for (const std::optional<Profile>& made : {std::optional<Profile>{}, std::optional<Profile>{profile}}) {
        SCOPED_TRACE(made ? "with a profile" : "without one");
        auto original = r.maker.fresh("s7", 7, made, false);
        original->setCustomName("kept");
        original->setMuted(true);
        const HandoffSessionRecord record = original->handoffRecord(std::nullopt, false);

        r.clock.advance(1h);
        auto rebuilt = r.maker.rebuilt(record, false);
        EXPECT_EQ(rebuilt->handoffRecord(std::nullopt, false), record);
        EXPECT_EQ(rebuilt->createdAt(), record.createdAt);
    }
}

} // namespace
} // namespace zorvik
