#include "platform/lzfse/BlockHeaderCodec.h"

#include "platform/lzfse/CorruptStream.h"
#include "platform/lzfse/FseTables.h"

#include <span>

namespace zorvik::lzfse {
using namespace BlockFormat;

namespace {

uint32_t field(uint64_t word, unsigned offset, unsigned width) {
    return static_cast<uint32_t>((word >> offset) & ((uint64_t{1} << width) - 1));
}

uint64_t packed(uint64_t value, unsigned offset) { return value << offset; }

// Frequency prefix code, read least significant bit first:
//   ..00 -> 0, ..10 -> 1, .001 -> 2, .101 -> 3 (2 and 3 bits),
//   vv011 -> 4 + vv (5 bits), vvvv0111 -> 8 + vvvv (8 bits),
//   v{10}1111 -> 24 + v (14 bits).
uint16_t decodeFrequency(uint32_t bits, unsigned& nbits) {
    if ((bits & 1) == 0) {
        nbits = 2;
        return (bits & 2) ? 1 : 0;
    }
    if ((bits & 3) == 1) {
        nbits = 3;
        return (bits & 4) ? 3 : 2;
    }
    if ((bits & 7) == 3) {
        nbits = 5;
        return static_cast<uint16_t>(4 + ((bits >> 3) & 3));
    }
    if ((bits & 15) == 7) {
        nbits = 8;
        return static_cast<uint16_t>(8 + ((bits >> 4) & 15));
    }
    nbits = 14;
    return static_cast<uint16_t>(24 + ((bits >> 4) & 1023));
}

uint32_t encodeFrequency(uint16_t value, unsigned& nbits) {
    if (value < 2) {
        nbits = 2;
        return value == 0 ? 0b00 : 0b10;
    }
    if (value < 4) {
        nbits = 3;
        return value == 2 ? 0b001 : 0b101;
    }
    if (value < 8) {
        nbits = 5;
        return uint32_t{value - 4u} << 3 | 0b011;
    }
    if (value < 24) {
        nbits = 8;
        return uint32_t{value - 8u} << 4 | 0b0111;
    }
    nbits = 14;
    return uint32_t{value - 24u} << 4 | 0b1111;
}

std::span<uint16_t> allFrequencies(FrequencyTables& t) {
    static_assert(sizeof(FrequencyTables) == kFrequencyCount * sizeof(uint16_t));
    return {t.l.data(), static_cast<size_t>(kFrequencyCount)};
}

std::span<const uint16_t> allFrequencies(const FrequencyTables& t) {
    return {t.l.data(), static_cast<size_t>(kFrequencyCount)};
}

void checkTable(std::span<const uint16_t> freq, int states, bool used) {
    const int sum = Fse::frequencySum(freq, states);
    if (sum == states || (sum == 0 && !used))
        return;
    throw CorruptStream("An LZFSE block's frequency tables do not add up.");
}

} // namespace

size_t readV1Header(const uint8_t* p, size_t available, LzfseBlockHeader& h) {
    if (available < kV1HeaderSize)
        throw CorruptStream("The compressed data is truncated inside a block header.");
    h.rawBytes = loadLE32(p + 4);
    h.literalCount = loadLE32(p + 12);
    h.matchCount = loadLE32(p + 16);
    h.literalPayloadBytes = loadLE32(p + 20);
    h.lmdPayloadBytes = loadLE32(p + 24);
    h.literalBits = static_cast<int32_t>(loadLE32(p + 28));
    for (int i = 0; i < 4; ++i)
        h.literalStates[i] = loadLE16(p + 32 + 2 * i);
    h.lmdBits = static_cast<int32_t>(loadLE32(p + 40));
    h.lState = loadLE16(p + 44);
    h.mState = loadLE16(p + 46);
    h.dState = loadLE16(p + 48);
    auto freq = allFrequencies(h.freq);
    for (int i = 0; i < kFrequencyCount; ++i)
        freq[i] = loadLE16(p + 50 + 2 * i);
    return kV1HeaderSize;
}

size_t readV2Header(const uint8_t* p, size_t available, LzfseBlockHeader& h) {
    if (available < kV2FixedHeaderSize)
        throw CorruptStream("The compressed data is truncated inside a block header.");
    h.rawBytes = loadLE32(p + 4);
    const uint64_t w0 = loadLE64(p + 8);
    const uint64_t w1 = loadLE64(p + 16);
    const uint64_t w2 = loadLE64(p + 24);
    h.literalCount = field(w0, 0, 20);
    h.literalPayloadBytes = field(w0, 20, 20);
    h.matchCount = field(w0, 40, 20);
    h.literalBits = static_cast<int32_t>(field(w0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        h.literalStates[i] = static_cast<uint16_t>(field(w1, 10 * i, 10));
    h.lmdPayloadBytes = field(w1, 40, 20);
    h.lmdBits = static_cast<int32_t>(field(w1, 60, 3)) - 7;
    const uint32_t headerSize = field(w2, 0, 32);
    h.lState = static_cast<uint16_t>(field(w2, 32, 10));
    h.mState = static_cast<uint16_t>(field(w2, 42, 10));
    h.dState = static_cast<uint16_t>(field(w2, 52, 10));

    if (headerSize < kV2FixedHeaderSize)
        throw CorruptStream("An LZFSE block header gives an impossible size.");
    if (headerSize > available)
        throw CorruptStream("The compressed data is truncated inside a block header.");

    auto freq = allFrequencies(h.freq);
    std::fill(freq.begin(), freq.end(), uint16_t{0});
    const uint8_t* src = p + kV2FixedHeaderSize;
    const uint8_t* end = p + headerSize;
    if (src == end)
        return headerSize; // tables left out: all zero

    uint32_t accum = 0;
    unsigned accumBits = 0;
    for (int i = 0; i < kFrequencyCount; ++i) {
        while (src < end && accumBits + 8 <= 32) {
            accum |= uint32_t{*src++} << accumBits;
            accumBits += 8;
        }
        unsigned nbits = 0;
        freq[i] = decodeFrequency(accum, nbits);
        if (nbits > accumBits)
            throw CorruptStream("An LZFSE block's frequency tables are truncated.");
        accum >>= nbits;
        accumBits -= nbits;
    }
    if (accumBits >= 8 || src != end)
        throw CorruptStream("An LZFSE block's frequency tables do not fill their header.");
    return headerSize;
}

void validateHeader(const LzfseBlockHeader& h) {
    for (uint16_t s : h.literalStates)
        if (s >= kLiteralStates)
            throw CorruptStream("An LZFSE block header holds an out-of-range state.");
    if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates)
        throw CorruptStream("An LZFSE block header holds an out-of-range state.");
    if (h.literalCount > (1u << 20) || h.matchCount > (1u << 20))
        throw CorruptStream("An LZFSE block header gives impossible counts.");
    checkTable(h.freq.literal, kLiteralStates, h.literalCount > 0);
    checkTable(h.freq.l, kLStates, h.matchCount > 0);
    checkTable(h.freq.m, kMStates, h.matchCount > 0);
    checkTable(h.freq.d, kDStates, h.matchCount > 0);
}

size_t writeV2Header(const LzfseBlockHeader& h, std::vector<uint8_t>& out) {
    // Frequency code first: its length is part of the packed header.
    std::vector<uint8_t> tables;
    tables.reserve(kFrequencyCount * 2);
    uint64_t accum = 0;
    unsigned accumBits = 0;
    for (uint16_t f : allFrequencies(h.freq)) {
        unsigned nbits = 0;
        accum |= uint64_t{encodeFrequency(f, nbits)} << accumBits;
        accumBits += nbits;
        while (accumBits >= 8) {
            tables.push_back(static_cast<uint8_t>(accum));
            accum >>= 8;
            accumBits -= 8;
        }
    }
    if (accumBits > 0)
        tables.push_back(static_cast<uint8_t>(accum));

    const size_t headerSize = kV2FixedHeaderSize + tables.size();
    const uint64_t w0 = packed(h.literalCount, 0) | packed(h.literalPayloadBytes, 20) | packed(h.matchCount, 40) |
                        packed(static_cast<uint64_t>(h.literalBits + 7), 60);
    const uint64_t w1 = packed(h.literalStates[0], 0) | packed(h.literalStates[1], 10) |
                        packed(h.literalStates[2], 20) | packed(h.literalStates[3], 30) |
                        packed(h.lmdPayloadBytes, 40) | packed(static_cast<uint64_t>(h.lmdBits + 7), 60);
    const uint64_t w2 = packed(headerSize, 0) | packed(h.lState, 32) | packed(h.mState, 42) | packed(h.dState, 52);

    const size_t at = out.size();
    out.resize(at + kV2FixedHeaderSize);
    storeLE32(out.data() + at, kV2Magic);
    storeLE32(out.data() + at + 4, h.rawBytes);
    storeLE64(out.data() + at + 8, w0);
    storeLE64(out.data() + at + 16, w1);
    storeLE64(out.data() + at + 24, w2);
    out.insert(out.end(), tables.begin(), tables.end());
    return headerSize;
}

} // namespace zorvik::lzfse
