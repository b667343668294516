#pragma once

// Malformed UTF-8 as every text path reads it: one U+FFFD per maximal
// subpart, the rest of the text kept. Shared by the suites of each library
// that takes text from outside, so they are seen to agree.

#include <cstddef>
#include <string>
#include <vector>

namespace zorvik::test {

struct MalformedUtf8Case {
    const char* what;
    std::string bytes;
    std::string repaired;  // as sanitizeUtf8 writes it
    std::size_t clusters;  // user-perceived characters of `repaired`
};

inline const std::vector<MalformedUtf8Case>& malformedUtf8Cases() {
    static const std::vector<MalformedUtf8Case> cases{
        {"lone continuation byte", "a\x80" "b", "a\xEF\xBF\xBD" "b", 3},
        {"invalid lead byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b", 3},
        {"cut three-byte sequence is one replacement", "a\xE2\x80" "b", "a\xEF\xBF\xBD" "b", 3},
        {"cut four-byte sequence at the end", "ok\xF0\x9F\x98", "ok\xEF\xBF\xBD", 3},
        {"overlong slash", "x\xC0\xAFy", "x\xEF\xBF\xBD\xEF\xBF\xBDy", 4},
        {"overlong escape does not become one", "\xC0\x9B[1mZ", "\xEF\xBF\xBD\xEF\xBF\xBD[1mZ", 6},
        {"encoded surrogate", "s\xED\xA0\x80", "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 4},
        {"past U+10FFFF", "\xF4\x90\x80\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!", 5},
        {"good text after a bad byte survives", "\xFE\xC3\xA9t\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9t\xC3\xA9", 4},
        {"a written replacement character stays", "\xEF\xBF\xBD" "z", "\xEF\xBF\xBD" "z", 2},
    };
    return cases;
}

} // namespace zorvik::test
