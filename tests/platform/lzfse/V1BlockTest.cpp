// No fixture holds a v1 block ("bvx1"): it carries the same fields as v2 in
// plain little-endian form, so a reference v2 block re-wrapped as v1 must
// decode to the same bytes.

#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"
#include "platform/lzfse/BlockHeaderCodec.h"

#include "LzfseTestData.h"

#include <gtest/gtest.h>

namespace {
using namespace zorvik::lzfse;
using namespace zorvik::lzfse::BlockFormat;
using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Converts every v2 block of a stream to v1, leaving the payloads alone.
Bytes asV1(const Bytes& v2) {
    Bytes out;
    size_t at = 0;
    while (loadLE32(v2.data() + at) == kV2Magic) {
        LzfseBlockHeader h;
        const size_t headerSize = readV2Header(v2.data() + at, v2.size() - at, h);
        const size_t payload = size_t{h.literalPayloadBytes} + h.lmdPayloadBytes;
        Bytes v1(kV1HeaderSize, 0);
        storeLE32(v1.data(), kV1Magic);
        storeLE32(v1.data() + 4, h.rawBytes);
        storeLE32(v1.data() + 8, static_cast<uint32_t>(payload));
        storeLE32(v1.data() + 12, h.literalCount);
        storeLE32(v1.data() + 16, h.matchCount);
        storeLE32(v1.data() + 20, h.literalPayloadBytes);
        storeLE32(v1.data() + 24, h.lmdPayloadBytes);
        storeLE32(v1.data() + 28, static_cast<uint32_t>(h.literalBits));
        for (int i = 0; i < 4; ++i)
            put16(v1, 32 + 2 * i, h.literalStates[i]);
        storeLE32(v1.data() + 40, static_cast<uint32_t>(h.lmdBits));
        put16(v1, 44, h.lState);
        put16(v1, 46, h.mState);
        put16(v1, 48, h.dState);
        const uint16_t* freq = h.freq.l.data();
        for (int i = 0; i < kFrequencyCount; ++i)
            put16(v1, 50 + 2 * i, freq[i]);
        out.insert(out.end(), v1.begin(), v1.end());
        const auto body = v2.begin() + static_cast<ptrdiff_t>(at + headerSize);
        out.insert(out.end(), body, body + static_cast<ptrdiff_t>(payload));
        at += headerSize + payload;
    }
    out.insert(out.end(), v2.begin() + static_cast<ptrdiff_t>(at), v2.end());
    return out;
}

TEST(V1Block, DecodesLikeTheSameBlockInV2Form) {
    for (const char* name : {"snapshot-json", "text-200k", "zeros-1m"}) {
        SCOPED_TRACE(name);
        const Bytes v1 = asV1(testdata::readFile(testdata::fixtureDir() / (std::string(name) + ".lzfse")));
        ASSERT_EQ(loadLE32(v1.data()), kV1Magic);
        const auto r = decode(v1, size_t{1} << 24);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.bytes == testdata::readFile(testdata::fixtureDir() / (std::string(name) + ".bin")));
    }
}

TEST(V1Block, TruncatedHeaderAndBadBitCountFail) {
    const Bytes v1 = asV1(testdata::readFile(testdata::fixtureDir() / "snapshot-json.lzfse"));
    EXPECT_FALSE(decode(Bytes(v1.begin(), v1.begin() + 700), 1 << 24).ok());
    Bytes badBits = v1;
    storeLE32(badBits.data() + 28, 3); // literal bit count must lie in [-7, 0]
    const auto r = decode(badBits, 1 << 24);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error, "An LZFSE block's literal stream is malformed.");
}

} // namespace
