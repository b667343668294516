#include "../models/StoreTestSupport.h"
#include "ui/sidebar/DropPlan.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

// Sessions u1 u2 ungrouped; group A holds a1 a2; B is empty; C is
// collapsed with c1. The list as reported (in points):
//    20 row u1 · 60 row u2 · 80 header A · 110 row a1 · 150 row a2 ·
//   170 header B · 200 header C
struct DropPlanTest : ::testing::Test, StoreFixture {
    std::string A, B, C;
    DropPositions positions;

    DropPlanTest() {
        A = group("A");
        B = group("B");
        C = group("C");
        add("u1");
        add("u2");
        add("a1", A);
        add("a2", A);
        add("c1", C);
        store.groups().setCollapsed({C});
        positions = {{"row:u1", 20}, {"row:u2", 60}, {"hdr:" + A, 80}, {"row:a1", 110},
                     {"row:a2", 150}, {"hdr:" + B, 170}, {"hdr:" + C, 200}};
    }

    std::optional<DropPlan> plan(const std::string& dragged, double y, bool zone = false) const {
        return DropPlanning::plan(store.groups().sections(), store.groups().collapsed(), zone, positions, dragged, y);
    }

    // "slot near before|after target", with group ids shown as their names.
    std::string describe(const std::optional<DropPlan>& p) const {
        if (!p)
            return "no plan";
        auto name = [&](std::string text) {
            for (const auto& [id, n] : std::map<std::string, std::string>{{A, "A"}, {B, "B"}, {C, "C"}})
                for (size_t at; (at = text.find(id)) != std::string::npos;)
                    text.replace(at, id.size(), n);
            return text;
        };
        std::string out = name(p->slot) + " " + (p->nearID ? *p->nearID : "-") + " " +
                          (p->before ? "before" : "after") + " " + name(p->targetKey);
        EXPECT_EQ(p->groupID.has_value(), p->targetKey != "hdr:none");
        if (p->groupID)
            EXPECT_EQ(p->targetKey, "hdr:" + *p->groupID);
        return out;
    }
};

TEST_F(DropPlanTest, PointerPositionsGiveSlotsNeighboursAndBands) {
    struct Case {
        const char* dragged;
        double y;
        const char* expected;
    } cases[] = {
        // Above everything: the ungrouped band, before its first row.
        {"u1", -50, "none#0 u2 before hdr:none"},
        {"u1", 10, "none#0 u2 before hdr:none"},
        // A row's middle counts only once the pointer is below it.
        {"u1", 60, "none#0 u2 before hdr:none"},
        {"u1", 61, "none#1 u2 after hdr:none"},
        // A header claims from its top edge down.
        {"u1", 79.5, "none#1 u2 after hdr:none"},
        {"u1", 80, "A#0 a1 before hdr:A"},
        {"u1", 109, "A#0 a1 before hdr:A"},
        {"u1", 111, "A#1 a1 after hdr:A"},
        {"u1", 165, "A#2 a2 after hdr:A"},
        // An empty group, and a collapsed one, take the session alone.
        {"u1", 175, "B#0 - before hdr:B"},
        {"u1", 199, "B#0 - before hdr:B"},
        {"u1", 200, "C#0 - before hdr:C"},
        {"u1", 5000, "C#0 - before hdr:C"},
        // The dragged row's own middle never counts.
        {"a1", 111, "A#0 a2 before hdr:A"},
        {"a1", 151, "A#1 a2 after hdr:A"},
        {"u2", 30, "none#1 u1 after hdr:none"},
        // A collapsed group's own member dragged elsewhere.
        {"c1", 61, "none#2 u2 after hdr:none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(plan(c.dragged, c.y)), c.expected) << c.dragged << " at " << c.y;
}

TEST_F(DropPlanTest, MissingReportsMoveBandsAndRowsToTheFarEnds) {
    // A header that has not reported never claims the pointer.
    positions.erase("hdr:" + B);
    EXPECT_EQ(describe(plan("u1", 175)), "A#2 a2 after hdr:A");
    // A row that has not reported counts as below the pointer.
    positions.erase("row:a2");
    EXPECT_EQ(describe(plan("u1", 175)), "A#1 a1 after hdr:A");
    positions.erase("row:u2");
    EXPECT_EQ(describe(plan("u1", 61)), "none#0 u2 before hdr:none");
}

TEST_F(DropPlanTest, NoGroupZoneTakesThePointerAboveTheFirstHeader) {
    store.groups().assign("u1", A);
    store.groups().assign("u2", A);
    positions = {{"hdr:none", 8}, {"hdr:" + A, 40}, {"row:u1", 60}, {"row:u2", 90}, {"row:a1", 120},
                 {"row:a2", 150}, {"hdr:" + B, 170}, {"hdr:" + C, 200}};
    EXPECT_EQ(describe(plan("u1", 20, true)), "none#0 - before hdr:none");
    EXPECT_EQ(describe(plan("u1", 2, true)), "none#0 - before hdr:none") << "above the zone: the first band";
    EXPECT_EQ(describe(plan("u1", 45, true)), "A#0 u2 before hdr:A");
    EXPECT_EQ(describe(plan("u1", 125, true)), "A#2 a1 after hdr:A");
    // A zone that has not reported still holds everything above the first header.
    positions.erase("hdr:none");
    EXPECT_EQ(describe(plan("u1", 2, true)), "none#0 - before hdr:none");
}

TEST_F(DropPlanTest, EqualSlotsMeanTheSamePlace) {
    // Anywhere between two middles is one slot.
    EXPECT_EQ(plan("u1", 112)->slot, plan("u1", 149)->slot);
    EXPECT_NE(plan("u1", 149)->slot, plan("u1", 151)->slot);
}

TEST(DropPlanEmpty, NoSectionsNoPlan) {
    EXPECT_FALSE(DropPlanning::plan({}, {}, false, {}, "x", 10).has_value());
    // The zone alone is a band.
    const auto zone = DropPlanning::plan({}, {}, true, {}, "x", 10);
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->slot, "none#0");
}

} // namespace
} // namespace zorvik::test
