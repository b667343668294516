#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zorvik {

// Finds a plain text in UTF-8 lines, ignoring case: every character of the
// query and of the line is lower-cased on its own (Unicode simple case
// mapping), so "ÉCOLE" finds "école" and each match maps back to exact
// bytes of the line. Lines of ASCII, most terminal output, are matched
// byte-wise without decoding. Not thread-safe (it keeps scratch space).
class TextMatcher {
public:
    explicit TextMatcher(const QString& query);

    bool empty() const { return folded_.empty(); }
    // True when the line holds the query.
    bool contains(std::string_view line) const;
    // Each match, left to right and not overlapping, as a byte offset and
    // length in `line`; `found` returns false to stop.
    void forEachMatch(std::string_view line, const std::function<bool(std::size_t offset, std::size_t length)>& found) const;

private:
    // Where the ASCII query next occurs in an ASCII line, at or after `from`.
    std::size_t findAscii(std::string_view line, std::size_t from) const;
    void decode(std::string_view line) const;

    std::u32string folded_;
    std::string asciiFolded_; // set when the query is ASCII
    bool ascii_ = false;
    std::array<std::size_t, 256> shift_{}; // Horspool's shifts for the ASCII query
    mutable std::u32string wide_;
    mutable std::basic_string<std::uint32_t> offsets_; // byte offset of each decoded character
};

} // namespace zorvik
