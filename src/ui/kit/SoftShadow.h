#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>

namespace zorvik::SoftShadow {

// The soft shadow of a rounded rectangle of `size`: an image `blur`
// points larger on every side, in `colour` (its alpha included), blurred
// so it fades out over about `blur` points. Draw it at the shape's
// top-left minus `blur` (plus the shadow's offset).
QImage of(QSizeF size, double cornerRadius, double blur, const QColor& colour, double dpr);

} // namespace zorvik::SoftShadow
