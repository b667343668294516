#pragma once

// Constants of the block stream: magics, header layouts, symbol alphabets
// and the base/extra-bit tables that map L, M and D values to symbols.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvik::lzfse::BlockFormat {

// Little-endian magics: "bvx$", "bvx-", "bvx1", "bvx2", "bvxn".
inline constexpr uint32_t kEndOfStreamMagic = 0x24787662;
inline constexpr uint32_t kRawMagic = 0x2d787662;
inline constexpr uint32_t kV1Magic = 0x31787662;
inline constexpr uint32_t kV2Magic = 0x32787662;
inline constexpr uint32_t kLzvnMagic = 0x6e787662;

inline constexpr size_t kRawHeaderSize = 8;      // magic, n_raw_bytes
inline constexpr size_t kLzvnHeaderSize = 12;    // magic, n_raw_bytes, n_payload_bytes
inline constexpr size_t kV1HeaderSize = 772;     // fixed struct, two bytes of tail padding
inline constexpr size_t kV2FixedHeaderSize = 32; // magic, n_raw_bytes, three packed words

inline constexpr int kLiteralSymbols = 256;
inline constexpr int kLSymbols = 20;
inline constexpr int kMSymbols = 20;
inline constexpr int kDSymbols = 64;
inline constexpr int kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

inline constexpr int kLiteralStates = 1024;
inline constexpr int kLStates = 64;
inline constexpr int kMStates = 64;
inline constexpr int kDStates = 256;

inline constexpr uint32_t kMaxLValue = 315;
inline constexpr uint32_t kMaxMValue = 2359;
inline constexpr uint32_t kMaxDValue = 262139;

// What the reference decoder is sized for; our encoder stays below both.
inline constexpr uint32_t kLiteralsPerBlock = 40000;
inline constexpr uint32_t kMatchesPerBlock = 10000;

inline constexpr std::array<uint8_t, kLSymbols> kLExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<int32_t, kLSymbols> kLBaseValue = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};

inline constexpr std::array<uint8_t, kMSymbols> kMExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr std::array<int32_t, kMSymbols> kMBaseValue = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

// Distance symbols come in groups of four sharing an extra-bit count that
// grows by one per group; each base is the previous base plus its span.
inline constexpr std::array<uint8_t, kDSymbols> kDExtraBits = [] {
    std::array<uint8_t, kDSymbols> bits{};
    for (int s = 0; s < kDSymbols; ++s)
        bits[s] = static_cast<uint8_t>(s / 4);
    return bits;
}();
inline constexpr std::array<int32_t, kDSymbols> kDBaseValue = [] {
    std::array<int32_t, kDSymbols> base{};
    int32_t next = 0;
    for (int s = 0; s < kDSymbols; ++s) {
        base[s] = next;
        next += int32_t{1} << kDExtraBits[s];
    }
    return base;
}();

static_assert(kDExtraBits[3] == 0 && kDExtraBits[4] == 1 && kDExtraBits[63] == 15);
static_assert(kDBaseValue[4] == 4 && kDBaseValue[8] == 12 && kDBaseValue[63] == 229372);
static_assert(kDBaseValue[63] + (1 << 15) - 1 == static_cast<int32_t>(kMaxDValue));
static_assert(kLBaseValue[19] + (1 << 8) - 1 == static_cast<int32_t>(kMaxLValue));
static_assert(kMBaseValue[19] + (1 << 11) - 1 == static_cast<int32_t>(kMaxMValue));

// The L, M, D and literal frequency tables, stored back to back in that order.
struct FrequencyTables {
    std::array<uint16_t, kLSymbols> l{};
    std::array<uint16_t, kMSymbols> m{};
    std::array<uint16_t, kDSymbols> d{};
    std::array<uint16_t, kLiteralSymbols> literal{};
};

// Everything a compressed LZFSE block header says, in v1 terms (the v2
// header packs the same fields more tightly).
struct LzfseBlockHeader {
    uint32_t rawBytes = 0;
    uint32_t literalCount = 0;
    uint32_t matchCount = 0;
    uint32_t literalPayloadBytes = 0;
    uint32_t lmdPayloadBytes = 0;
    int32_t literalBits = 0; // in [-7, 0]: unused bits at the top of the last byte
    std::array<uint16_t, 4> literalStates{};
    int32_t lmdBits = 0;
    uint16_t lState = 0;
    uint16_t mState = 0;
    uint16_t dState = 0;
    FrequencyTables freq;
};

inline uint32_t loadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t loadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint64_t loadLE64(const uint8_t* p) {
    return uint64_t{loadLE32(p)} | uint64_t{loadLE32(p + 4)} << 32;
}
inline void storeLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void storeLE64(uint8_t* p, uint64_t v) {
    storeLE32(p, static_cast<uint32_t>(v));
    storeLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace zorvik::lzfse::BlockFormat
