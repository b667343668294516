// Random and damaged generation records must never crash the walk or read
// outside the bytes given. Run under AddressSanitizer to catch the latter.

#include "status/transcripts/AntigravityGeneration.h"
#include "status/transcripts/ProtoWire.h"

#include "ProtoEncoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using zorvik::test::Proto;
namespace ag = zorvik::AntigravityGeneration;

namespace {

// Runs every entry point on an exact-size heap copy, so a read one byte past
// the end is a heap overflow that the sanitizer reports.
void exercise(const std::string& blob) {
    std::unique_ptr<char[]> exact(new char[blob.size() ? blob.size() : 1]);
    std::copy(blob.begin(), blob.end(), exact.get());
    const std::string_view view(exact.get(), blob.size());
    (void)ag::usedTokens(view);
    (void)ag::window(view);
    (void)ag::usage(view);
    (void)ag::descend(view, ag::kKnownPath.data(), ag::kKnownPath.size());
    std::size_t total = 0;
    zorvik::ProtoWire::forEachField(view, [&](const zorvik::ProtoWire::Field& f) {
        if (f.type != zorvik::ProtoWire::WireType::lengthDelimited) return;
        total += f.bytes.size();
        ASSERT_GE(f.bytes.data(), view.data());
        ASSERT_LE(f.bytes.data() + f.bytes.size(), view.data() + view.size());
    });
    ASSERT_LE(total, view.size());
}

std::string validRecord() {
    Proto usage;
    usage.varint(1, 1000).message(3, Proto().message(1, Proto().varint(4, 600)).message(1, Proto().varint(4, 400)));
    return Proto()
        .bytes(4, "gemini-2.5-pro")
        .fixed32(6, 7)
        .fixed64(7, 9)
        .message(1, Proto().message(9, Proto().message(10, usage)))
        .message(2, Proto().message(5, Proto().message(2, usage)))
        .str();
}

} // namespace

TEST(ProtoWalkFuzz, RandomBlobs) {
    std::mt19937_64 rng(0x5eed);
    for (int i = 0; i < 300000; ++i) {
        std::string blob(rng() % 96, '\0');
        for (char& c : blob) c = static_cast<char>(rng());
        exercise(blob);
    }
}

TEST(ProtoWalkFuzz, EveryTruncationAndMutationOfAValidRecord) {
    const std::string record = validRecord();
    ASSERT_EQ(ag::usedTokens(record), 1000);
    for (std::size_t n = 0; n <= record.size(); ++n) exercise(record.substr(0, n));
    std::mt19937_64 rng(42);
    for (int i = 0; i < 200000; ++i) {
        std::string damaged = record;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) damaged[rng() % damaged.size()] = static_cast<char>(rng());
        exercise(damaged.substr(0, rng() % (damaged.size() + 1)));
    }
}

TEST(ProtoWalkFuzz, DeepNestingAndHugeVarints) {
    // Thousands of nested messages: the walks stop at their depth bounds.
    std::string deep = Proto().varint(1, 1).str();
    for (int i = 0; i < 5000; ++i) deep = Proto().bytes(2, deep).str();
    exercise(deep);
    EXPECT_EQ(ag::usedTokens(deep), std::nullopt);

    // An eleven-byte varint and a ten-byte one past 64 bits are unreadable.
    for (const std::string& v : {std::string(10, '\xFF') + "\x01", std::string(9, '\xFF') + "\x7F"}) {
        std::size_t pos = 0;
        std::uint64_t value = 0;
        EXPECT_FALSE(zorvik::ProtoWire::readVarint(v, pos, value));
        exercise(std::string("\x08", 1) + v);
    }
    std::size_t pos = 0;
    std::uint64_t value = 0;
    const std::string max = std::string(9, '\xFF') + "\x01";
    ASSERT_TRUE(zorvik::ProtoWire::readVarint(max, pos, value));
    EXPECT_EQ(value, ~0ull);
}
