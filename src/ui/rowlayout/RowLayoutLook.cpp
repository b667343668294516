/*
 * Turns a palette into the colours of the row-layout editor, and measures and paints the part
 * handles with them. The handle painter takes the finished colours as an argument and reads no
 * palette itself. Measuring and painting share one font and the same symbol, gap and padding
 * constants, so a rect of the measured size has room for the symbol and the name; changing one
 * side alone would break that fit.
 */
#include "ui/rowlayout/RowLayoutLook.h"
#include "catalog/Theme.h"
#include "platform/QtText.h"

#include "ui/kit/WidgetColors.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/SoftShadow.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zorvik {

RowLayoutColors RowLayoutColors::of(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    // The faint texts are the palette's placeholder text, which reads on
    // the window: the hints as it is, the labels a little stronger.
    const QColor faint = palette.color(QPalette::PlaceholderText);
    return {text,
            Theme::blended(faint, text, 0.35),
            faint,
            withAlpha(text, 0.08),
            // The accent keeps its colour in a window that is not active.
            palette.color(QPalette::Active, QPalette::Highlight),
            palette.color(QPalette::Window)};
}

void paintRoundedShadow(QPainter& p, const QRectF& rect, double cornerRadius, double opacity, double radius,
                        double dy) {
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage shadow = SoftShadow::of(rect.size(), cornerRadius, radius, QColor(0, 0, 0, static_cast<int>(opacity * 255)), dpr);
    // The image starts `radius` left of and above the rect and is then moved down: a rect at (10,
    // 10) with radius 6 and dy 2 puts it at (4, 6).
    p.drawImage(QPointF(rect.left() - radius, rect.top() - radius + dy), shadow);
}

namespace RowLayoutHandle {

QFont font() { return interfaceFont(textSize, QFont::Normal); }

QSizeF size(RowToken token) {
    const QFontMetricsF m(font());
    const double w = symbolSize + gap + m.horizontalAdvance(qs(displayName(token)));
    const double h = std::max(symbolSize, m.height());
    // Rounded up so that a fractional text width still fits: a name 40.3 wide gives 10 + 4 + 40.3
    // + 14 = 68.3, hence 69.
    return {std::ceil(w + 2 * padX), std::ceil(h + 2 * padY)};
}

void paint(QPainter& p, const QRectF& rect, RowToken token, bool dimmed, bool lifted, const RowLayoutColors& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath plate;
    plate.addRoundedRect(rect, radius, radius);
    if (lifted) {
        paintRoundedShadow(p, rect, radius, 0.30, 6, 2);
        // The handle's own fill is only 8% opaque, so without this plate the lanes would show
        // through the copy.
        p.fillPath(plate, c.window);
    }
    p.fillPath(plate, c.quaternaryFill);
    p.setPen(QPen(withAlpha(c.primary, lifted ? 0.20 : 0.08), 1));
    p.setBrush(Qt::NoBrush);
    // The pen is 1 wide and centred on its path; the half-unit inset keeps the whole stroke inside
    // the rect.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    const QRectF inner = rect.adjusted(padX, padY, -padX, -padY);
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = SymbolPixmaps::symbol(systemImage(token), symbolSize, c.secondary, dpr);
    if (!symbol.isNull())
        p.drawPixmap(QPointF(inner.left(), inner.center().y() - symbolSize / 2), symbol);
    p.setFont(font());
    p.setPen(dimmed ? c.secondary : c.primary);
    p.drawText(inner.adjusted(symbolSize + gap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               qs(displayName(token)));
    p.restore();
}

} // namespace RowLayoutHandle
} // namespace zorvik
