#pragma once

#include <QString>

namespace zorvik {

struct Theme;

// The style sheets of the buttons the themed screens share, in a theme's
// colours; their text reads on what it stands on in every theme.
namespace ThemedButtons {

// A framed button on the theme's panels: a faint fill, a hairline frame,
// the primary text ("Done", the empty window's "New Session").
QString bordered(const Theme& theme);

// A text alone, no frame: the secondary text, the primary one under the
// pointer or the keyboard ("Skip", "Back", "Not now").
QString quiet(const Theme& theme);

} // namespace ThemedButtons
} // namespace zorvik
