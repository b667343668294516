#include "terminalview/GlyphBlit.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik {

namespace {

// Each channel of x times a / 255, rounded as Qt rounds it.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint64_t t = ((std::uint64_t(x) | (std::uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return std::uint32_t(t) | std::uint32_t(t >> 24);
}

// Premultiplied `src` over `dst`.
inline std::uint32_t over(std::uint32_t dst, std::uint32_t src) { return src + byteMul(dst, 255 - (src >> 24)); }

#if defined(__SSE2__)
// The same per 16-bit lane: x * a / 255 rounded as above.
inline __m128i byteMul16(__m128i x, __m128i a) {
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}
#endif

} // namespace

void fillPixels(QRgb* dst, int count, QRgb color) { std::fill(dst, dst + count, color); }

void blendCoverage(QRgb* dst, std::ptrdiff_t dstStride, const std::uint8_t* mask, std::ptrdiff_t maskStride, int width,
                   int height, QRgb color) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
    const __m128i full = _mm_set1_epi16(255);
#endif
    for (int y = 0; y < height; ++y, dst += dstStride, mask += maskStride) {
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4) {
            std::uint32_t four;
            __builtin_memcpy(&four, mask + x, 4);
            if (four == 0)
                continue;
            // Each pixel's coverage in its four channels' lanes.
            __m128i cov = _mm_cvtsi32_si128(int(four));
            cov = _mm_unpacklo_epi8(cov, cov);
            cov = _mm_unpacklo_epi8(cov, cov);
            const __m128i covLo = _mm_unpacklo_epi8(cov, zero), covHi = _mm_unpackhi_epi8(cov, zero);
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
            const __m128i lo = _mm_add_epi16(byteMul16(colour16, covLo),
                                             byteMul16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, covLo)));
            const __m128i hi = _mm_add_epi16(byteMul16(colour16, covHi),
                                             byteMul16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, covHi)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; x < width; ++x)
            if (mask[x] != 0)
                dst[x] = over(dst[x], byteMul(color, mask[x]));
    }
}

void blendPremultiplied(QRgb* dst, std::ptrdiff_t dstStride, const QRgb* src, std::ptrdiff_t srcStride, int width,
                        int height) {
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride)
        for (int x = 0; x < width; ++x)
            if (src[x] != 0)
                dst[x] = over(dst[x], src[x]);
}

} // namespace zorvik
