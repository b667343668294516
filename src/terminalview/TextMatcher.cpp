#include "terminalview/TextMatcher.h"

#include <QChar>
#include <QList>

namespace zorvik {
namespace {

char32_t lower(char32_t c) { return c < 0x80 ? (c - U'A' < 26u ? c + 32 : c) : QChar::toLower(c); }

} // namespace

TextMatcher::TextMatcher(const QString& query) {
    for (uint c : query.toUcs4())
        folded_.push_back(lower(c));
    ascii_ = true;
    for (char32_t c : folded_) {
        if (c >= 0x80) {
            ascii_ = false;
            break;
        }
        asciiFolded_.push_back(static_cast<char>(c));
    }
    if (!ascii_)
        asciiFolded_.clear();
}

bool TextMatcher::lowerAscii(std::string_view line) const {
    if (!ascii_)
        return false;
    scratch_.resize(line.size());
    unsigned char high = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        high |= b;
        scratch_[i] = static_cast<char>(b - 'A' < 26u ? b + 32 : b);
    }
    return high < 0x80;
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
        wide_.push_back(lower(c));
        offsets_.push_back(std::uint32_t(i));
        i += n;
    }
    offsets_.push_back(std::uint32_t(line.size()));
}

bool TextMatcher::contains(std::string_view line) const {
    if (folded_.empty())
        return false;
    if (lowerAscii(line))
        return scratch_.find(asciiFolded_) != std::string::npos;
    decode(line);
    return wide_.find(folded_) != std::u32string::npos;
}

void TextMatcher::forEachMatch(std::string_view line,
                               const std::function<bool(std::size_t, std::size_t)>& found) const {
    if (folded_.empty())
        return;
    if (lowerAscii(line)) {
        for (std::size_t at = scratch_.find(asciiFolded_); at != std::string::npos;
             at = scratch_.find(asciiFolded_, at + asciiFolded_.size()))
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
