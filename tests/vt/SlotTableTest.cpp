#include "vt/SlotTable.h"

#include "ModelSweep.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace zorvik::vt;
using zorvik::vt::test::sweepModel;

namespace {

// Adding and sweeping, checked against a map of what the table should
// hold: ids never move while they live, swept ids are handed out again
// before new ones, and a full table refuses.
TEST(SlotTable, MatchesAModelThroughAddsAndSweeps) {
    constexpr uint32_t capacity = 300, reserved = 1;
    SlotTable<int> table(capacity, reserved);
    table.setReserved(0, -1);
    std::map<uint32_t, int> model;
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        for (int n = 0; n < 120; ++n) {
            const int value = int(rng() % 1000);
            const std::optional<uint32_t> id = table.add(value);
            if (model.size() + reserved < capacity) {
                ASSERT_TRUE(id.has_value());
                ASSERT_GE(*id, reserved);
                ASSERT_FALSE(model.count(*id)) << "id " << *id << " handed out twice";
                ASSERT_LT(*id, reserved + model.size() + 1) << "a freed id was left unused";
                model.emplace(*id, value);
            } else {
                ASSERT_FALSE(id.has_value());
            }
        }
        const std::vector<bool> used = sweepModel(model, table.slotCount(), [](const auto& entry) { return entry.first; },
                                                  [&](const auto&) { return rng() % 3 != 0; });
        table.sweep(used);
        ASSERT_EQ(table.liveCount(), model.size());
        ASSERT_EQ(table.at(0), -1) << "reserved entries stay";
        for (const auto& [id, value] : model) {
            ASSERT_TRUE(table.contains(id));
            ASSERT_EQ(table.at(id), value);
        }
    }
}

}  // namespace
