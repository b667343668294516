#pragma once

#include <cstdint>

namespace zorvik::vt {

enum class MouseTracking : uint8_t { Off, X10, Normal, ButtonEvent, AnyEvent };  // ?9 ?1000 ?1002 ?1003
enum class MouseEncoding : uint8_t { Default, Utf8, Sgr, Urxvt, SgrPixels };      // ?1005 ?1006 ?1015 ?1016

// DECSCUSR shapes, numbered as the sequence numbers them.
enum class CursorShape : uint8_t {
    BlinkBlock = 1,
    SteadyBlock = 2,
    BlinkUnderline = 3,
    SteadyUnderline = 4,
    BlinkBar = 5,
    SteadyBar = 6,
};
constexpr bool isBlinking(CursorShape s) {
    return s == CursorShape::BlinkBlock || s == CursorShape::BlinkUnderline || s == CursorShape::BlinkBar;
}
// The same shape, not blinking.
constexpr CursorShape steadyForm(CursorShape s) {
    switch (s) {
    case CursorShape::BlinkBlock: return CursorShape::SteadyBlock;
    case CursorShape::BlinkUnderline: return CursorShape::SteadyUnderline;
    case CursorShape::BlinkBar: return CursorShape::SteadyBar;
    default: return s;
    }
}
// The same shape, blinking or not.
constexpr CursorShape withBlink(CursorShape s, bool blink) {
    const CursorShape steady = steadyForm(s);
    return blink ? CursorShape(uint8_t(steady) - 1) : steady;
}

enum class BufferKind : uint8_t { Normal, Alternate };

// Kitty keyboard protocol flags.
enum KittyFlag : uint8_t {
    kKittyDisambiguate = 1,
    kKittyReportEvents = 2,
    kKittyReportAlternates = 4,
    kKittyReportAllAsEscapes = 8,
    kKittyReportText = 16,
};

}  // namespace zorvik::vt
