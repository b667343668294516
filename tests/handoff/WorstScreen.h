#pragma once

// The densest screen the Settings allow, as a program prints it: numbered
// lines of 120 columns ("line 000001" first), every word in a colour pair
// of its own, every third word a link, every fifth one with combining
// marks. Each word's trailing space shares its colours and link, so a line
// is one run a word.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zorvik::test {

inline constexpr int kWorstColumns = 120;
inline constexpr int kWorstLines = 200000;

// Line `n` (from 1) as printed, with its line end.
inline void appendWorstLine(std::string& out, int n) {
    static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "kappa", "omega", "zeta", "theta"};
    char head[16];
    std::snprintf(head, sizeof head, "line %06d ", n);
    out += head;
    int used = 12;
    for (int w = 0; used < kWorstColumns; ++w) {
        std::string word = kWords[(n + w) % 8];
        const bool marked = (n + w) % 5 == 0;
        const bool linked = (n + w) % 3 == 0;
        // Letters and the space after them, up to the line's end.
        const int cells = std::min<int>(int(word.size()) + 1, kWorstColumns - used);
        word.resize(std::size_t(cells - 1));
        const unsigned fg = unsigned(n * 7 + w * 13) % 256, bg = unsigned(n * 11 + w * 5 + 128) % 256;
        out += "\x1b[38;5;" + std::to_string(fg) + ";48;5;" + std::to_string(bg) + "m";
        if (linked)
            out += "\x1b]8;;https://example.invalid/page/" + std::to_string((n + w) % 64) + "\x1b\\";
        for (std::size_t i = 0; i < word.size(); ++i) {
            out += word[i];
            if (marked && i == 0)
                out += "\xcc\x81\xcc\xa3"; // acute and dot below
        }
        out += ' ';
        if (linked)
            out += "\x1b]8;;\x1b\\";
        used += cells;
    }
    out += "\x1b[0m\r\n";
}

// Lines [from, to] as printed.
inline std::string worstLines(int from, int to) {
    std::string out;
    out.reserve(std::size_t(to - from + 1) * 400);
    for (int n = from; n <= to; ++n)
        appendWorstLine(out, n);
    return out;
}

} // namespace zorvik::test
