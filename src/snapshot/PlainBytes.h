#pragma once

// A word-at-a-time test for the bytes a snapshot's JSON text carries as
// they are: printable ASCII other than a quote or a backslash. The writer
// copies runs' text with it and the quick reader finds where a string
// needs a closer look. Any thread.

#include <bit>

namespace zorvik::snapshot_bytes {

// The high bit set in each byte of `v` that is not plain: below 0x20,
// 0x7F and above, a quote or a backslash, and maybe in bytes above (later
// in memory than) one that is, never below: the lowest flag is the first
// such byte. Zero when every byte is plain. Eight or four bytes at a time.
template <typename Word>
constexpr Word notPlain(Word v) {
    static_assert(std::endian::native == std::endian::little);
    constexpr Word kOnes = Word(0x0101010101010101ull), kHigh = Word(0x8080808080808080ull);
    auto zeroIn = [](Word x) { return Word((x - kOnes) & ~x); };
    return Word((((v - kOnes * 0x20) & ~v) | (v + kOnes) | v | zeroIn(v ^ (kOnes * '"')) | zeroIn(v ^ (kOnes * '\\'))) &
                kHigh);
}

}  // namespace zorvik::snapshot_bytes
