#include "platform/lzfse/Lzfse.h"

#include "LzfseTestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
using namespace zorvik::lzfse;
using Bytes = std::vector<uint8_t>;

Bytes repeated(const std::string& unit, size_t size) {
    Bytes out;
    out.reserve(size);
    while (out.size() < size)
        out.push_back(static_cast<uint8_t>(unit[out.size() % unit.size()]));
    return out;
}

// Text-like data with long- and short-range repeats and some noise, the
// kind of thing a terminal snapshot holds.
Bytes mixed(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"session", "terminal", "\"runs\":[", "agent", "0,", "1,", "\"line\"", "],[", " ", "\n"};
    Bytes out;
    out.reserve(size + 64);
    while (out.size() < size) {
        const uint32_t pick = rng() % 100;
        if (pick < 80) {
            const char* w = words[rng() % 10];
            out.insert(out.end(), w, w + std::strlen(w));
        } else if (pick < 90 && out.size() > 1000) {
            const size_t from = out.size() - 1 - rng() % std::min<size_t>(out.size() - 1, 300000);
            const size_t n = std::min<size_t>(4 + rng() % 3000, out.size() - from);
            for (size_t i = 0; i < n; ++i)
                out.push_back(out[from + i]);
        } else {
            for (int i = 0; i < 40; ++i)
                out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    out.resize(size);
    return out;
}

struct RoundTripCase {
    std::string name;
    Bytes input;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesBackToTheInput) {
    const Bytes& input = GetParam().input;
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick" : "thorough");
        const Bytes encoded = encode(input, {.quick = quick});
        const auto decoded = decode(encoded, input.size());
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_TRUE(decoded.bytes == input);
        // Never worse than storing: raw blocks cost 8 bytes each, the end 4.
        EXPECT_LE(encoded.size(), input.size() + 8 * (input.size() / 39680 + 1) + 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lzfse, RoundTrip,
    testing::Values(RoundTripCase{"Empty", {}}, RoundTripCase{"OneByte", {42}},
                    RoundTripCase{"SevenBytes", repeated("abc", 7)}, RoundTripCase{"EightBytes", repeated("ab", 8)},
                    RoundTripCase{"LzvnLargest", mixed(4095, 1)}, RoundTripCase{"LzfseSmallest", mixed(4096, 2)},
                    RoundTripCase{"RandomSmall", testdata::randomBytes(3000, 3)},
                    RoundTripCase{"Random1M", testdata::randomBytes(1 << 20, 4)},
                    RoundTripCase{"Zeros5M", Bytes(5 << 20, 0)},
                    RoundTripCase{"ShortPeriods", repeated("abcdefghijklmno", 300000)},
                    RoundTripCase{"LongPeriod", repeated(std::string(5000, 'x') + "y", 200000)},
                    RoundTripCase{"Mixed3M", mixed(3 << 20, 5)},
                    // Around the size from which segments are compressed on several threads.
                    RoundTripCase{"UnsharedLargest", mixed((2 << 20) - 1, 6)},
                    RoundTripCase{"SharedSmallest", mixed(2 << 20, 7)},
                    RoundTripCase{"SharedUnevenTail", mixed((5 << 20) + 3, 8)}),
    [](const auto& info) { return info.param.name; });

TEST(Lzfse, SixtyFourMebibytesRoundTrip) {
    Bytes input = mixed(size_t{48} << 20, 6);
    const Bytes noise = testdata::randomBytes(size_t{16} << 20, 7);
    input.insert(input.begin() + (20 << 20), noise.begin(), noise.end());
    ASSERT_EQ(input.size(), size_t{64} << 20);
    const Bytes encoded = encode(input);
    EXPECT_LT(encoded.size(), input.size() / 2);
    const auto decoded = decode(encoded, input.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_TRUE(decoded.bytes == input);
}

// A stream made of pieces compressed apart, of every size class (none,
// raw, one small block, one large block, several segments), decodes to
// the pieces end to end, in order and shared out.
TEST(Lzfse, PiecesCompressedApartDecodeEndToEnd) {
    const std::vector<Bytes> pieces = {repeated("{\"normal\":", 11), Bytes{}, Bytes{'x', 'y'},
                                       mixed(3000, 21), mixed(300000, 22), mixed(100000, 23),
                                       testdata::randomBytes(5000, 24), repeated("],", 2)};
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick" : "thorough");
        Bytes stream, whole;
        for (const Bytes& piece : pieces) {
            appendBlocks(piece, stream, {.segmentBytes = size_t{64} << 10, .quick = quick});
            whole.insert(whole.end(), piece.begin(), piece.end());
        }
        appendEnd(stream);
        for (const bool shared : {false, true}) {
            const auto decoded = decode(stream, whole.size(), {.sharedBlocks = shared});
            ASSERT_TRUE(decoded.ok()) << decoded.error;
            EXPECT_TRUE(decoded.bytes == whole);
        }
    }
}

// Blocks taken on several threads give the bytes the in-order decoder
// gives, whether the blocks stand alone (small segments), depend on each
// other (large segments) or are stored raw.
TEST(Lzfse, SharedBlockDecodingMatchesTheInOrderDecoder) {
    const struct {
        const char* name;
        Bytes input;
        size_t segment;
    } cases[] = {
        {"text in small segments", mixed(3 << 20, 11), size_t{128} << 10},
        {"text in large segments", mixed(3 << 20, 12), size_t{1} << 20},
        {"noise in small segments", testdata::randomBytes(1 << 20, 13), size_t{128} << 10},
        {"zeros in the smallest segments", Bytes(1 << 20, 0), size_t{16} << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes encoded = encode(c.input, {.segmentBytes = c.segment});
        const auto shared = decode(encoded, c.input.size(), {.sharedBlocks = true});
        ASSERT_TRUE(shared.ok()) << shared.error;
        EXPECT_TRUE(shared.bytes == c.input);
    }
}

TEST(Lzfse, SharedBlockDecodingOfDamagedStreamsMatchesTheInOrderDecoder) {
    const Bytes input = mixed(2 << 20, 14);
    const Bytes encoded = encode(input, {.segmentBytes = size_t{128} << 10});
    std::mt19937 rng(15);
    for (int i = 0; i < 40; ++i) {
        Bytes damaged = encoded;
        for (int k = 0; k < 3; ++k)
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        const auto inOrder = decode(damaged, input.size());
        const auto shared = decode(damaged, input.size(), {.sharedBlocks = true});
        EXPECT_EQ(shared.error, inOrder.error);
        EXPECT_TRUE(shared.bytes == inOrder.bytes);
    }
}

TEST(Lzfse, EveryFixtureInputRoundTripsWithinATenthOfTheReferenceSize) {
    for (const auto& name : testdata::fixtureNames()) {
        SCOPED_TRACE(name);
        const auto input = testdata::readFile(testdata::fixtureDir() / (name + ".bin"));
        const auto reference = testdata::readFile(testdata::fixtureDir() / (name + ".lzfse"));
        const Bytes encoded = encode(input);
        const auto decoded = decode(encoded, input.size());
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_TRUE(decoded.bytes == input);
        EXPECT_LE(encoded.size(), reference.size() + reference.size() / 10);
    }
}

} // namespace
