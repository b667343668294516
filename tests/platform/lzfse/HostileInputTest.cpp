#include "platform/lzfse/Lzfse.h"

#include "platform/lzfse/BlockFormat.h"
#include "platform/lzfse/BlockHeaderCodec.h"

#include "LzfseTestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
using namespace zorvik::lzfse;
using Bytes = std::vector<uint8_t>;

constexpr size_t kCap = size_t{1} << 30;

Bytes fixture(const std::string& name) { return testdata::readFile(testdata::fixtureDir() / (name + ".lzfse")); }

Bytes withEnd(Bytes block) {
    block.insert(block.end(), {'b', 'v', 'x', '$'});
    return block;
}

Bytes lzvnBlock(uint32_t rawBytes, const Bytes& payload) {
    Bytes b = {'b', 'v', 'x', 'n', 0, 0, 0, 0, 0, 0, 0, 0};
    BlockFormat::storeLE32(b.data() + 4, rawBytes);
    BlockFormat::storeLE32(b.data() + 8, static_cast<uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return withEnd(b);
}

// Rewrites the first (v2) block header of a reference stream.
Bytes editV2Header(const Bytes& stream, const std::function<void(BlockFormat::LzfseBlockHeader&)>& edit) {
    BlockFormat::LzfseBlockHeader h;
    const size_t size = readV2Header(stream.data(), stream.size(), h);
    edit(h);
    Bytes out;
    writeV2Header(h, out);
    out.insert(out.end(), stream.begin() + static_cast<ptrdiff_t>(size), stream.end());
    return out;
}

struct HostileCase {
    std::string name;
    std::function<Bytes()> make;
    std::string messagePart;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, FailsWithASentence) {
    const auto result = decode(GetParam().make(), kCap);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_NE(result.error.find(GetParam().messagePart), std::string::npos) << result.error;
    EXPECT_EQ(result.error.back(), '.');
}

const Bytes kEos7 = {0x06, 0, 0, 0, 0, 0, 0, 0};

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Lzfse, HostileInput,
    testing::Values(
        HostileCase{"Empty", [] { return Bytes{}; }, "truncated"},
        HostileCase{"BadMagic", [] { return Bytes{'b', 'v', 'x', 'Z', 0, 0, 0, 0}; }, "not an LZFSE stream"},
        HostileCase{"NoEndMarker",
                    [] {
                        auto s = fixture("snapshot-json");
                        s.resize(s.size() - 4);
                        return s;
                    },
                    "truncated"},
        HostileCase{"RawBlockLongerThanInput",
                    [] { return withEnd({'b', 'v', 'x', '-', 100, 0, 0, 0, 'h', 'i'}); }, "truncated"},
        HostileCase{"LzvnClaimsMoreOutput",
                    [] {
                        auto s = fixture("short-text");
                        s[4] += 1;
                        return s;
                    },
                    "fewer bytes"},
        HostileCase{"LzvnClaimsLessOutput",
                    [] {
                        auto s = fixture("short-text");
                        s[4] -= 1;
                        return s;
                    },
                    "more bytes"},
        HostileCase{"LzvnPayloadPastInput",
                    [] {
                        auto s = fixture("short-text");
                        s[8] += 40;
                        return s;
                    },
                    "truncated"},
        HostileCase{"LzvnMatchBeforeStart",
                    [] { return lzvnBlock(4, cat({0xe1, 'a', 0x00, 0x02}, kEos7)); }, "before the start"},
        HostileCase{"LzvnPreviousDistanceUnset",
                    [] { return lzvnBlock(4, cat({0x46, 'a'}, kEos7)); }, "before the start"},
        HostileCase{"LzvnUndefinedOpcode", [] { return lzvnBlock(4, cat({0xe1, 'a', 0x70}, kEos7)); },
                    "undefined opcode"},
        HostileCase{"LzvnWithoutEndOpcode", [] { return lzvnBlock(1, {0xe1, 'a'}); }, "truncated"},
        HostileCase{"LzvnImpossibleExpansion", [] { return lzvnBlock(100000, kEos7); }, "more output"},
        HostileCase{"V2LiteralTableOverfull",
                    [] { return editV2Header(fixture("snapshot-json"), [](auto& h) { h.freq.literal[65] += 1; }); },
                    "do not add up"},
        HostileCase{"V2DistanceTableShort",
                    [] {
                        return editV2Header(fixture("snapshot-json"), [](auto& h) {
                            for (auto& f : h.freq.d)
                                if (f > 1) {
                                    f -= 1;
                                    break;
                                }
                        });
                    },
                    "do not add up"},
        HostileCase{"V2StateOutOfRange",
                    [] { return editV2Header(fixture("snapshot-json"), [](auto& h) { h.lState = 64; }); },
                    "out-of-range state"},
        HostileCase{"V2ClaimsMoreOutput",
                    [] { return editV2Header(fixture("snapshot-json"), [](auto& h) { h.rawBytes += 1; }); },
                    "fewer bytes"},
        HostileCase{"V2ClaimsLessOutput",
                    [] { return editV2Header(fixture("snapshot-json"), [](auto& h) { h.rawBytes -= 1; }); },
                    "more bytes"},
        HostileCase{"V2PayloadPastInput",
                    [] {
                        return editV2Header(fixture("snapshot-json"), [](auto& h) { h.lmdPayloadBytes += 100; });
                    },
                    "truncated"},
        HostileCase{"V2TooFewLiterals",
                    [] { return editV2Header(fixture("snapshot-json"), [](auto& h) { h.literalCount -= 400; }); },
                    "more literals"},
        HostileCase{"V2MatchStreamCutShort",
                    [] {
                        return editV2Header(fixture("snapshot-json"), [](auto& h) { h.lmdPayloadBytes -= 20; });
                    },
                    ""},
        HostileCase{"V2HeaderCut",
                    [] {
                        auto s = fixture("snapshot-json");
                        s.resize(100);
                        return s;
                    },
                    "truncated inside a block header"}),
    [](const auto& info) { return info.param.name; });

TEST(Lzfse, OutputCapIsEnforcedBeforeDecoding) {
    const auto zeros = fixture("zeros-1m");
    const auto refused = decode(zeros, (size_t{1} << 20) - 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, "The decompressed data would exceed the limit of 1048575 bytes.");
    const auto accepted = decode(zeros, size_t{1} << 20);
    ASSERT_TRUE(accepted.ok()) << accepted.error;
    EXPECT_EQ(accepted.bytes.size(), size_t{1} << 20);
}

TEST(Lzfse, EveryProperPrefixOfAStreamFails) {
    for (const char* name : {"short-text", "lzvn-range", "tiny", "empty", "zeros-1m", "snapshot-json"}) {
        SCOPED_TRACE(name);
        const auto s = fixture(name);
        const size_t stride = s.size() > 4096 ? 97 : 1;
        for (size_t n = 0; n < s.size(); n += stride) {
            const auto r = decode(std::span(s.data(), n), kCap);
            EXPECT_FALSE(r.ok()) << "prefix of " << n << " bytes decoded";
        }
    }
}

TEST(Lzfse, BytesAfterTheEndMarkerAreIgnored) {
    auto s = fixture("short-text");
    s.insert(s.end(), {1, 2, 3});
    const auto r = decode(s, kCap);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()).substr(0, 5), "Hello");
}

} // namespace
