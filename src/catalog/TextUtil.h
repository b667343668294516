#pragma once

#include <string>
#include <string_view>

namespace zorvik::text {

// Trims spaces and tabs only: line breaks are content in the texts the
// agents report, so they are kept.
inline std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Empty after trimming spaces and tabs.
inline bool isBlank(std::string_view s) { return trimSpacesAndTabs(s).empty(); }

// ASCII-only lower-casing: keeps byte offsets stable, and every name it
// is compared with (families, executables) is ASCII.
inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xbf;
        if (b >= 0xc2 && b <= 0xdf)
            len = 2;
        else if (b >= 0xe0 && b <= 0xef) {
            len = 3;
            if (b == 0xe0)
                lo = 0xa0;
            else if (b == 0xed)
                hi = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            len = 4;
            if (b == 0xf0)
                lo = 0x90;
            else if (b == 0xf4)
                hi = 0x8f;
        } else
            return false;
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xbf;
            if (c < min || c > max)
                return false;
        }
        i += len;
    }
    return true;
}

} // namespace zorvik::text
