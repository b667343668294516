#pragma once

// Wide copies for the decoders. They may write up to kCopySlack bytes past
// the requested end, so every output and literal buffer keeps that much
// spare room; the bytes written there are overwritten or cut off later.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorvik::lzfse {

inline constexpr size_t kCopySlack = 32;

// Copy in `Step`-byte steps, for a source and destination that do not
// overlap within `Step` bytes (16, or 8 for sources at least 8 bytes back).
template <size_t Step>
inline void wildCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    uint8_t* const end = dst + n;
    do {
        std::memcpy(dst, src, Step);
        dst += Step;
        src += Step;
    } while (dst < end);
}

// Copies a match of `length` bytes from `distance` bytes back. Distances
// under 8 repeat a short pattern: once a whole multiple of the period of
// at least 8 bytes lies behind the cursor, 8-byte steps reproduce it.
inline void copyMatch(uint8_t* dst, size_t distance, size_t length) {
    if (length == 0)
        return;
    if (distance >= 16) {
        wildCopy<16>(dst, dst - distance, length);
        return;
    }
    if (distance >= 8) {
        wildCopy<8>(dst, dst - distance, length);
        return;
    }
    const uint8_t* const src = dst - distance;
    const size_t step = distance * ((8 + distance - 1) / distance);
    const size_t lead = std::min(step - distance, length);
    for (size_t i = 0; i < lead; ++i)
        dst[i] = src[i];
    if (lead < length)
        wildCopy<8>(dst + lead, dst + lead - step, length - lead);
}

} // namespace zorvik::lzfse
