#pragma once

// Generated output that makes the engine intern something new all the time,
// shared by bench_vt (fed straight to the engine) and bench_view_throughput
// (cat through a real window): every word in its own colour pair, every word
// its own hyperlink, and letters carrying random combining marks.
#include <cstddef>
#include <random>
#include <string>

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

}  // namespace zorvik::bench
