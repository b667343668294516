#include "text/Text.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace zorvik::text {

namespace {

// Decodes the sequence at `pos`. Returns the code point and sets `len` to the
// bytes it used; for a malformed sequence returns U+FFFD and sets `len` to
// the length of its maximal subpart (at least 1).
char32_t decodeSequence(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        len = 1;
        return kReplacement;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) {
            len = i - pos;
            return kReplacement;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (b < l || b > h) {
            len = i - pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    len = i - pos;
    return cp;
}

// Whether the sequence at `pos` of length `len` that decoded as U+FFFD was
// malformed, rather than a U+FFFD written out.
bool wasMalformed(std::string_view s, std::size_t pos, std::size_t len) {
    return !(len == 3 && s.compare(pos, 3, kReplacementUtf8) == 0);
}

// Calls `atStart(offset)` with the byte offset of every grapheme cluster's
// first code point, in order, until it returns false.
template <class AtStart>
void forEachClusterStart(std::string_view s, AtStart atStart) {
    std::size_t pos = 0;
    utf8proc_int32_t state = 0;
    char32_t prev = 0;
    bool first = true;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t cp = decodeAt(s, pos);
        // Two printable ASCII characters always have a boundary between
        // them: most text never asks the segmentation rules.
        const bool plain = prev >= 0x20 && prev < 0x7F && cp >= 0x20 && cp < 0x7F;
        if (plain) state = 0;
        if (first || plain ||
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(cp),
                                             &state)) {
            if (!atStart(start)) return;
        }
        first = false;
        prev = cp;
    }
}

// Where the leading characters for which `skip` holds end, and where the
// last character for which it does not hold ends (`begin` when none).
template <class Skip>
std::string_view trimWith(std::string_view s, Skip skip, bool front) {
    std::size_t begin = 0;
    if (front) {
        while (begin < s.size()) {
            std::size_t next = begin;
            if (!skip(decodeAt(s, next))) break;
            begin = next;
        }
    }
    // UTF-8 is awkward to decode backwards, so walk forward once more.
    std::size_t end = begin, pos = begin;
    while (pos < s.size())
        if (!skip(decodeAt(s, pos))) end = pos;
    return s.substr(begin, end - begin);
}

// Whether all eight bytes at `p` are printable ASCII (U+0020-U+007E).
bool printableAscii(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const std::uint64_t below20 = (v - ones * 0x20) & ~v & high;
    const std::uint64_t x = v ^ (ones * 0x7F);
    const std::uint64_t del = (x - ones) & ~x & high;
    return ((v & high) | below20 | del) == 0;
}

bool removed(char32_t c, ControlSet set) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (set) {
    case ControlSet::controls:
        return false;
    case ControlSet::controlsAndBidi:
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    case ControlSet::allFormat:
        return c >= 0x80 && utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CF;
    }
    return false;
}

char32_t simpleFold(char32_t c) {
    if (c < 0x80) return static_cast<char32_t>(asciiLower(static_cast<char>(c)));
    const auto upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(c));
    return static_cast<char32_t>(utf8proc_tolower(upper));
}

bool equalsIgnoringCaseAt(std::string_view hay, std::size_t at, std::string_view needle) {
    for (std::size_t i = 0; i < needle.size(); ++i)
        if (asciiLower(hay[at + i]) != asciiLower(needle[i])) return false;
    return true;
}

} // namespace

// ---- UTF-8

char32_t decodeAt(std::string_view s, std::size_t& pos) {
    std::size_t len = 1;
    const char32_t cp = decodeSequence(s, pos, len);
    pos += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool isValidUtf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t len = 1;
        if (decodeSequence(s, pos, len) == kReplacement && wasMalformed(s, pos, len)) return false;
        pos += len;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0, runStart = 0;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t len = 1;
        const char32_t cp = decodeSequence(bytes, pos, len);
        if (cp == kReplacement && wasMalformed(bytes, pos, len)) {
            out.append(bytes.substr(runStart, pos - runStart));
            out.append(kReplacementUtf8);
            pos += len;
            runStart = pos;
        } else {
            pos += len;
        }
    }
    out.append(bytes.substr(runStart));
    return out;
}

// ---- Blanks and white space

