#pragma once

namespace zorvik::AppStyle {

// Puts the application's style in place before any widget is made: the
// platform's own, with the menu bar's overflow arrows drawn here, and a
// menu bar that never holds the keyboard without a menu open (neither Alt
// alone nor Escape on a menu hands it the keyboard). The built-in arrows
// are image files, and reading the first image file loads every
// image-format plugin, which would hold up the first frame. Once per
// process; later calls change nothing.
void install();

} // namespace zorvik::AppStyle
