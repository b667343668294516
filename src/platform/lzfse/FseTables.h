#pragma once

// tANS ("finite state entropy") tables as the block format defines them:
// each symbol owns a contiguous run of states, as many as its normalised
// frequency, and every state knows how many bits refill it.

#include <cstdint>
#include <span>
#include <vector>

namespace zorvik::lzfse::Fse {

struct LiteralDecodeEntry {
    int16_t delta;  // next state = delta + pulled bits
    uint8_t nbits;
    uint8_t symbol;
};

struct ValueDecodeEntry {
    uint8_t totalBits; // state bits followed by the value's extra bits
    uint8_t valueBits;
    int16_t delta;
    int32_t base;
};

struct EncodeEntry {
    int16_t stateBase;  // first state of the symbol minus its frequency
    uint8_t nbits;      // bits written when the state is at or above `threshold`
    uint8_t unused = 0;
    int32_t threshold;  // below it one bit fewer is written
};

// Sum of a frequency table, or -1 if it exceeds `states`.
[[nodiscard]] int frequencySum(std::span<const uint16_t> freq, int states);

// Both builders expect a table whose frequencies add up to `states`.
void buildLiteralDecoder(std::span<const uint16_t> freq, int states, LiteralDecodeEntry* table);
void buildValueDecoder(std::span<const uint16_t> freq, int states, std::span<const uint8_t> extraBits,
                       std::span<const int32_t> baseValue, ValueDecodeEntry* table);
void buildEncoder(std::span<const uint16_t> freq, int states, EncodeEntry* table);

// Scales symbol counts to frequencies that add up to `states`, keeping
// every used symbol at one or more. A table with no counts at all puts
// every state on symbol 0 so that it still adds up.
void normalizeFrequencies(std::span<const uint32_t> counts, int states, std::span<uint16_t> freq);

// One encoding step: returns the bits to push (count in `nbits`) and moves
// `state` to the state the decoder will be in before reading this symbol.
inline uint32_t encodeSymbol(const EncodeEntry& e, int states, uint32_t& state, unsigned& nbits) {
    const int32_t y = static_cast<int32_t>(state);
    nbits = e.nbits - (y < e.threshold ? 1u : 0u);
    const uint32_t bits = static_cast<uint32_t>(y) & ((1u << nbits) - 1u);
    state = static_cast<uint32_t>(e.stateBase + ((y + states) >> nbits));
    return bits;
}

} // namespace zorvik::lzfse::Fse
