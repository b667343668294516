#include "models/TextTrim.h"

#include <utf8proc.h>

namespace zorvik::text {

namespace {

bool isSpaceScalar(utf8proc_int32_t c) {
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Length of the UTF-8 scalar that ends at `end` (exclusive), or 0.
size_t lastScalarLength(std::string_view s, size_t end) {
    size_t start = end;
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80)
            return end - start;
        if (end - start >= 4)
            break;
    }
    return 0;
}

} // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view s) {
    for (;;) {
        if (s.empty())
            return s;
        utf8proc_int32_t c = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                  static_cast<utf8proc_ssize_t>(s.size()), &c);
        if (n <= 0 || !isSpaceScalar(c))
            break;
        s.remove_prefix(static_cast<size_t>(n));
    }
    return trimTrailingWhitespace(s);
}

std::string_view trimTrailingWhitespace(std::string_view s) {
    while (!s.empty()) {
        size_t len = lastScalarLength(s, s.size());
        if (len == 0)
            break;
        utf8proc_int32_t c = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + s.size() - len),
                                  static_cast<utf8proc_ssize_t>(len), &c);
        if (n != static_cast<utf8proc_ssize_t>(len) || !isSpaceScalar(c))
            break;
        s.remove_suffix(len);
    }
    return s;
}

ClusterPrefix firstClusters(std::string_view s, std::size_t count) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    size_t pos = 0, clusters = 0;
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t state = 0;
    while (pos < s.size()) {
        utf8proc_int32_t c = 0;
        auto n = utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(s.size() - pos), &c);
        if (n <= 0) {
            c = 0xFFFD; // a stray byte counts as one character of its own
            n = 1;
        }
        bool breaks = previous < 0 || utf8proc_grapheme_break_stateful(previous, c, &state);
        if (breaks) {
            if (clusters == count)
                return {s.substr(0, pos), true};
            ++clusters;
        }
        previous = c;
        pos += static_cast<size_t>(n);
    }
    return {s, false};
}

bool hasControlCharacters(std::string_view s) {
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

namespace {

bool removed(utf8proc_int32_t c, ControlSet set) {
    if (utf8proc_category(c) == UTF8PROC_CATEGORY_CC)
        return true;
    if (set == ControlSet::allFormat)
        return utf8proc_category(c) == UTF8PROC_CATEGORY_CF;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string withoutControls(std::string_view s, ControlSet set) {
    std::string out;
    out.reserve(s.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t pos = 0;
    while (pos < s.size()) {
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(s.size() - pos), &c);
        if (n <= 0) {
            out += "\xEF\xBF\xBD"; // a stray byte shows as a replacement character
            ++pos;
            continue;
        }
        if (!removed(c, set))
            out.append(s.substr(pos, static_cast<std::size_t>(n)));
        pos += static_cast<std::size_t>(n);
    }
    return out;
}

std::string sessionTitleText(std::string_view s) {
    // Cut first: a huge text is walked only as far as the cap.
    std::string_view head = firstClusters(s, maxSessionTitleClusters).prefix;
    if (head.size() > maxSessionTitleBytes) {
        std::size_t end = maxSessionTitleBytes;
        while (end > 0 && (static_cast<unsigned char>(head[end]) & 0xC0) == 0x80)
            --end; // not inside a character
        head = head.substr(0, end);
    }
    return std::string(trimWhitespaceAndNewlines(withoutControls(head, ControlSet::controlsAndBidi)));
}

} // namespace zorvik::text
