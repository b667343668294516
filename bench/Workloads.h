#pragma once

// Generated output that makes the engine intern something new all the time,
// shared by bench_vt (fed straight to the engine) and bench_view_throughput
// (cat through a real window): every word in its own colour pair, every word
// its own hyperlink, letters carrying random combining marks, and wide
// characters drawn from tens of thousands.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "vt/Unicode.h"

namespace zorvik::bench {

inline const char* const kWorkloadWords[] = {"the",   "terminal", "engine", "parses",  "bytes",   "into",
                                             "cells", "while",    "agents", "write",   "code",    "return",
                                             "value", "const",    "include", "struct", "session", "output"};

// Lines of words, every word setting a new random foreground/background
// pair: one side a 256-colour index, the other a truecolour, chosen at
// random, as a truecolour highlighter, a gradient or an image in cells
// writes. Almost every word is a style never seen before.
inline std::string colourfulStream(std::size_t bytes, unsigned seed = 23) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(bytes + 256);
    char buf[96];
    while (s.size() < bytes) {
        for (int w = 0, col = 0; col < 100; ++w) {
            const unsigned idx = rng() % 256, rgb = rng() & 0xFFFFFF;
            if (rng() % 2)
                std::snprintf(buf, sizeof buf, "\x1b[38;5;%u;48;2;%u;%u;%um", idx, rgb >> 16, (rgb >> 8) & 255, rgb & 255);
            else
                std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%u;48;5;%um", rgb >> 16, (rgb >> 8) & 255, rgb & 255, idx);
            s += buf;
            const char* word = kWorkloadWords[rng() % std::size(kWorkloadWords)];
            s += word;
            s += ' ';
            col += int(std::char_traits<char>::length(word)) + 1;
        }
        s += "\x1b[0m\r\n";
    }
    return s;
}

// Lines of words, every word its own OSC 8 hyperlink to a distinct file, as
// a listing with links or a linked log writes.
inline std::string linkStream(std::size_t bytes, unsigned seed = 29) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(bytes + 256);
    unsigned n = 0;
    while (s.size() < bytes) {
        for (int col = 0; col < 100;) {
            const char* word = kWorkloadWords[rng() % std::size(kWorkloadWords)];
            s += "\x1b]8;;file:///home/user/project/src/";
            s += word;
            s += std::to_string(n++);
            s += ".txt\x1b\\";
            s += word;
            s += "\x1b]8;;\x1b\\ ";
            col += int(std::char_traits<char>::length(word)) + 1;
        }
        s += "\r\n";
    }
    return s;
}

// `lines` lines of 80 letters, each carrying two combining marks drawn at
// random from the 112 of U+0300..U+036F: several hundred thousand distinct
// grapheme clusters.
inline std::string clusterStream(int lines, unsigned seed = 31) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(std::size_t(lines) * 420);
    auto mark = [&] {
        const unsigned cp = 0x300 + rng() % 112;
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    };
    for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < 80; ++c) {
            s += char('a' + rng() % 26);
            mark();
            mark();
        }
        s += "\r\n";
    }
    return s;
}

// Lines of wide characters drawn from more than 20,000 distinct ones: all
// unified ideographs, all hangul syllables and every wide pictograph, in
// words between spaces, as a long chat in several scripts writes: a screen
// of it meets glyphs never drawn before. `distinct` (when given) is set to
// how many distinct characters it holds.
inline std::string manyWideStream(std::size_t bytes, std::size_t* distinct = nullptr, unsigned seed = 17) {
    std::vector<char32_t> ideographs, syllables, pictographs;
    for (char32_t cp = 0x4E00; cp <= 0x9FA5; ++cp) ideographs.push_back(cp);
    for (char32_t cp = 0xAC00; cp <= 0xD7A3; ++cp) syllables.push_back(cp);
    for (char32_t cp = 0x1F300; cp <= 0x1FAFF; ++cp)
        if (vt::Unicode::width(cp) == 2) pictographs.push_back(cp);
    std::mt19937 rng(seed);
    std::vector<bool> seen(0x20000, false);
    std::size_t count = 0;
    std::string s;
    s.reserve(bytes + 256);
    while (s.size() < bytes) {
        for (int w = 4 + int(rng() % 10); w > 0; --w) {
            for (int i = 1 + int(rng() % 4); i > 0; --i) {
                const unsigned pick = rng() % 10;
                const std::vector<char32_t>& pool = pick < 6 ? ideographs : pick < 9 ? syllables : pictographs;
                const char32_t cp = pool[rng() % pool.size()];
                if (!seen[cp]) {
                    seen[cp] = true;
                    ++count;
                }
                vt::Unicode::appendUtf8(s, cp);
            }
            s += ' ';
        }
        s += '\n';
    }
    if (distinct) *distinct = count;
    return s;
}

}  // namespace zorvik::bench
