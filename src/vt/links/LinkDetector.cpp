#include "vt/links/LinkDetector.h"

#include "vt/input/ByteWriter.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace zorvik::vt {
namespace {

struct Char {
    char32_t cp;
    std::uint32_t offset;  // byte offset in the line's text
};

// Characters that end a link: blanks, controls, quotes and angle brackets
// that usually wrap one, and the box-drawing borders full-screen programs
// draw around text.
bool isDelimiter(char32_t cp) {
    if (cp <= 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0xA0)) return true;
    switch (cp) {
    case '"': case '`': case '<': case '>':
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        break;
    }
    if (cp >= 0x2000 && cp <= 0x200B) return true;  // spaces of every width
    if (cp >= 0x2500 && cp <= 0x259F) return true;  // box drawing, block elements
    return false;
}

bool isAsciiAlnum(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
}

char32_t lower(char32_t cp) { return (cp >= 'A' && cp <= 'Z') ? cp - 'A' + 'a' : cp; }

struct Scheme {
    std::string_view name;  // including the separator
};

// Schemes recognised in plain text. Anything else (say "note:" or "C:") is
// too likely to be prose.
constexpr std::array kSchemes = {
    Scheme{"https://"}, Scheme{"http://"}, Scheme{"file://"}, Scheme{"ftp://"},  Scheme{"ftps://"},
    Scheme{"sftp://"},  Scheme{"ssh://"},  Scheme{"git://"},  Scheme{"ws://"},   Scheme{"wss://"},
    Scheme{"gemini://"}, Scheme{"gopher://"}, Scheme{"telnet://"}, Scheme{"irc://"}, Scheme{"ircs://"},
    Scheme{"mailto:"},  Scheme{"news:"},
};

// Length in characters of the scheme starting at i, or 0.
std::size_t schemeAt(const std::vector<Char>& chars, std::size_t i, std::size_t end) {
    for (const Scheme& s : kSchemes) {
        if (i + s.name.size() > end) continue;
        bool match = true;
        for (std::size_t k = 0; k < s.name.size() && match; ++k) {
            match = lower(chars[i + k].cp) == static_cast<char32_t>(s.name[k]);
        }
        if (match) return s.name.size();
    }
    return 0;
}

char32_t openerOf(char32_t closer) {
    switch (closer) {
    case ')': return '(';
    case ']': return '[';
    case '}': return '{';
    default: return 0;
    }
}

