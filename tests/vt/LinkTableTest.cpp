#include "vt/LinkTable.h"

#include "ModelSweep.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace zorvik::vt;
using zorvik::vt::test::sweepModel;

namespace {

std::string link(uint32_t n) { return "id=" + std::to_string(n % 7) + ";file:///home/user/src/f" + std::to_string(n) + ".txt"; }

// Links never seen before mixed with links met again lately and long ago,
// swept now and then, checked against a map of what the table should hold:
// every id answered names exactly its payload and is live, a link met again
// while it is among the newest keeps its id, and no swept id is answered
// from the cache.
TEST(LinkTable, MatchesAModelThroughNewRepeatedAndSweptLinks) {
    LinkTable table(1u << 20, 1);
    std::map<uint32_t, std::string> model;  // live id: payload
    std::vector<std::pair<std::string, uint32_t>> recent;  // the last links interned, with their ids
    std::mt19937 rng(5);
    uint32_t fresh = 0;
    for (int round = 0; round < 8; ++round) {
        for (int n = 0; n < 40000; ++n) {
            const uint32_t kind = rng() % 8;
            std::string payload;
            if (kind == 0 && !recent.empty()) payload = recent[recent.size() - 1 - rng() % std::min<size_t>(recent.size(), 4)].first;
            else if (kind == 1) payload = link(rng() % (fresh + 1));  // maybe long gone
            else payload = link(fresh++);
            const std::optional<uint32_t> id = table.intern(payload);
            ASSERT_TRUE(id.has_value());
            ASSERT_GE(*id, 1u);
            ASSERT_EQ(table.at(*id), payload);
            ASSERT_TRUE(table.contains(*id));
            if (kind == 0 && !recent.empty())
                for (auto it = recent.rbegin(); it != recent.rend() && it - recent.rbegin() < 4; ++it)
                    if (it->first == payload) {
                        ASSERT_EQ(*id, it->second) << "a link met again at once gets a new id";
                        break;
                    }
            if (auto [at, added] = model.try_emplace(*id, payload); !added) ASSERT_EQ(at->second, payload);
            recent.emplace_back(payload, *id);
            if (recent.size() > 64) recent.erase(recent.begin(), recent.begin() + 32);
        }
        const std::vector<bool> used = sweepModel(model, table.slotCount(), [](const auto& e) { return e.first; },
                                                  [&](const auto&) { return rng() % 4 == 0; });
        table.sweep(used);
        recent.clear();
        ASSERT_EQ(table.liveCount(), model.size());
        for (const auto& [id, payload] : model) ASSERT_EQ(table.at(id), payload);
    }
}

// A table that is full refuses a new link but still answers the ones it
// holds, and takes new ones again once a sweep freed ids.
TEST(LinkTable, AFullTableRefusesNewLinksUntilASweepFreesIds) {
    LinkTable table(4, 1);
    const std::optional<uint32_t> a = table.intern(link(1)), b = table.intern(link(2)), c = table.intern(link(3));
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(table.intern(link(4)).has_value());
    EXPECT_EQ(table.intern(link(2)), b);
    std::vector<bool> used(table.slotCount(), false);
    used[*a] = true;
    EXPECT_EQ(table.sweep(used), 2u);
    const std::optional<uint32_t> d = table.intern(link(4));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(table.at(*d), link(4));
    EXPECT_EQ(table.intern(link(1)), a);
    const std::optional<uint32_t> again = table.intern(link(2));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(table.at(*again), link(2));
}

}  // namespace
