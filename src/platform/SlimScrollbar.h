#pragma once

#include <QColor>
#include <QString>

namespace zorvik::SlimScrollbar {

// The slim vertical scroller of the terminal and the sidebar: no arrow
// buttons, a rounded handle in `handle` (`hover` while pointed at or
// dragged) on a `trough` background, `width` pixels wide. The style sheet
// for a QScrollBar.
inline constexpr int width = 10;
QString styleSheet(const QColor& trough, const QColor& handle, const QColor& hover);

} // namespace zorvik::SlimScrollbar
