#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace zorvik::vt {

// One screen cell in 8 bytes: scrollback is mostly cells, so their size is the
// terminal's memory footprint. Rare data (styles with their links, clusters)
// lives in interned tables and the cell holds 32- or 28-bit handles into
// them: as many distinct ones as there are cells, never a ceiling below.
struct Cell {
    // Bits 0..28: a Unicode scalar, or a cluster id when kClusterBit is set.
    // Bits 29..30: width class. An all-zero cell is empty (NUL, plain style).
    uint32_t code = 0;
    // Index into the pen table (Terminal::style, Terminal::linkOf): the
    // style and the hyperlink the cell was written with; 0 is the plain
    // style without a link.
    uint32_t pen = 0;

    static constexpr uint32_t kValueMask = 0x1FFFFFFFu;
    static constexpr uint32_t kClusterBit = 0x10000000u;  // inside the value bits
    static constexpr uint32_t kWideBit = 0x20000000u;     // first half of a two-cell character
    static constexpr uint32_t kSpacerBit = 0x40000000u;   // second half: width 0

    [[nodiscard]] bool empty() const noexcept { return (code & (kValueMask | kWideBit | kSpacerBit)) == 0; }
    [[nodiscard]] bool untouched() const noexcept { return code == 0 && pen == 0; }
    [[nodiscard]] bool isCluster() const noexcept { return (code & kClusterBit) != 0; }
    [[nodiscard]] bool isWide() const noexcept { return (code & kWideBit) != 0; }
    [[nodiscard]] bool isSpacer() const noexcept { return (code & kSpacerBit) != 0; }
    // Cells this one covers: 2 for a wide character, 0 for its second half, else 1.
    [[nodiscard]] int width() const noexcept { return isWide() ? 2 : (isSpacer() ? 0 : 1); }
    // The scalar, or 0 for a cluster (ask the cluster table for its text).
    [[nodiscard]] char32_t scalar() const noexcept { return isCluster() ? 0 : char32_t(code & 0x1FFFFF); }
    [[nodiscard]] uint32_t clusterId() const noexcept { return code & (kClusterBit - 1); }
    [[nodiscard]] uint32_t value() const noexcept { return code & kValueMask; }

    friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 8, "cells must stay at 8 bytes");
// Hot loops read and write a cell as one little-endian 64-bit word:
// code in bits 0-31, pen in 32-63.
static_assert(offsetof(Cell, pen) == 4);
static_assert(std::endian::native == std::endian::little);

}  // namespace zorvik::vt
