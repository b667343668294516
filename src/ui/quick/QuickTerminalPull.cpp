/*
 * Paints a thin clickable strip and turns a left press into a toggle of the quick terminal. The
 * colours are worked out afresh in each paint from the stored theme, the accent and the hover
 * state, so a new theme only has to be stored and a repaint asked for. There are no child widgets:
 * texts and symbols are placed by hand.
 */
#include "ui/quick/QuickTerminalPull.h"

#include "models/QuickTerminals.h"
#include "platform/Shortcuts.h"
#include "ui/kit/WidgetColors.h"
#include "catalog/Contrast.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QMouseEvent>
#include <QPainter>

namespace zorvik {

QuickTerminalPull::QuickTerminalPull(QuickTerminals& quickTerminals, const QColor& accent, QWidget* parent)
    : HoverWidget(parent), quickTerminals_(quickTerminals), accent_(accent) {
    setObjectName("quickTerminalPull");
    setFixedHeight(stripHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromUtf8("A scratch shell for this session \u2014 nothing here is saved or summarised"));
}

void QuickTerminalPull::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
}

void QuickTerminalPull::mousePressEvent(QMouseEvent* event) {
    // Acts on the press, without waiting for the release; other buttons do nothing.
    if (event->button() == Qt::LeftButton)
        quickTerminals_.toggle();
}

// Laid out from the right end: hint, title, terminal mark, chevron, each
// 5 apart, inside 10 pixels of padding.
void QuickTerminalPull::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor ink = theme_.ink();
    const QColor fg = Theme::color(theme_.foreground);
    // Texts read on the strip, hovered (the deeper shade) or not.
    const QColor under = Theme::blended(Theme::color(theme_.background), ink, 0.05);
    const QColor tint = Contrast::readable(hovering() ? accent_ : withAlpha(fg, 0.55), under);
    // Starts at y 1 to leave y 0 to the hairline; with a stripHeight of 20 the row covers y 1 to
    // 19.
    const QRect row(0, 1, width(), stripHeight - 1);
    p.fillRect(rect(), Theme::color(theme_.background));
    p.fillRect(row, hovering() ? withAlpha(ink, 0.05) : theme_.surface());
    p.fillRect(QRect(0, 0, width(), 1), withAlpha(ink, 0.10));

    const double dpr = devicePixelRatioF();
    // The row's centre 10 plus 1 gives 11; a 9-pixel symbol then starts at 11 - 4 - 1 = 6 and
    // covers 6 to 14, centred on 10.
    const int mid = row.center().y() + 1;
    int right = width() - 10;
    // Both helpers draw against `right` and then move it left, so the order of the calls below is
    // the layout.
    auto text = [&](const QString& s, const QFont& font, const QColor& color) {
        p.setFont(font);
        p.setPen(color);
        const int w = QFontMetrics(font).horizontalAdvance(s);
        p.drawText(QRect(right - w, row.top(), w, row.height()), Qt::AlignVCenter | Qt::AlignLeft, s);
        right -= w + 5;
    };
    auto symbol = [&](const char* name, double size) {
        const QPixmap pm = SymbolPixmaps::symbol(name, size, tint, dpr);
        const int w = static_cast<int>(size);
        p.drawPixmap(QRect(right - w, mid - w / 2 - 1, w, w), pm);
        right -= w + 5;
    };
    text(Shortcuts::displayText("quickTerminal"), interfaceFont(10, QFont::Medium),
         Contrast::readable(withAlpha(fg, 0.38), under));
    text("Quick Terminal", interfaceFont(10.5, QFont::Medium), tint);
    symbol("terminal.fill", 9);
    symbol("chevron.up", 7);
}

} // namespace zorvik