// Drops trailing characters that end the sentence around a link rather than
// the link: punctuation, quotes, and closing brackets opened outside it.
std::size_t trimEnd(const std::vector<Char>& chars, std::size_t begin, std::size_t end, bool isPath) {
    while (end > begin) {
        const char32_t last = chars[end - 1].cp;
        if (last == '.' && isPath) {
            // Keep "..", "/." and a lone ".": they are path components.
            const char32_t before = end - 1 > begin ? chars[end - 2].cp : 0;
            if (before == '.' || before == '/' || before == 0) break;
            --end;
            continue;
        }
        if (last == '.' || last == ',' || last == ':' || last == ';' || last == '!' || last == '?' ||
            last == '\'' || last == '*') {
            --end;
            continue;
        }
        if (const char32_t opener = openerOf(last)) {
            int depth = 0;
            for (std::size_t k = begin; k < end; ++k) {
                if (chars[k].cp == opener) ++depth;
                else if (chars[k].cp == last) --depth;
            }
            if (depth < 0) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

std::string slice(const std::string& text, const std::vector<Char>& chars, std::size_t begin, std::size_t end) {
    const std::size_t from = chars[begin].offset;
    const std::size_t to = end < chars.size() ? chars[end].offset : text.size();
    return text.substr(from, to - from);
}

bool isDigit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Splits a trailing ":line" or ":line:column" off a path; answers the end of the path part.
std::size_t splitLineSuffix(const std::vector<Char>& chars, std::size_t begin, std::size_t end, int& line, int& column) {
    auto readNumberBackwards = [&](std::size_t stop, std::size_t& numberBegin) -> bool {
        numberBegin = stop;
        while (numberBegin > begin && isDigit(chars[numberBegin - 1].cp)) --numberBegin;
        return numberBegin < stop && stop - numberBegin <= 9 && numberBegin > begin && chars[numberBegin - 1].cp == ':';
    };
    auto value = [&](std::size_t from, std::size_t to) {
        int v = 0;
        for (std::size_t k = from; k < to; ++k) v = v * 10 + static_cast<int>(chars[k].cp - '0');
        return v;
    };
    std::size_t lastBegin = 0;
    if (!readNumberBackwards(end, lastBegin)) return end;
    const std::size_t lastColon = lastBegin - 1;
    std::size_t firstBegin = 0;
    if (readNumberBackwards(lastColon, firstBegin) && firstBegin - 1 > begin) {
        line = value(firstBegin, lastColon);
        column = value(lastBegin, end);
        return firstBegin - 1;
    }
    if (lastColon == begin) return end;
    line = value(lastBegin, end);
    return lastColon;
}

bool looksLikePath(const std::vector<Char>& chars, std::size_t begin, std::size_t end) {
    const std::size_t n = end - begin;
    auto at = [&](std::size_t k) { return k < n ? chars[begin + k].cp : char32_t(0); };
    bool hasSlash = false;
    bool hasNameChar = false;
    for (std::size_t k = begin; k < end; ++k) {
        if (chars[k].cp == '/') hasSlash = true;
        else hasNameChar = true;
    }
    if (!hasSlash || !hasNameChar) return false;
    if (at(0) == '/') return true;
    if (at(0) == '~' && at(1) == '/') return true;
    if (at(0) == '.' && at(1) == '/') return true;
    if (at(0) == '.' && at(1) == '.' && at(2) == '/') return true;
    // Relative with a slash: something before the first slash.
    return at(0) != '/';
}

} // namespace

std::optional<DetectedLink> detectLinkAt(const LineText& line, int cell) {
    if (cell < 0 || cell >= line.cellCount()) return std::nullopt;
    const std::uint32_t cellOffset = line.cellOffsets[static_cast<std::size_t>(cell)];
    if (cellOffset >= line.text.size()) return std::nullopt;

    std::vector<Char> chars;
    chars.reserve(line.text.size());
    std::size_t target = SIZE_MAX;
    for (std::size_t pos = 0; pos < line.text.size();) {
        const auto offset = static_cast<std::uint32_t>(pos);
        const char32_t cp = ByteWriter::nextUtf8(line.text, pos);
        if (offset <= cellOffset && cellOffset < pos) target = chars.size();
        chars.push_back({cp, offset});
    }
    if (target == SIZE_MAX || isDelimiter(chars[target].cp)) return std::nullopt;

    std::size_t tokenBegin = target;
    while (tokenBegin > 0 && !isDelimiter(chars[tokenBegin - 1].cp)) --tokenBegin;
    std::size_t tokenEnd = target + 1;
    while (tokenEnd < chars.size() && !isDelimiter(chars[tokenEnd].cp)) ++tokenEnd;

    // A link covers whole cells: combining marks that start a token belong to
    // the cell before it, and those after the end to the link's last cell.
    auto isCellStart = [&](std::uint32_t offset) {
        return std::binary_search(line.cellOffsets.begin(), line.cellOffsets.end(), offset);
    };
    auto snapToCells = [&](std::size_t& from, std::size_t& to) {
        while (from < to && !isCellStart(chars[from].offset)) ++from;
        while (to < chars.size() && !isCellStart(chars[to].offset)) ++to;
    };

    DetectedLink link;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool found = false;
    bool tokenHasUrl = false;

    // URLs: a known scheme at the start of a word, up to the end of the token.
    for (std::size_t i = tokenBegin; i < tokenEnd && !found; ++i) {
        if (i > tokenBegin && (isAsciiAlnum(chars[i - 1].cp) || chars[i - 1].cp == '+' ||
                               chars[i - 1].cp == '-' || chars[i - 1].cp == '.')) {
            continue;
        }
        const std::size_t schemeLength = schemeAt(chars, i, tokenEnd);
        if (schemeLength == 0) continue;
        const std::size_t urlEnd = trimEnd(chars, i, tokenEnd, false);
        if (urlEnd <= i + schemeLength) continue;  // a scheme with nothing after it
        tokenHasUrl = true;
        std::size_t start = i;
        std::size_t stop = urlEnd;
        snapToCells(start, stop);
        if (target >= start && target < stop) {
            begin = start;
            end = stop;
            found = true;
            link.kind = DetectedLinkKind::Url;
        }
        i = stop > i ? stop - 1 : i;
    }
    if (tokenHasUrl && !found) return std::nullopt;

    if (!found) {
        // "xyz://…" with an unknown or empty scheme is no path either.
        for (std::size_t k = tokenBegin; k + 2 < tokenEnd; ++k) {
            if (chars[k].cp == ':' && chars[k + 1].cp == '/' && chars[k + 2].cp == '/') return std::nullopt;
        }
        begin = tokenBegin;
        while (begin < tokenEnd) {
            const char32_t c = chars[begin].cp;
            if (c == '(' || c == '[' || c == '{' || c == '\'' || c == ',' || c == ';') ++begin;
            else break;
        }
        end = trimEnd(chars, begin, tokenEnd, true);
        snapToCells(begin, end);
        if (begin >= end || target < begin || target >= end) return std::nullopt;
        int lineNumber = 0;
        int columnNumber = 0;
        const std::size_t pathEnd = splitLineSuffix(chars, begin, end, lineNumber, columnNumber);
        if (!looksLikePath(chars, begin, pathEnd)) return std::nullopt;
        link.kind = DetectedLinkKind::Path;
        link.path = slice(line.text, chars, begin, pathEnd);
        link.line = lineNumber;
        link.column = columnNumber;
        found = true;
    }

    link.text = slice(line.text, chars, begin, end);
    const std::uint32_t from = chars[begin].offset;
    const std::uint32_t to = end < chars.size() ? chars[end].offset : static_cast<std::uint32_t>(line.text.size());
    link.firstCell = -1;
    for (int c = 0; c < line.cellCount(); ++c) {
        const std::uint32_t off = line.cellOffsets[static_cast<std::size_t>(c)];
        if (off >= from && off < to) {
            if (link.firstCell < 0) link.firstCell = c;
            link.lastCell = c;
        }
    }
    if (link.firstCell < 0) return std::nullopt;
    return link;
}

} // namespace zorvik::vt
