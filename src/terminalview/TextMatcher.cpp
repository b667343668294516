#include "terminalview/TextMatcher.h"

#include <QChar>
#include <QList>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik {
namespace {

char32_t lowered(char32_t c) { return c < 0x80 ? (c - U'A' < 26u ? c + 32 : c) : QChar::toLower(c); }

unsigned char lowerByte(unsigned char b) { return unsigned(b - 'A') < 26u ? b + 32 : b; }

// True when no byte of `line` has its high bit set. Eight bytes at a time.
bool isAscii(std::string_view line) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, line.data() + i, 8);
        high |= x;
    }
    for (; i < line.size(); ++i)
        high |= static_cast<unsigned char>(line[i]);
    return (high & 0x8080808080808080ull) == 0;
}

} // namespace

TextMatcher::TextMatcher(const QString& query) {
    for (uint c : query.toUcs4())
        folded_.push_back(lowered(c));
    ascii_ = true;
    for (char32_t c : folded_) {
        if (c >= 0x80) {
            ascii_ = false;
            break;
        }
        asciiFolded_.push_back(static_cast<char>(c));
    }
    if (!ascii_) {
        asciiFolded_.clear();
        return;
    }
    const std::size_t m = asciiFolded_.size();
    shift_.fill(m);
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const auto c = static_cast<unsigned char>(asciiFolded_[i]);
        shift_[c] = m - 1 - i;
        if (unsigned(c - 'a') < 26u)
            shift_[c - 32] = m - 1 - i;
    }
}

// Sixteen positions at a time where the machine has vector registers: the
// query's first and last bytes (letters folded by setting bit 5, which
// turns only 'A'-'Z' into 'a'-'z') pick the candidates, each then compared
// in full. Horspool's search over the raw bytes for what remains, folding
// case as it compares: the byte under the pattern's last position picks
// the shift, in either case.
std::size_t TextMatcher::findAscii(std::string_view line, std::size_t from) const {
    const std::size_t m = asciiFolded_.size();
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* q = reinterpret_cast<const unsigned char*>(asciiFolded_.data());
#if defined(__SSE2__)
    auto fold = [](unsigned char c) { return _mm_set1_epi8(char(unsigned(c - 'a') < 26u ? 0x20 : 0)); };
    const __m128i firstFold = fold(q[0]), lastFold = fold(q[m - 1]);
    const __m128i first = _mm_set1_epi8(char(q[0])), last = _mm_set1_epi8(char(q[m - 1]));
    for (; from + m - 1 + 16 <= line.size(); from += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from + m - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstFold), first),
                                                                 _mm_cmpeq_epi8(_mm_or_si128(b, lastFold), last))));
        while (mask != 0) {
            const std::size_t at = from + std::size_t(__builtin_ctz(mask));
            std::size_t k = 1;
            while (k + 1 < m && lowerByte(p[at + k]) == q[k])
                ++k;
            if (k + 1 >= m)
                return at;
            mask &= mask - 1;
        }
    }
#endif
    for (std::size_t at = from; at + m <= line.size(); at += shift_[p[at + m - 1]]) {
        if (lowerByte(p[at + m - 1]) != q[m - 1])
            continue;
        std::size_t k = 0;
        while (k + 1 < m && lowerByte(p[at + k]) == q[k])
            ++k;
        if (k + 1 == m)
            return at;
    }
    return std::string_view::npos;
}

// The line as lower-cased characters with the byte offset of each (and one
// past the end). Bad bytes count as one character each.
void TextMatcher::decode(std::string_view line) const {
    wide_.clear();
    offsets_.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        const auto b = static_cast<unsigned char>(line[i]);
        char32_t c = b;
        std::size_t n = 1;
        auto fits = [&](std::size_t bytes) { return i + bytes <= line.size(); };
        if (b >= 0xF0 && fits(4)) {
            c = char32_t(b & 0x07) << 18 | char32_t(line[i + 1] & 0x3F) << 12 | char32_t(line[i + 2] & 0x3F) << 6 |
                char32_t(line[i + 3] & 0x3F);
            n = 4;
        } else if (b >= 0xE0 && fits(3)) {
            c = char32_t(b & 0x0F) << 12 | char32_t(line[i + 1] & 0x3F) << 6 | char32_t(line[i + 2] & 0x3F);
            n = 3;
        } else if (b >= 0xC0 && fits(2)) {
            c = char32_t(b & 0x1F) << 6 | char32_t(line[i + 1] & 0x3F);
            n = 2;
        }
        wide_.push_back(lowered(c));
        offsets_.push_back(std::uint32_t(i));
        i += n;
    }
    offsets_.push_back(std::uint32_t(line.size()));
}

bool TextMatcher::contains(std::string_view line) const {
    if (folded_.empty())
        return false;
    if (ascii_ && isAscii(line))
        return findAscii(line, 0) != std::string_view::npos;
    decode(line);
    return wide_.find(folded_) != std::u32string::npos;
}

void TextMatcher::forEachMatch(std::string_view line,
                               const std::function<bool(std::size_t, std::size_t)>& found) const {
    if (folded_.empty())
        return;
    if (ascii_ && isAscii(line)) {
        for (std::size_t at = findAscii(line, 0); at != std::string_view::npos;
             at = findAscii(line, at + asciiFolded_.size()))
            if (!found(at, asciiFolded_.size()))
                return;
        return;
    }
    decode(line);
    for (std::size_t at = wide_.find(folded_); at != std::u32string::npos; at = wide_.find(folded_, at + folded_.size())) {
        const std::size_t begin = offsets_[at], end = offsets_[at + folded_.size()];
        if (!found(begin, end - begin))
            return;
    }
}

} // namespace zorvik
