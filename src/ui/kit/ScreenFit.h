#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace zorvik::ScreenFit {

// The one way a window of ours is kept on the screen: every top-level
// window, sheet, panel and dialog, the main window included, opens with its
// whole frame (the window manager's title bar and borders too) inside the
// free area of one screen (the screen less the desktop's panels), whatever
// the scale. Main thread only.

// The free area `window` opens in: that of the screen of the window it
// belongs to (its parent's window, when shown); else of the screen that
// holds the middle of the window, else of the one it overlaps most, else
// of the primary screen; empty without a screen.
QRect availableFor(const QWidget& window);

// Where a window whose client area is `client` and whose frame adds
// `decoration` goes: no larger than `available` with its frame, then
// moved the least that puts the frame wholly inside. The client area that
// results; `client` as it is for an empty area. Pure.
QRect fittedClient(QRect client, QMargins decoration, QRect available);

// Makes `window` fit `available` by fittedClient: a window of fixed size
// gets a smaller fixed size, any other a smaller minimum and size, and its
// content scrolls or gives way. The frame counted is the window manager's
// once the window has been on screen, else the one it last drew around a
// window of ours (expectedDecoration). Nothing changes for a window that
// already lies inside, a maximised or full-screen one, nor for an empty
// area.
void fitInto(QWidget& window, const QRect& available);

// fitInto the window's own free area.
void fit(QWidget& window);

// From now on, each window the application shows (not its menus, tooltips
// and other popups, which Qt keeps on the screen itself) is fitted as it is
// shown: after its own placement (a dialog centred over its parent) and
// before the display server maps it; and once more when it first comes on
// screen, should the frame the window manager put around it stick out.
// Once per process.
void fitEveryWindow();

// While on, `window` is shown exactly where it was put and is not fitted:
// the main window taking over the place of the one a live update replaces.
void placesItself(QWidget& window, bool itself = true);

// The frame the window manager draws around a window of ours, as last
// seen (none before any was seen, and none without a manager); a launch
// starts from the one of the last run.
QMargins expectedDecoration();
void expectDecoration(QMargins decoration);

} // namespace zorvik::ScreenFit
