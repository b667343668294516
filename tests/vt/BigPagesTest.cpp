#include "vt/BigPages.h"
#include "vt/PagedArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zorvik::vt;

namespace {

// Sizes below, at and above a large page, and one just over it: each
// comes zeroed and writable to its end, a large one aligned to the large
// page and counted while it is held, and releasing gives every byte back.
TEST(BigPages, EverySizeComesZeroedAndLargeOnesAreMappedAlignedAndGivenBack) {
    struct Case {
        size_t bytes;
        bool mapped;
    };
    const Case cases[] = {{1, false},
                          {64u << 10, false},
                          {BigPages::kMappedFromBytes - 1, false},
                          {BigPages::kMappedFromBytes, true},
                          {BigPages::kBigPageBytes - 1, true},
                          {BigPages::kBigPageBytes, true},
                          {BigPages::kBigPageBytes + 1, true},
                          {3 * BigPages::kBigPageBytes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        const size_t before = BigPages::mappedBytes();
        auto* p = static_cast<unsigned char*>(BigPages::allocate(c.bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[c.bytes / 2], 0);
        EXPECT_EQ(p[c.bytes - 1], 0);
        std::memset(p, 0xAB, c.bytes);
        EXPECT_EQ(BigPages::mappedBytes() > before, c.mapped);
        if (c.mapped) {
            EXPECT_EQ(uintptr_t(p) % BigPages::kBigPageBytes, 0u);
            EXPECT_GE(BigPages::mappedBytes() - before, c.bytes);
        }
        BigPages::release(p, c.bytes);
        EXPECT_EQ(BigPages::mappedBytes(), before);
    }
}

// Values that need construction get it; those that need none read as zero.
// Moving hands the memory over and leaves the source empty.
TEST(BigArray, ValuesStartAsTheirDefaultAndMovingHandsTheMemoryOver) {
    struct Defaulted {
        int32_t a = -1;
        uint16_t b = 7;
    };
    const size_t big = BigPages::kBigPageBytes / sizeof(Defaulted) + 5;
    BigArray<Defaulted> defaulted(big);
    ASSERT_EQ(defaulted.size(), big);
    EXPECT_EQ(defaulted[0].a, -1);
    EXPECT_EQ(defaulted[big - 1].b, 7);
    BigArray<uint64_t> zeroed(100);
    EXPECT_EQ(zeroed[99], 0u);
    zeroed[3] = 42;
    BigArray<uint64_t> moved(std::move(zeroed));
    EXPECT_TRUE(zeroed.empty());
    EXPECT_EQ(moved[3], 42u);
    BigArray<uint64_t> other(10);
    other = std::move(moved);
    EXPECT_EQ(other.size(), 100u);
    EXPECT_EQ(other[3], 42u);
}

// Growing past several page sizes, into pages of megabytes: every value
// starts value-initialised, keeps what was written to it and never moves,
// and an empty array still reads a default value at [0].
TEST(PagedArray, ValuesStartAsTheirDefaultAndNeverMoveAsTheArrayGrows) {
    struct Value {
        int64_t n = -1;
    };
    PagedArray<Value> values;
    EXPECT_EQ(values.size(), 0u);
    EXPECT_EQ(values[0].n, -1);
    constexpr uint32_t kCount = 600'000;  // the last pages are megabytes each
    std::vector<const Value*> where;
    for (uint32_t i = 0; i < kCount; ++i) {
        values.grow();
        ASSERT_EQ(values[i].n, -1) << i;
        values[i].n = i;
        if (i % 4099 == 0) where.push_back(&values[i]);
    }
    ASSERT_EQ(values.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i].n, int64_t(i)) << i;
    for (size_t k = 0; k < where.size(); ++k) EXPECT_EQ(where[k], &values[uint32_t(k * 4099)]);
}

}  // namespace
