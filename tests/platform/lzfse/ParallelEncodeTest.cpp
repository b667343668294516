// Large encodes, whose segments are compressed on several threads at once,
// give the same stream whatever thread compressed which segment.

#include "platform/lzfse/Lzfse.h"

#include "LzfseTestData.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {
using namespace zorvik::lzfse;
using Bytes = std::vector<uint8_t>;

TEST(ParallelEncode, LargeEncodesDoNotDependOnTheThreads) {
    // Text repeating with small changes, as in a long scrollback, over
    // several segments with an uneven tail.
    Bytes input;
    const std::string unit = "[0,[[3,0,\"warning: unused value\"],[0,0,12]]],";
    for (size_t i = 0; input.size() < (5u << 20) + 17; ++i) {
        input.insert(input.end(), unit.begin(), unit.end());
        input.push_back(uint8_t('0' + i % 10));
    }
    input.resize((5u << 20) + 17);
    const Bytes alone = encode(input);
    std::vector<Bytes> together(6);
    std::vector<std::thread> threads;
    for (Bytes& out : together)
        threads.emplace_back([&] { out = encode(input); });
    for (std::thread& t : threads)
        t.join();
    for (const Bytes& out : together)
        EXPECT_TRUE(out == alone);
    const auto decoded = decode(alone, input.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_TRUE(decoded.bytes == input);
    EXPECT_LT(alone.size(), input.size() / 20);
}

} // namespace
