#include "vt/Unicode.h"

#include <utf8proc.h>

#include <array>

namespace zorvik::vt::Unicode {

std::atomic<uint8_t> gPropertyCache[0x20000];

namespace {

uint8_t lookup(char32_t cp) {
    const auto* p = utf8proc_get_property(utf8proc_int32_t(cp));
    int w = utf8proc_charwidth(utf8proc_int32_t(cp));
    if (w < 0) w = 0;
    if (w > 2) w = 2;
    // Regional indicators pair into flags, drawn wide.
    if (cp >= 0x1F1E6 && cp <= 0x1F1FF) w = 2;
    return uint8_t((w + 1) | (p->boundclass << 2));
}

uint8_t entry(char32_t cp) { return properties(cp); }

}  // namespace

uint8_t lookupProperties(char32_t cp) {
    uint8_t e = lookup(cp);
    if (cp < 0x20000) gPropertyCache[cp].store(e, std::memory_order_relaxed);
    return e;
}

int width(char32_t cp) {
    if (cp < 0x7F) return cp >= 0x20 ? 1 : 0;
    return (entry(cp) & 3) - 1;
}

bool prefersEmojiPresentation(std::u32string_view cluster) {
    if (cluster.empty()) return false;
    const auto pictograph = [](char32_t cp) {
        return utf8proc_get_property(utf8proc_int32_t(cp))->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
    };
    bool joined = false;
    for (char32_t cp : cluster) {
        if (cp == 0xFE0E) return false;
        if (cp == 0xFE0F || cp == 0x20E3) return true;
        if (cp >= 0x1F3FB && cp <= 0x1F3FF) return true;  // skin tones
        if (cp >= 0x1F1E6 && cp <= 0x1F1FF) return true;  // regional indicators
        if (cp == 0x200D) joined = true;
    }
    const char32_t first = cluster.front();
    return pictograph(first) && (joined || width(first) == 2);
}

bool graphemeBreak(char32_t prev, char32_t cp, int32_t& state) {
    if (prev < 0x7F && cp < 0x7F && prev >= 0x20 && cp >= 0x20) {
        state = 0;
        return true;
    }
    // Scalars that stand alone with no carried state always break (CJK
    // runs, syllables, pictographs between them).
    if (state == 0 && breaksAfter(entry(prev) >> 2) && breaksBefore(entry(cp) >> 2)) return true;
    // The rule is a pure function of (prev, cp, state): emoji sequences repeat,
    // so remember recent answers instead of asking utf8proc each time.
    struct Entry {
        uint64_t key = ~0ull;
        int32_t state = 0;
        bool brk = false;
    };
    // Sets of two, the newest answer first: pairs that meet in one place (a
    // family emoji's join and a Hangul syllable's, say) would otherwise evict
    // each other on every line.
    static thread_local Entry cacheTable[1024];
    uint64_t key = uint64_t(prev) | uint64_t(cp) << 21 | uint64_t(uint32_t(state) & 0x3FFFFF) << 42;
    size_t slot = (key * 0x9E3779B97F4A7C15ull) >> 55 << 1;
    for (size_t way : {slot, slot + 1}) {
        if (cacheTable[way].key == key) {
            state = cacheTable[way].state;
            return cacheTable[way].brk;
        }
    }
    Entry& e = cacheTable[slot];
    int32_t before = state;
    bool brk = utf8proc_grapheme_break_stateful(utf8proc_int32_t(prev), utf8proc_int32_t(cp), &state);
    // The state only matters around regional indicators and emoji joins; after
    // a break before an ordinary scalar, a Hangul syllable or a vowel or
    // trailing jamo (each leaves its own class as the state), starting afresh
    // is equivalent and keeps the next pair on the fast paths, here and in
    // the terminal.
    if (brk && breaksAfter(entry(cp) >> 2)) state = 0;
    if ((uint32_t(before) & ~0x3FFFFFu) == 0) {
        cacheTable[slot + 1] = e;
        e = Entry{key, state, brk};
    }
    return brk;
}

void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, size_t(encodeUtf8(cp, bytes)));
}

std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = utf8proc_ssize_t(s.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            out.push_back(0xFFFD);
            n = 1;
        } else {
            out.push_back(char32_t(cp));
        }
        p += n;
        left -= n;
    }
    return out;
}

}  // namespace zorvik::vt::Unicode
