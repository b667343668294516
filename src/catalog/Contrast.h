#pragma once

#include <QColor>

namespace zorvik::Contrast {

// The least contrast a text of the interface keeps against what it stands
// on, as the accessibility guidelines ask of ordinary text.
inline constexpr double textMinimum = 4.5;
// The least contrast the edge of a control or a selection keeps against
// its neighbours.
inline constexpr double edgeMinimum = 3.0;

// The relative luminance of an opaque colour (0 black … 1 white).
double luminance(const QColor& color);
// The contrast ratio of two colours, 1 … 21; a translucent `text` counts
// as drawn over `background`.
double ratio(const QColor& text, const QColor& background);
// `text` with its hue and saturation kept and only its lightness moved
// away from `background`, just far enough to reach `minimum` (or as far as
// black or white go), with a little to spare for 8-bit drawing; unchanged
// when it already does. Always opaque.
QColor readable(const QColor& text, const QColor& background, double minimum = textMinimum);

} // namespace zorvik::Contrast
