/*
 * Writes glyph pixels straight into rows of 32-bit pixels: solid fills, one colour blended through
 * a coverage mask, and premultiplied images laid over what is there. Mask blending picks its
 * widest path at run time, eight pixels a step with AVX2, and hands what is left of each row to a
 * four-pixel SSE2 step and then to a scalar loop. All paths share one rounded division by 255, so
 * for an opaque colour a pixel comes out the same whichever path reaches it. Strides count
 * elements from one row's start to the next: pixels for images, bytes for masks.
 */
#include "terminalview/GlyphBlit.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik {

namespace {

// Each channel of x times a / 255, rounded as Qt rounds it.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    // Spreads the four channels into 16-bit lanes of one 64-bit word, so a single multiplication
    // scales them all. With `a` at most 255 a product is at most 65025 and cannot spill into the
    // next lane.
    std::uint64_t t = ((std::uint64_t(x) | (std::uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    // Divides by 255 without a division: 200 * 128 = 25600, plus 100 (its high byte) plus 128 is
    // 25828, whose high byte is 100.
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    // The shift by 24 drops the two low lanes and brings the two high ones back between them.
    return std::uint32_t(t) | std::uint32_t(t >> 24);
}

// Premultiplied `src` over `dst`.
inline std::uint32_t over(std::uint32_t dst, std::uint32_t src) { return src + byteMul(dst, 255 - (src >> 24)); }

#if defined(__SSE2__)
// The same per 16-bit lane: x * a / 255 rounded as above.
inline __m128i byteMul16(__m128i x, __m128i a) {
    // The low 16 bits hold the whole product as long as both factors are at most 255.
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}
#endif

#if defined(__SSE2__)
// Blends four pixels of `mask` onto `dst` in the colour `colour16` (its
// channels in 16-bit lanes, twice).
inline void blendFour(QRgb* dst, const std::uint8_t* mask, __m128i colour16) {
    std::uint32_t four;
    // Copied rather than dereferenced, since a mask row need not be aligned to four bytes.
    __builtin_memcpy(&four, mask, 4);
    if (four == 0)
        return;
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    // Each pixel's coverage in its four channels' lanes.
    __m128i cov = _mm_cvtsi32_si128(int(four));
    // Doubling the bytes twice turns coverages a b c d into aaaabbbbccccdddd, one copy for each
    // channel.
    cov = _mm_unpacklo_epi8(cov, cov);
    cov = _mm_unpacklo_epi8(cov, cov);
    const __m128i covLo = _mm_unpacklo_epi8(cov, zero), covHi = _mm_unpackhi_epi8(cov, zero);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    // Colour 255 at coverage 64 over 100 gives 64 + 75 = 139. The two weights add up to 255, so a
    // sum never exceeds 255. The scalar loop weighs the destination by the scaled colour's alpha
    // instead, which equals the coverage when `color` is opaque.
    const __m128i lo =
        _mm_add_epi16(byteMul16(colour16, covLo), byteMul16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, covLo)));
    const __m128i hi =
        _mm_add_epi16(byteMul16(colour16, covHi), byteMul16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, covHi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}
#endif

// One row of a mask, four pixels at a time where it can.
inline void blendRow(QRgb* dst, const std::uint8_t* mask, int from, int width, QRgb color) {
    int x = from;
#if defined(__SSE2__)
    const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), _mm_setzero_si128());
    for (; x + 4 <= width; x += 4)
        blendFour(dst + x, mask + x, colour16);
#endif
    // Takes the last one to three pixels, so nothing beyond `width` is read or written.
    for (; x < width; ++x)
        if (mask[x] != 0)
            dst[x] = over(dst[x], byteMul(color, mask[x]));
}

#if defined(__x86_64__)
// byteMul16 in the wider lanes.
__attribute__((target("avx2"))) inline __m256i byteMul16Wide(__m256i x, __m256i a) {
    __m256i t = _mm256_mullo_epi16(x, a);
    t = _mm256_add_epi16(t, _mm256_srli_epi16(t, 8));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(0x80)), 8);
}

