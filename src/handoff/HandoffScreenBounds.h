#pragma once

#include "snapshot/ScreenSnapshot.h"

namespace zorvik::handoffScreenBounds {

// What this version reads of a screen carried by a live update, and so
// what it asks the other side to fit each screen within: every screen the
// Settings allow, whole. That is the most scrollback the Settings offer,
// and lines as dense as a window of kColumns columns holds with a new
// colour pair on every word of two cells, each word a link, and up to
// kCellBytes bytes of text a cell (wide characters, combining marks). The
// count of lines is the fixed one every version reads, above that most.
// Denser screens lose their oldest lines, with a mark where they were.
// The same on both sides: capture, wire, decoder and rebuild read them
// here. Any thread.
inline constexpr int kColumns = 160;
inline constexpr int kCellBytes = 8;
[[nodiscard]] ScreenSnapshot::Bounds ours();

// What the other side named, or the fixed bounds every version reads when
// it named none.
[[nodiscard]] ScreenSnapshot::Bounds theirs(const std::optional<ScreenSnapshot::Bounds>& named);

// The snapshot fitted within `bounds` (its oldest lines cut, with a mark,
// when it would not fit whole), then encoded. Any thread.
[[nodiscard]] ScreenSnapshot::Encoded encodedWithin(ScreenSnapshot& snapshot, const ScreenSnapshot::Bounds& bounds);

} // namespace zorvik::handoffScreenBounds
