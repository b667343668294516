#include "vt/PagePopulator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vt/BigPages.h"
#include "vt/PagedArray.h"

using namespace zorvik::vt;

namespace {

constexpr size_t kLarge = BigPages::kBigPageBytes;

// Bytes of [p, p + bytes) the system holds in memory now.
size_t residentBytes(const void* p, size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(p), bytes, in.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char c : in) resident += (c & 1) ? page : 0;
    return resident;
}

// Whether the kernel populates at all (Linux 5.14 on); asks once.
bool populating() {
    static const bool works = [] {
        void* p = BigPages::allocate(kLarge);
        BigPages::prepare(p, kLarge, 0, 1);
        PagePopulator::waitUntilIdle();
        BigPages::release(p, kLarge);
        return PagePopulator::supported();
    }();
    return works;
}

// Asking for bytes of a mapping of three large pages faults in exactly the
// large pages holding them, nothing past the mapping's end, and nothing for
// an empty range or for memory the heap serves.
TEST(PagePopulator, FaultsInTheLargePagesAskedForAndNoOthers) {
    if (!populating()) GTEST_SKIP() << "the kernel does not populate memory on request";
    struct Case {
        size_t from, to;
        std::vector<bool> resident;  // per large page of the mapping
    };
    const Case cases[] = {{0, 1, {true, false, false}},
                          {kLarge - 1, kLarge + 1, {true, true, false}},
                          {kLarge, 2 * kLarge, {false, true, false}},
                          {2 * kLarge + 5, 100 * kLarge, {false, false, true}},
                          {kLarge, kLarge, {false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        PagePopulator::waitUntilIdle();
        const size_t before = PagePopulator::populatedBytes();
        auto* p = static_cast<char*>(BigPages::allocate(3 * kLarge));
        BigPages::prepare(p, 3 * kLarge, c.from, c.to);
        PagePopulator::waitUntilIdle();
        size_t asked = 0;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(residentBytes(p + i * kLarge, kLarge), c.resident[i] ? kLarge : 0) << "large page " << i;
            asked += c.resident[i] ? kLarge : 0;
        }
        EXPECT_EQ(PagePopulator::populatedBytes() - before, asked);
        EXPECT_EQ(p[0] + p[3 * kLarge - 1], 0);
        BigPages::release(p, 3 * kLarge);
    }
    const size_t before = PagePopulator::populatedBytes();
    void* small = BigPages::allocate(BigPages::kMappedFromBytes - 1);
    BigPages::prepare(small, BigPages::kMappedFromBytes - 1, 0, BigPages::kMappedFromBytes - 1);
    PagePopulator::waitUntilIdle();
    EXPECT_EQ(PagePopulator::populatedBytes(), before);
    BigPages::release(small, BigPages::kMappedFromBytes - 1);
}

// A mapping released while its pages are still being asked for, or while
// one of them is being faulted in, is given back whole, and nothing is
// faulted in after: a mapping made right after it (often at the same
// address) stays untouched.
TEST(PagePopulator, AMappingReleasedWhilePopulatingIsNeverPopulatedAfter) {
    if (!populating()) GTEST_SKIP() << "the kernel does not populate memory on request";
    constexpr size_t kBytes = 16 * kLarge;
    const size_t mappedBefore = BigPages::mappedBytes();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        void* p = BigPages::allocate(kBytes);
        BigPages::prepare(p, kBytes, 0, kBytes);
        if (round % 3 == 1) static_cast<volatile char*>(p)[0] = 1;
        if (round % 3 == 2) PagePopulator::waitUntilIdle();
        BigPages::release(p, kBytes);
        void* next = BigPages::allocate(kBytes);
        PagePopulator::waitUntilIdle();
        EXPECT_EQ(residentBytes(next, kBytes), 0u);
        BigPages::release(next, kBytes);
        EXPECT_EQ(BigPages::mappedBytes(), mappedBefore);
    }
}

// An array growing through pages of megabytes has the large page after
// the one it writes faulted in ahead of it, and not the one after that.
TEST(PagePopulator, AGrowingArrayHasOneLargePageReadyAheadOfItsWrites) {
    if (!populating()) GTEST_SKIP() << "the kernel does not populate memory on request";
    PagedArray<uint64_t> values;
    constexpr uint32_t kCount = 1'500'000;
    for (uint32_t i = 0; i < kCount; ++i) {
        values.grow();
        values[i] = i;
    }
    PagePopulator::waitUntilIdle();
    const auto* last = reinterpret_cast<const char*>(&values[kCount - 1]);
    const char* next = last - uintptr_t(last) % kLarge + kLarge;
    const char* beyond = next + kLarge;
    // Both lie in the page of megabytes the last value is in.
    const uint32_t toBeyondEnd = uint32_t((beyond + kLarge - last) / sizeof(uint64_t)) - 1;
    ASSERT_EQ(reinterpret_cast<const char*>(&values[kCount - 1 + toBeyondEnd]),
              last + size_t(toBeyondEnd) * sizeof(uint64_t));
    EXPECT_EQ(residentBytes(next, kLarge), kLarge);
    EXPECT_EQ(residentBytes(beyond, kLarge), 0u);
    for (uint32_t i = 0; i < kCount; i += 4099) ASSERT_EQ(values[i], i);
}

}  // namespace
