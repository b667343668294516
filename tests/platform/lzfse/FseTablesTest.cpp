#include "platform/lzfse/FseTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {
using namespace zorvik::lzfse;

// Normalised tables must add up exactly and keep every used symbol, even
// when hundreds of rare symbols all round up at once.
TEST(FseTables, NormalisedFrequenciesAddUpAndKeepEveryUsedSymbol) {
    std::vector<std::pair<int, std::vector<uint32_t>>> cases = {
        {1024, std::vector<uint32_t>(256, 1)},
        {1024, std::vector<uint32_t>(256, 0)},
        {64, {0, 0, 5}},
        {64, std::vector<uint32_t>(20, 7)},
        {256, std::vector<uint32_t>(64, 1)},
    };
    std::vector<uint32_t> skewed(256, 1);
    skewed[7] = 4000000000u;
    cases.emplace_back(1024, skewed);
    std::vector<uint32_t> random(256);
    std::mt19937 rng(5);
    for (auto& c : random)
        c = rng() % 3 == 0 ? 0 : rng() % 100000;
    cases.emplace_back(1024, random);

    for (const auto& [states, counts] : cases) {
        std::vector<uint16_t> freq(counts.size());
        Fse::normalizeFrequencies(counts, states, freq);
        EXPECT_EQ(std::accumulate(freq.begin(), freq.end(), 0), states);
        const bool anyUsed = std::any_of(counts.begin(), counts.end(), [](uint32_t c) { return c != 0; });
        for (size_t s = 0; s < counts.size(); ++s)
            if (anyUsed)
                EXPECT_EQ(counts[s] != 0, freq[s] != 0) << "symbol " << s;
    }
}

// Encoding then decoding a symbol sequence through the tables gives it back.
TEST(FseTables, EncoderAndDecoderTablesAreInverse) {
    constexpr int kStates = 64;
    const std::vector<uint32_t> counts = {40, 1, 1, 9, 0, 3, 2, 30, 1, 1};
    std::vector<uint16_t> freq(counts.size());
    Fse::normalizeFrequencies(counts, kStates, freq);
    std::vector<Fse::LiteralDecodeEntry> dec(kStates);
    std::vector<Fse::EncodeEntry> enc(counts.size());
    Fse::buildLiteralDecoder(freq, kStates, dec.data());
    Fse::buildEncoder(freq, kStates, enc.data());

    std::vector<uint8_t> symbols;
    std::mt19937 rng(3);
    while (symbols.size() < 2000) {
        const uint8_t s = static_cast<uint8_t>(rng() % counts.size());
        if (counts[s] != 0)
            symbols.push_back(s);
    }
    // Encode backwards, keeping each step's bits on a stack.
    uint32_t state = 0;
    std::vector<std::pair<uint32_t, unsigned>> pushed;
    for (size_t i = symbols.size(); i > 0; --i) {
        unsigned nbits = 0;
        const uint32_t bits = Fse::encodeSymbol(enc[symbols[i - 1]], kStates, state, nbits);
        ASSERT_LT(state, static_cast<uint32_t>(kStates));
        pushed.emplace_back(bits, nbits);
    }
    for (uint8_t expected : symbols) {
        const auto e = dec[state];
        ASSERT_EQ(e.symbol, expected);
        const auto [bits, nbits] = pushed.back();
        pushed.pop_back();
        ASSERT_EQ(e.nbits, nbits);
        state = static_cast<uint32_t>(e.delta + static_cast<int32_t>(bits));
    }
}

} // namespace
