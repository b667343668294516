#include "vt/InternTable.h"

#include "ModelSweep.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace zorvik::vt;
using zorvik::vt::test::sweepModel;

namespace {

const auto byValue = [](const auto& entry) { return entry.second; };

// Few distinct hashes, so keys share home slots, runs wrap around the end
// of the index (a third of the keys belong in its last slot) and sweeping
// leaves holes inside runs.
struct CrowdedHash {
    size_t operator()(std::string_view key) const {
        const int n = std::stoi(std::string(key.substr(key.rfind(':') + 1)));
        return n % 3 == 0 ? ~size_t(0) : size_t(n % 5) * 13;
    }
};

// Key n as a string: short ones are told apart by the index slot alone,
// long ones (every seventh) only by their bytes.
std::string keyText(int n) { return (n % 7 == 0 ? "file:///home/user/project/" : "") + std::string(":") + std::to_string(n); }

// Interning, sweeping and interning again, checked against a plain map of
// what the table should hold: every live key finds its own id, ids never
// move while they live, freed keys are gone, and a full table refuses.
template <typename Hash>
void checkAgainstModel(unsigned seed) {
    constexpr uint32_t capacity = 300, reserved = 1;
    InternTable<Hash> table(capacity, reserved);
    std::map<int, uint32_t> model;
    std::mt19937 rng(seed);
    for (int round = 0; round < 40; ++round) {
        for (int n = 0; n < 200; ++n) {
            const int key = int(rng() % 1000) + 1;
            const std::optional<uint32_t> id = table.intern(keyText(key));
            if (auto it = model.find(key); it != model.end()) {
                ASSERT_EQ(id, it->second) << "key " << key << " moved";
            } else if (model.size() + reserved < capacity) {
                ASSERT_TRUE(id.has_value()) << "room left, key " << key;
                ASSERT_GE(*id, reserved);
                model.emplace(key, *id);
            } else {
                ASSERT_FALSE(id.has_value()) << "full, key " << key;
            }
        }
        // Keep about half of the ids, or all but one in ten: many freed
        // at once build the index again, a few are erased one by one.
        const unsigned dropOneIn = round % 2 ? 2 : 10;
        const std::vector<bool> used =
            sweepModel(model, table.slotCount(), byValue, [&](const auto&) { return rng() % dropOneIn != 0; });
        table.sweep(used);
        ASSERT_EQ(table.liveCount(), model.size());
        for (const auto& [key, id] : model) {
            ASSERT_EQ(table.at(id), keyText(key));
            ASSERT_TRUE(table.contains(id));
        }
        for (int key = 1; key <= 1000; ++key)
            if (!model.count(key)) {
                // Looking up a freed key adds it afresh, with a free id.
                const std::optional<uint32_t> id = table.intern(keyText(key));
                ASSERT_TRUE(id.has_value());
                for (const auto& [kept, keptId] : model) ASSERT_NE(*id, keptId) << "id of " << kept << " reused";
                model.emplace(key, *id);
                break;
            }
    }
}

TEST(InternTable, MatchesAModelThroughInternsAndSweeps) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        checkAgainstModel<std::hash<std::string_view>>(seed);
        checkAgainstModel<CrowdedHash>(seed);
    }
}

TEST(InternTable, ReservedEntriesAreFoundAndNeverSwept) {
    InternTable<> table(8, 1);
    table.setReserved(0, "none");
    EXPECT_EQ(table.intern("none"), 0u);
    const std::optional<uint32_t> a = table.intern("a");
    ASSERT_TRUE(a.has_value());
    table.sweep(std::vector<bool>(8, false));
    EXPECT_EQ(table.intern("none"), 0u);
    EXPECT_FALSE(table.contains(*a));
    EXPECT_EQ(table.liveCount(), 1u) << "the reserved key alone";
}

TEST(InternTable, AStringViewFindsTheIdOfItsString) {
    InternTable<> table(8, 1);
    const std::optional<uint32_t> id = table.intern(std::string("file:///a"));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(table.intern(std::string_view("file:///a")), id);
    const std::optional<uint32_t> other = table.intern(std::string_view("file:///b"));
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other, id);
    EXPECT_EQ(table.at(*other), "file:///b");
}

// Strings live in shared blocks; once most of them were freed the live ones
// move to fresh blocks. Through several such moves every live id still
// reads its own string, finds its own id, and new strings get new ids.
TEST(InternTable, LiveStringsKeepTheirIdsAndBytesWhenTheBlocksAreCompacted) {
    InternTable<> table(1u << 20, 1);
    std::map<std::string, uint32_t> model;
    auto link = [](int n) { return "file:///home/user/project/src/" + std::to_string(n) + std::string(60, 'x'); };
    int next = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 20000; ++i, ++next) {
            const std::optional<uint32_t> id = table.intern(link(next));
            ASSERT_TRUE(id.has_value());
            model.emplace(link(next), *id);
        }
        // Keep one in ten: far more bytes freed than kept.
        int i = 0;
        const std::vector<bool> used =
            sweepModel(model, table.slotCount(), byValue, [&i](const auto&) { return i++ % 10 == 0; });
        table.sweep(used);
        ASSERT_EQ(table.liveCount(), model.size());
        for (const auto& [key, id] : model) {
            ASSERT_EQ(table.at(id), key);
            ASSERT_EQ(table.intern(key), id);
        }
    }
}

// The index doubles a step at a time: the old one is read beside the new
// one while inserts move its slots over. Through several doublings, with
// keys sharing home slots and runs wrapping around the end, every key
// interned so far keeps finding its own id, before, during and after each
// drain, and a sweep in the middle of one loses only the freed keys.
TEST(InternTable, KeysStayFoundWhileTheIndexDoublesAStepAtATime) {
    InternTable<CrowdedHash> table(1u << 16, 1);
    std::map<int, uint32_t> model;
    for (int key = 1; key <= 3000; ++key) {
        const std::optional<uint32_t> id = table.intern(keyText(key));
        ASSERT_TRUE(id.has_value());
        model.emplace(key, *id);
        if (key % 97 == 0)
            for (const auto& [k, kid] : model) ASSERT_EQ(table.intern(keyText(k)), kid) << "key " << k << " after " << key;
        if (key == 1500) {
            // Keep two in three.
            const std::vector<bool> used =
                sweepModel(model, table.slotCount(), byValue, [](const auto& entry) { return entry.first % 3 != 0; });
            table.sweep(used);
            ASSERT_EQ(table.liveCount(), model.size());
        }
    }
    ASSERT_EQ(table.liveCount(), model.size());
    for (const auto& [k, kid] : model) {
        ASSERT_EQ(table.at(kid), keyText(k));
        ASSERT_EQ(table.intern(keyText(k)), kid);
    }
}

} // namespace