bool isBlankCharacter(char32_t c) {
    switch (c) {
    case 0x09: case 0x20: case 0xA0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isWhitespace(char32_t c) {
    switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return isBlankCharacter(c);
    }
}

std::string_view trimBlanks(std::string_view s) {
    return trimWith(s, [](char32_t c) { return isBlankCharacter(c); }, true);
}

bool isBlank(std::string_view s) { return trimBlanks(s).empty(); }

std::string_view trimWhitespace(std::string_view s) {
    return trimWith(s, [](char32_t c) { return isWhitespace(c); }, true);
}

std::string_view trimTrailingWhitespace(std::string_view s) {
    return trimWith(s, [](char32_t c) { return isWhitespace(c); }, false);
}

std::string collapse(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    bool pendingBlank = false;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t cp = decodeAt(s, pos);
        if (isWhitespace(cp)) {
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out.push_back(' ');
        pendingBlank = false;
        if (cp == kReplacement && wasMalformed(s, start, pos - start))
            out.append(kReplacementUtf8);
        else
            out.append(s.substr(start, pos - start));
    }
    return out;
}

std::vector<std::string_view> split(std::string_view s, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t found = s.find(separator, start);
        const std::size_t end = found == std::string_view::npos ? s.size() : found;
        if (keepEmpty || end > start) pieces.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string> blankWords(std::string_view s) {
    const auto pieces = split(s, ' ');
    return {pieces.begin(), pieces.end()};
}

std::string join(const std::vector<std::string>& words, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out.append(sep);
        out.append(words[i]);
    }
    return out;
}

// ---- Case

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string lowercased(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            out.push_back(asciiLower(static_cast<char>(b)));
            ++pos;
            continue;
        }
        const char32_t cp = decodeAt(s, pos);
        appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    return out;
}

std::string capitalizedFirst(std::string_view s) {
    if (s.empty()) return {};
    std::size_t pos = 0;
    const char32_t cp = decodeAt(s, pos);
    std::string out;
    appendUtf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))));
    out.append(sanitizeUtf8(s.substr(pos)));
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (simpleFold(decodeAt(a, i)) != simpleFold(decodeAt(b, j))) return false;
    return i == a.size() && j == b.size();
}

std::size_t findIgnoringCase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (equalsIgnoringCaseAt(hay, i, needle)) return i;
    return std::string_view::npos;
}

std::size_t rfindIgnoringCase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = hay.size() - needle.size() + 1; i-- > 0;)
        if (equalsIgnoringCaseAt(hay, i, needle)) return i;
    return std::string_view::npos;
}

bool isLetterOrDigit(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

bool isUppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LT;
}

// ---- Grapheme clusters

std::size_t clusterCount(std::string_view s, std::size_t stopAfter) {
    // Printable ASCII alone: one cluster per byte, checked eight at a time
    // (a screen's worth of runs is megabytes of such text).
    std::size_t pos = 0;
    while (pos + 8 <= s.size() && printableAscii(s.data() + pos))
        pos += 8;
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) >= 0x20 && static_cast<unsigned char>(s[pos]) < 0x7F)
        ++pos;
    if (pos == s.size())
        return s.size() > stopAfter ? stopAfter + 1 : s.size();
    std::size_t count = 0;
    forEachClusterStart(s, [&](std::size_t) { return ++count <= stopAfter; });
    return count;
}

std::string_view clusterPrefix(std::string_view s, std::size_t n) {
    std::size_t count = 0, end = s.size();
    forEachClusterStart(s, [&](std::size_t start) {
        if (count == n) {
            end = start;
            return false;
        }
        ++count;
        return true;
    });
    return s.substr(0, end);
}

// ---- Controls

void appendWithoutControls(std::string& out, std::string_view s, ControlSet set) {
    std::size_t pos = 0, runStart = 0;
    while (pos < s.size()) {
        // Eight printable ASCII bytes at a time: most text is nothing else.
        while (pos + 8 <= s.size() && printableAscii(s.data() + pos))
            pos += 8;
        if (pos >= s.size())
            break;
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b >= 0x20 && b < 0x7F) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = decodeAt(s, pos);
        const bool malformed = cp == kReplacement && wasMalformed(s, start, pos - start);
        if (malformed || removed(cp, set)) {
            out.append(s.substr(runStart, start - runStart));
            if (malformed) out.append(kReplacementUtf8);
            runStart = pos;
        }
    }
    out.append(s.substr(runStart));
}

std::string withoutControls(std::string_view s, ControlSet set) {
    std::string out;
    out.reserve(s.size());
    appendWithoutControls(out, s, set);
    return out;
}

bool hasControlCharacters(std::string_view s) {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

} // namespace zorvik::text
