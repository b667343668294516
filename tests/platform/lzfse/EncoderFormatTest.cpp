// Our streams must satisfy what any decoder of the format may rely on,
// beyond what our own decoder happens to check: the block kind chosen for
// each size, literal counts padded to whole groups of four and within the
// per-block limits, tables that add up exactly, and eight zero bytes in
// front of the L/M/D stream.

#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"
#include "platform/lzfse/BlockHeaderCodec.h"
#include "platform/lzfse/FseTables.h"
#include "platform/lzfse/LzfseBlockEncoder.h"

#include "LzfseTestData.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace {
using namespace zorvik::lzfse;
using namespace zorvik::lzfse::BlockFormat;
using Bytes = std::vector<uint8_t>;

// Block magics of a stream, checking each v2 header on the way.
std::vector<std::string> blockKinds(const Bytes& s) {
    std::vector<std::string> kinds;
    size_t at = 0;
    while (at + 4 <= s.size()) {
        const uint32_t magic = loadLE32(s.data() + at);
        kinds.emplace_back(reinterpret_cast<const char*>(s.data() + at), 4);
        if (magic == kEndOfStreamMagic) {
            at += 4;
            break;
        }
        if (magic == kRawMagic) {
            at += kRawHeaderSize + loadLE32(s.data() + at + 4);
        } else if (magic == kLzvnMagic) {
            const uint32_t payload = loadLE32(s.data() + at + 8);
            EXPECT_GE(payload, 8u);
            const Bytes eos = {0x06, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_TRUE(std::equal(eos.begin(), eos.end(), s.begin() + static_cast<ptrdiff_t>(at + 12 + payload - 8)));
            at += kLzvnHeaderSize + payload;
        } else {
            EXPECT_EQ(magic, kV2Magic);
            LzfseBlockHeader h;
            const size_t headerSize = readV2Header(s.data() + at, s.size() - at, h);
            EXPECT_EQ(h.literalCount % 4, 0u);
            EXPECT_LE(h.literalCount, kLiteralsPerBlock);
            EXPECT_LE(h.matchCount, kMatchesPerBlock);
            EXPECT_EQ(Fse::frequencySum(h.freq.literal, kLiteralStates), kLiteralStates);
            EXPECT_EQ(Fse::frequencySum(h.freq.l, kLStates), kLStates);
            EXPECT_EQ(Fse::frequencySum(h.freq.m, kMStates), kMStates);
            EXPECT_EQ(Fse::frequencySum(h.freq.d, kDStates), kDStates);
            const size_t lmd = at + headerSize + h.literalPayloadBytes;
            EXPECT_EQ(loadLE64(s.data() + lmd), 0u);
            at = lmd + h.lmdPayloadBytes;
        }
    }
    EXPECT_EQ(at, s.size());
    return kinds;
}

Bytes text(size_t size) {
    const std::string unit = "{\"version\":1,\"cols\":80,\"rows\":24,\"normal\":[[0,[1,0,\"$ ls -la\"]]]}\n";
    Bytes out;
    for (size_t i = 0; out.size() < size; ++i) {
        out.insert(out.end(), unit.begin(), unit.end());
        out.push_back(static_cast<uint8_t>('a' + i % 26));
    }
    out.resize(size);
    return out;
}

TEST(EncoderFormat, BlockKindFollowsSizeAndCompressibility) {
    using Kinds = std::vector<std::string>;
    EXPECT_EQ(blockKinds(encode(Bytes{})), (Kinds{"bvx$"}));
    EXPECT_EQ(blockKinds(encode(text(5))), (Kinds{"bvx-", "bvx$"}));
    EXPECT_EQ(blockKinds(encode(text(500))), (Kinds{"bvxn", "bvx$"}));
    EXPECT_EQ(blockKinds(encode(testdata::randomBytes(500, 1))), (Kinds{"bvx-", "bvx$"}));
    EXPECT_EQ(blockKinds(encode(text(100000))), (Kinds{"bvx2", "bvx$"}));
    EXPECT_EQ(blockKinds(encode(testdata::randomBytes(30000, 2))), (Kinds{"bvx-", "bvx$"}));

    // Compressible, then noise, then compressible again: the noise is
    // stored raw between compressed blocks.
    Bytes mixed = text(200000);
    const Bytes noise = testdata::randomBytes(100000, 3);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const Bytes more = text(200000);
    mixed.insert(mixed.end(), more.begin(), more.end());
    const Kinds kinds = blockKinds(encode(mixed));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "bvx-"), kinds.end());
    EXPECT_EQ(kinds.front(), "bvx2");
    EXPECT_EQ(kinds[kinds.size() - 2], "bvx2");
}

TEST(EncoderFormat, QuickStreamsOfThisAndTheEarlierMatchSearchDecodeAlike) {
    // The quick encoder of earlier releases searched chains of candidates;
    // this one tries one. Both write the same opcodes in LZVN and raw
    // blocks, which every decoder of ours has read, and both decode to the
    // input, whole and block by block.
    const Bytes input = testdata::readFile(testdata::fixtureDir() / "snapshot-json.bin");
    const Bytes earlier = testdata::readFile(testdata::fixtureDir() / "snapshot-json.quick-chained.lzvn");
    ASSERT_FALSE(input.empty());
    for (const size_t segment : {size_t{16} << 10, size_t{128} << 10}) {
        const Bytes now = encode(input, {.segmentBytes = segment, .quick = true});
        for (const std::string& kind : blockKinds(now))
            EXPECT_TRUE(kind == "bvxn" || kind == "bvx-" || kind == "bvx$") << kind;
        for (const Bytes* stream : {&earlier, &now})
            for (const bool shared : {false, true}) {
                const auto decoded = decode(*stream, input.size(), {.sharedBlocks = shared});
                ASSERT_TRUE(decoded.ok()) << decoded.error;
                EXPECT_TRUE(decoded.bytes == input);
            }
    }
    EXPECT_EQ(blockKinds(earlier), (std::vector<std::string>{"bvxn", "bvx$"}));
}

TEST(EncoderFormat, LargeInputsRespectPerBlockLimits) {
    // Many short matches fill the match limit; long literal runs the literal limit.
    Bytes input;
    std::mt19937 rng(9);
    while (input.size() < (4 << 20)) {
        for (int i = 0; i < 3; ++i)
            input.push_back(static_cast<uint8_t>(rng() % 4 + 'a'));
        if (rng() % 8 == 0)
            for (int i = 0; i < 400; ++i)
                input.push_back(static_cast<uint8_t>(rng()));
    }
    const Bytes encoded = encode(input);
    const auto kinds = blockKinds(encoded);
    EXPECT_GT(kinds.size(), 10u);
    const auto decoded = decode(encoded, input.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_TRUE(decoded.bytes == input);
}

TEST(EncoderFormat, V2MatchBeforeTheStartIsRefused) {
    // A block that copies from five bytes back after one byte of output,
    // long enough that it is not stored raw instead.
    const Bytes input(4000, 'a');
    Bytes forced;
    LzfseBlockEncoder block(input.data(), forced);
    block.add(0, 1, 3999, 5);
    block.finish();
    forced.insert(forced.end(), {'b', 'v', 'x', '$'});
    ASSERT_EQ(blockKinds(forced).front(), "bvx2");
    const auto r = decode(forced, 1 << 20);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error, "A match refers to data before the start of the output.");
}

} // namespace
