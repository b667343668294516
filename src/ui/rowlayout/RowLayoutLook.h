#pragma once

#include "catalog/RowToken.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace zorvik {

// The colours the row-layout editor draws with, from the widget's palette:
// text at full, secondary and tertiary strength, the faint fill of a
// handle, the accent of markers and highlights, the window background.
struct RowLayoutColors {
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor quaternaryFill;
    QColor accent;
    QColor window;

    static RowLayoutColors of(const QPalette& palette);
};

// One part's handle: its symbol and name on a rounded, faintly filled
// plate. `dimmed` for a part in Hidden; `lifted` for the copy that follows
// the pointer, which stands on an opaque plate with a shadow.
namespace RowLayoutHandle {

inline constexpr double symbolSize = 10;
inline constexpr double textSize = 12;
inline constexpr double padX = 7;
inline constexpr double padY = 3;
inline constexpr double gap = 4;
inline constexpr double radius = 6;

QFont font();
QSizeF size(RowToken token);
void paint(QPainter& p, const QRectF& rect, RowToken token, bool dimmed, bool lifted, const RowLayoutColors& colors);

} // namespace RowLayoutHandle

// A soft drop shadow under a rounded rectangle: black at `opacity`,
// blurred over `radius`, moved `dy` down.
void paintRoundedShadow(QPainter& p, const QRectF& rect, double cornerRadius, double opacity, double radius, double dy);

} // namespace zorvik
