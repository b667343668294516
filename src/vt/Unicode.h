#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::vt::Unicode {

// Width and segmentation class in one lookup: bits 0-1 width + 1, bits 2-7
// the grapheme boundary class.
uint8_t lookupProperties(char32_t cp);
// Planes 0 and 1 (everything but rare scripts, emoji included), filled lazily;
// terminals on several threads may fill it at once, hence relaxed atomics.
extern std::atomic<uint8_t> gPropertyCache[0x20000];
inline uint8_t properties(char32_t cp) {
    if (cp < 0x20000) {
        uint8_t e = gPropertyCache[cp].load(std::memory_order_relaxed);
        return e ? e : lookupProperties(cp);
    }
    return lookupProperties(cp);
}
constexpr int widthOf(uint8_t props) { return (props & 3) - 1; }
constexpr int boundaryClassOf(uint8_t props) { return props >> 2; }
constexpr int kBoundaryOther = 1;
// A pictograph (most emoji): it breaks from ordinary scalars on either side;
// only a joiner or an extending mark after it continues its cluster.
constexpr int kBoundaryPictographic = 19;
// Classes after which, with no sequence pending, a boundary always follows
// any of the classes accepted by breaksBefore(): ordinary scalars, Hangul
// (L joins a following syllable, so it is not among them) and pictographs
// (what may continue their cluster, a joiner or an extending mark, is not
// accepted by breaksBefore()).
constexpr bool breaksAfter(int cls) {
    return cls == kBoundaryOther || (cls >= 7 && cls <= 10) || cls == kBoundaryPictographic;  // V T LV LVT
}
constexpr bool breaksBefore(int cls) {
    return cls == kBoundaryOther || cls == 9 || cls == 10 || cls == kBoundaryPictographic;  // LV LVT
}

// Cells a scalar takes: 0 (combining, format), 1 or 2 (East Asian wide, emoji).
int width(char32_t cp);
// Whether a grapheme cluster boundary lies between `prev` and `cp`; `state`
// carries the segmentation state across calls (0 to start afresh).
bool graphemeBreak(char32_t prev, char32_t cp, int32_t& state);
// Whether a grapheme cluster asks to be drawn as one colour emoji: it holds
// the emoji presentation selector (VS16), a skin-tone modifier, a keycap, a
// flag's regional indicators, or a zero-width joiner after a pictograph, or
// it is a pictograph that is wide on its own (emoji presentation by
// default). The text presentation selector (VS15) says no.
bool prefersEmojiPresentation(std::u32string_view cluster);
// Encodes one scalar into out[0..3] and answers how many bytes it took;
// surrogates and values past U+10FFFF become U+FFFD.
inline int encodeUtf8(char32_t cp, char* out) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}
// The same, appended to `out`.
void appendUtf8(std::string& out, char32_t cp);
// Decodes UTF-8 into scalars (malformed bytes become U+FFFD).
std::u32string decodeUtf8(const std::string& s);

}  // namespace zorvik::vt::Unicode
