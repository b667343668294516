#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QSize>

namespace zorvik::WindowGeometry {

// The main window's smallest and first size, in pixels.
inline constexpr int minWindowWidth = 700;
inline constexpr int minWindowHeight = 400;
inline constexpr int defaultWindowWidth = 1100;
inline constexpr int defaultWindowHeight = 700;

// A remembered window frame fitted to the screen area it opens on: no
// larger than `available` (nor smaller than `minimum` where the area
// allows), then moved the least distance that puts it wholly inside.
QRect clampedFrame(QRect saved, QRect available, QSize minimum);

// Where a window `size` big first opens: centred on `centre`, then fitted
// to the screen area `available` as a remembered frame is, so that no
// window opens larger than the screen or partly off it.
QRect firstFrame(QSize size, QPoint centre, QRect available, QSize minimum = {});

// Where a popover `size` big opens: above `anchor` (a global point) with
// `gap` pixels between, its centre over the anchor, then moved the least
// that keeps it wholly on the screen area `area` (below the anchor when
// there is no room above).
QPoint popoverPosition(QPoint anchor, QSize size, QRect area, int gap);

// The sidebar's width bounds, in pixels.
inline constexpr double minSidebarWidth = 170;
inline constexpr double maxSidebarWidth = 620;
inline constexpr double defaultSidebarWidth = 260;

// The quick terminal's share of the pane area's height.
inline constexpr double minQuickTerminalFraction = 0.12;
inline constexpr double maxQuickTerminalFraction = 0.42;
inline constexpr double defaultQuickTerminalFraction = 0.32;

// The sidebar width while its divider is dragged `dx` from where the drag
// began at `start`.
double draggedSidebarWidth(double start, double dx);

// The quick terminal's fraction while its divider is dragged `dy` down
// from where it began at `start`, in a pane area `total` high; dragging up
// enlarges the quick terminal. `start` unchanged when `total` ≤ 0.
double draggedQuickTerminalFraction(double start, double dy, double total);

// The quick terminal's height in a pane area `total` high with the stored
// fraction: at least 88 unless that exceeds 42 % of the area, and never
// above 42 % of the area or 44, whichever is larger.
double quickTerminalHeight(double total, double fraction);

// Where the summon panel `size` big opens on a screen whose free area is
// `available`: centred across it, its lower edge 18 % of the area's
// height above the area's middle.
QPointF summonPanelTopLeft(QRectF available, QSizeF size);

} // namespace zorvik::WindowGeometry