// The same eight pixels at a time, on processors that have the wider lanes.
__attribute__((target("avx2"))) void blendCoverageWide(QRgb* dst, std::ptrdiff_t dstStride, const std::uint8_t* mask,
                                                       std::ptrdiff_t maskStride, int width, int height, QRgb color) {
    // Holds the colour four times over, matching the four pixels in each half of a step.
    const __m256i colour16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(color)));
    const __m256i full = _mm256_set1_epi16(255);
    for (int y = 0; y < height; ++y, dst += dstStride, mask += maskStride) {
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            std::uint64_t eight;
            __builtin_memcpy(&eight, mask + x, 8);
            // Blank stretches of a mask leave the destination untouched, without even loading it.
            if (eight == 0)
                continue;
            // Each pixel's coverage in its four channels' lanes, pixels 0-3 and 4-7.
            __m128i cov = _mm_cvtsi64_si128(std::int64_t(eight));
            cov = _mm_unpacklo_epi8(cov, cov);
            const __m256i covA = _mm256_cvtepu8_epi16(_mm_unpacklo_epi16(cov, cov));
            const __m256i covB = _mm256_cvtepu8_epi16(_mm_unpackhi_epi16(cov, cov));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + x));
            const __m256i dA = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(d));
            const __m256i dB = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(d, 1));
            const __m256i a =
                _mm256_add_epi16(byteMul16Wide(colour16, covA), byteMul16Wide(dA, _mm256_sub_epi16(full, covA)));
            const __m256i b =
                _mm256_add_epi16(byteMul16Wide(colour16, covB), byteMul16Wide(dB, _mm256_sub_epi16(full, covB)));
            // Packing works within 128-bit halves: put the pixels back in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), packed);
        }
        // At most seven pixels remain: a width of 15 goes as 8 + 4 + 3.
        blendRow(dst, mask, x, width, color);
    }
}
#endif

} // namespace

// Overwrites, alpha included, with no blending.
void fillPixels(QRgb* dst, int count, QRgb color) { std::fill(dst, dst + count, color); }

void blendCoverage(QRgb* dst, std::ptrdiff_t dstStride, const std::uint8_t* mask, std::ptrdiff_t maskStride, int width,
                   int height, QRgb color) {
#if defined(__x86_64__)
    // Asked once, on the first call. The wide function is compiled for AVX2 whatever the rest of
    // the build targets, so it must not run unless this holds.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        blendCoverageWide(dst, dstStride, mask, maskStride, width, height, color);
        return;
    }
#endif
    for (int y = 0; y < height; ++y, dst += dstStride, mask += maskStride)
        blendRow(dst, mask, 0, width, color);
}

// Source channels must not exceed their pixel's alpha. Then source plus scaled destination stays
// within 255; beyond that the vector path would clamp while the scalar sum would carry into the
// neighbouring channel.
void blendPremultiplied(QRgb* dst, std::ptrdiff_t dstStride, const QRgb* src, std::ptrdiff_t srcStride, int width,
                        int height) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    // Each pixel's alpha in its four channels' lanes.
    auto alphas = [](__m128i x) {
        // Alpha is the highest of a pixel's four lanes, hence index 3 in both the low and the high
        // half.
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    };
#endif
    for (int y = 0; y < height; ++y, dst += dstStride, src += srcStride) {
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            // Compares whole pixels, not just alpha, and skips only when all four are zero, as the
            // scalar loop does for one.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF)
                continue;
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
            const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
            const __m128i lo = _mm_add_epi16(sLo, byteMul16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alphas(sLo))));
            const __m128i hi = _mm_add_epi16(sHi, byteMul16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, alphas(sHi))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; x < width; ++x)
            if (src[x] != 0)
                dst[x] = over(dst[x], src[x]);
    }
}

} // namespace zorvik
