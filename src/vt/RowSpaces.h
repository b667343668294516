#pragma once

#include <compare>

namespace zorvik::vt {

// The three ways the engine and its view count rows. Each space is its own
// type, so a row of one space cannot be handed over where another is meant;
// going from one to another asks the terminal (Terminal::toAbsolute,
// toScreen, toView), which knows where the screen and the viewport start.
//
//   AbsoluteLine  a line of a buffer: 0 is the oldest line kept, the screen is
//                 the last rows() lines. A line's number drops as older lines
//                 leave the scrollback.
//   ScreenRow     a row of the live screen, 0 at its top: the cursor, the
//                 margins and the damage are in screen rows.
//   ViewRow       a row of what the view shows, 0 at the top of the viewport
//                 (Terminal::displayTop()); the same as the screen row until
//                 the user scrolls back.
template <class Space>
struct RowIndex {
    int value = 0;

    constexpr RowIndex() = default;
    constexpr explicit RowIndex(int v) : value(v) {}

    friend constexpr auto operator<=>(RowIndex, RowIndex) = default;
    // Moving by a number of rows stays in the same space; the distance
    // between two rows of one space is a plain number.
    friend constexpr RowIndex operator+(RowIndex r, int n) { return RowIndex(r.value + n); }
    friend constexpr RowIndex operator-(RowIndex r, int n) { return RowIndex(r.value - n); }
    friend constexpr int operator-(RowIndex a, RowIndex b) { return a.value - b.value; }
    constexpr RowIndex& operator++() { ++value; return *this; }
    constexpr RowIndex& operator--() { --value; return *this; }
};

using AbsoluteLine = RowIndex<struct AbsoluteLineSpace>;
using ScreenRow = RowIndex<struct ScreenRowSpace>;
using ViewRow = RowIndex<struct ViewRowSpace>;

}  // namespace zorvik::vt
