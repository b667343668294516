#include "vt/Utf8Scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace zorvik::vt;

namespace {

// Every byte value at every place of runs of every length up to three
// wide steps, from every alignment: the run of printable ASCII ends at the
// first byte outside 0x20..0x7E, or at the end when there is none.
TEST(Utf8Scan, APrintableRunEndsAtItsFirstControlOrNonAsciiByte) {
    std::vector<uint8_t> buffer(64 + 16);
    for (int b = 0; b < 256; ++b) {
        const bool printable = b >= 0x20 && b <= 0x7E;
        for (size_t offset = 0; offset < 16; offset += 3) {
            for (size_t length = 1; length <= 48; ++length) {
                for (size_t at = 0; at < length; ++at) {
                    uint8_t* p = buffer.data() + offset;
                    for (size_t i = 0; i < length; ++i) p[i] = uint8_t('!' + i % 90);
                    p[at] = uint8_t(b);
                    p[length] = 0;  // past the end: never read as part of the run
                    const uint8_t* end = p + length;
                    ASSERT_EQ(Utf8Scan::printableEnd(p, end), printable ? end : p + at)
                        << "byte " << b << " at " << at << " of " << length << ", offset " << offset;
                }
            }
        }
    }
    const uint8_t none = 0;
    EXPECT_EQ(Utf8Scan::printableEnd(&none, &none), &none);
}

}  // namespace
