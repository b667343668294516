#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zorvik::vt {

// Colour codes: 0..255 palette index; kDirectColor + 0xRRGGBB for direct colour;
// kDefaultColor; kDefaultInvertedColor (the background a fresh terminal draws
// with, rendered like the default); kNoColor only for an absent underline colour.
using ColorCode = int32_t;
constexpr ColorCode kDefaultColor = -1;
constexpr ColorCode kDefaultInvertedColor = -2;
constexpr ColorCode kNoColor = -3;
constexpr ColorCode kDirectColor = 0x1000000;

constexpr ColorCode directColor(uint8_t r, uint8_t g, uint8_t b) {
    return kDirectColor + (ColorCode(r) << 16) + (ColorCode(g) << 8) + ColorCode(b);
}
constexpr bool isDirectColor(ColorCode c) { return c >= kDirectColor && c < 2 * kDirectColor; }
constexpr bool isDefaultColor(ColorCode c) { return c == kDefaultColor || c == kDefaultInvertedColor; }

// Style bits; the low eight are the ones a screen snapshot stores.
enum StyleFlag : uint16_t {
    kBold = 1,
    kUnderline = 2,
    kBlink = 4,
    kInverse = 8,
    kInvisible = 16,
    kDim = 32,
    kItalic = 64,
    kCrossedOut = 128,
    kProtected = 256,  // DECSCA: selective erase leaves the cell alone
    kOverline = 512,
};

enum class UnderlineShape : uint8_t { None = 0, Single = 1, Double = 2, Curly = 3, Dotted = 4, Dashed = 5 };

struct Style {
    ColorCode fg = kDefaultColor;
    ColorCode bg = kDefaultColor;
    ColorCode underlineColor = kNoColor;
    uint16_t flags = 0;
    uint8_t underline = 0;  // UnderlineShape

    // The attribute of a never-written cell.
    static constexpr Style plain() { return Style{}; }
    // The drawing attribute of a fresh terminal, and what SGR 0 restores.
    static constexpr Style initial() { return Style{kDefaultColor, kDefaultInvertedColor, kNoColor, 0, 0}; }

    [[nodiscard]] bool hasUnderlineColor() const { return underlineColor != kNoColor; }
    friend bool operator==(const Style&, const Style&) = default;
};

struct StyleHash {
    size_t operator()(const Style& s) const noexcept {
        uint64_t h = uint64_t(uint32_t(s.fg)) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(uint32_t(s.bg)) + 0x7F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
        h ^= (uint64_t(uint32_t(s.underlineColor)) << 7) ^ (uint64_t(s.flags) << 40) ^ (uint64_t(s.underline) << 56);
        h ^= h >> 29;
        return size_t(h * 0x94D049BB133111EBull);
    }
};

// What a cell is written with: a style and a hyperlink id (0: none).
struct Pen {
    Style style;
    uint32_t link = 0;
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct PenHash {
    size_t operator()(const Pen& p) const noexcept {
        return StyleHash{}(p.style) ^ size_t(uint64_t(p.link) * 0xD6E8FEB86659FD93ull);
    }
};

}  // namespace zorvik::vt
