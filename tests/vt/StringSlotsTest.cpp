#include "vt/StringSlots.h"

#include "ModelSweep.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace zorvik::vt;
using zorvik::vt::test::sweepModel;

namespace {

// Adding and sweeping strings of every length, checked against a map of
// what the slots should hold, through enough rounds that the blocks are
// compacted several times: live ids keep their bytes and tags, swept ids
// are handed out again, equal strings added twice get two ids, and a full
// table refuses.
TEST(StringSlots, MatchesAModelThroughAddsSweepsAndCompactions) {
    constexpr uint32_t capacity = 40000, reserved = 1;
    StringSlots slots(capacity, reserved);
    slots.setReserved(0, "none", 7);
    std::map<uint32_t, std::pair<std::string, uint32_t>> model;  // id: string, tag
    std::mt19937 rng(11);
    auto text = [&] {
        std::string s(rng() % 3 == 0 ? 200 + rng() % 3000 : rng() % 12, 'a');
        for (char& c : s) c = char('a' + rng() % 26);
        return s;
    };
    for (int round = 0; round < 12; ++round) {
        for (int n = 0; n < 30000; ++n) {
            const std::string s = text();
            const uint32_t tag = rng();
            const std::optional<uint32_t> id = slots.add(s, tag);
            if (model.size() + reserved < capacity) {
                ASSERT_TRUE(id.has_value());
                ASSERT_GE(*id, reserved);
                ASSERT_FALSE(model.count(*id)) << "id " << *id << " handed out twice";
                model[*id] = {s, tag};
            } else {
                ASSERT_FALSE(id.has_value());
            }
        }
        // Keep one in eight: most bytes freed, so the blocks are compacted.
        const std::vector<bool> used = sweepModel(model, slots.slotCount(), [](const auto& entry) { return entry.first; },
                                                  [&](const auto&) { return rng() % 8 == 0; });
        slots.sweep(used);
        ASSERT_EQ(slots.liveCount(), model.size());
        for (const auto& [id, value] : model) {
            ASSERT_TRUE(slots.contains(id));
            ASSERT_EQ(slots.at(id), value.first);
            ASSERT_EQ(slots.tag(id), value.second);
        }
        ASSERT_EQ(slots.at(0), "none");
        ASSERT_EQ(slots.tag(0), 7u);
    }
    const std::optional<uint32_t> a = slots.add("é"), b = slots.add("é");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(slots.at(*a), slots.at(*b));
}

// The same a slice at a time, with strings added and read between the
// slices: what was added meanwhile is never freed, the ids kept and the
// ones added read back their own bytes after every slice of the sweep and
// of the compaction, and freed ids are handed out again.
TEST(StringSlots, SlicedSweepsAndCompactionsKeepEveryStringAddedMeanwhile) {
    StringSlots slots(UINT32_MAX, 1);
    std::map<uint32_t, std::string> model;
    std::mt19937 rng(5);
    auto text = [&] {
        std::string s(rng() % 2 ? 100 + rng() % 400 : rng() % 12, 'a');
        for (char& c : s) c = char('a' + rng() % 26);
        return s;
    };
    auto add = [&] {
        const std::string s = text();
        const std::optional<uint32_t> id = slots.add(s);
        ASSERT_TRUE(id.has_value());
        ASSERT_FALSE(model.count(*id)) << "id " << *id << " handed out while it still names a string";
        model[*id] = s;
    };
    auto check = [&](const std::map<uint32_t, std::string>& strings) {
        for (const auto& [id, value] : strings) {
            ASSERT_TRUE(slots.contains(id)) << id;
            ASSERT_EQ(slots.at(id), value) << id;
        }
    };
    int compactions = 0;
    for (int round = 0; round < 10; ++round) {
        for (int n = 0; n < 20000; ++n) add();
        // Keep one in ten of what is there now; the rest may go at any
        // slice, and their ids come back for new strings.
        std::map<uint32_t, std::string> kept;
        for (const auto& [id, value] : model)
            if (rng() % 10 == 0) kept.emplace(id, value);
        model = kept;
        slots.beginSweep();
        while (slots.sweepLeft() != 0) {
            slots.sweepSome(1000, [&](uint32_t id) { return kept.count(id) != 0; });
            for (int n = 0; n < 50; ++n) add();
            check(model);
        }
        if (slots.beginCompactIfDue()) {
            ++compactions;
            while (slots.compactLeft() != 0) {
                slots.compactSome(1000);
                for (int n = 0; n < 50; ++n) add();
                check(model);
            }
        }
        ASSERT_EQ(slots.liveCount(), model.size());
    }
    EXPECT_GT(compactions, 3);
}

}  // namespace
