#pragma once

// Scanning output text for the printing fast paths. The parser's ground
// state and lines written without the parser agree through these on what a
// run of printable ASCII is and what a well-formed character is.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik::vt::Utf8Scan {

// The end of the run of printable ASCII (0x20..0x7E) that starts at `p`.
inline const uint8_t* printableEnd(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: as signed bytes, printable ones are above
    // 0x1F and below 0x7F (non-ASCII ones are negative).
    const __m128i low = _mm_set1_epi8(0x1F), high = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned printable =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high))));
        if (printable != 0xFFFFu) return p + __builtin_ctz(~printable);
        p += 16;
    }
#endif
    // Eight bytes at a time while none is a control or non-ASCII.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (((w | (w + kOnes)) & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh)) break;
        p += 8;
    }
    while (p < end && uint8_t(*p - 0x20u) < 0x5Fu) ++p;
    return p;
}

// The scalar of the well-formed 2-4 byte sequence at `p` and its length,
// or 0 (a stray or cut byte, an overlong form, a surrogate, past U+10FFFF).
inline int decodeSequence(const uint8_t* p, const uint8_t* end, char32_t& cp) {
    const uint8_t b = *p;
    const auto cont = [p](int i) { return (p[i] & 0xC0) == 0x80; };
    if (b < 0xC2) return 0;
    if (b <= 0xDF) {
        if (end - p < 2 || !cont(1)) return 0;
        cp = char32_t((b & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (b <= 0xEF) {
        if (end - p < 3 || !cont(1) || !cont(2)) return 0;
        cp = char32_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
    }
    if (b <= 0xF4) {
        if (end - p < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        cp = char32_t((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
        return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

}  // namespace zorvik::vt::Utf8Scan
