#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace zorvik {

// `c` at the opacity `alpha` (0…1), whatever its own was.
inline QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// A colour as style sheets write it: "rgba(r, g, b, a)".
inline QString styleRgba(const QColor& c) {
    return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The colour a label or field draws its text in.
inline void setTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    w->setPalette(pal);
}

} // namespace zorvik
