#pragma once

#include <QRect>

class QWidget;

namespace zorvik::ScreenFit {

// The one way a window of ours is kept on the screen: every top-level
// window, sheet, panel and dialog opens wholly inside the free area of its
// screen (the screen less the desktop's panels), whatever the scale.
// Main thread only.

// The free area `window` opens in: that of the screen of the window it
// belongs to (its parent's window), else of its own screen, else of the
// primary screen; empty without a screen.
QRect availableFor(const QWidget& window);

// Makes `window` no larger than `available`, its frame included: a window
// of fixed size gets a smaller fixed size, any other a smaller minimum and
// size, and its content scrolls or gives way. Then moves it the least that
// puts its frame wholly inside. Nothing changes for a window that already
// lies inside, nor for an empty area.
void fitInto(QWidget& window, const QRect& available);

// fitInto the window's own free area.
void fit(QWidget& window);

// From now on, each window the application shows (not its menus, tooltips
// and other popups, which Qt keeps on the screen itself, nor a window that
// places itself) is fitted as it is shown, before the display server maps
// it. Once per process.
void fitEveryWindow();

// `window` places itself, by the same rules (WindowGeometry): the main
// window, which restores a remembered frame fitted to its screen and
// takes over exactly where the version it replaces had its window.
void placesItself(QWidget& window);

} // namespace zorvik::ScreenFit
