#include "ui/AppStyle.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace zorvik::AppStyle {
namespace {

// Two chevrons pointing along the reading direction, in the 16 × 10 frame
// (and the shade) of the platform style's own arrows.
QImage overflowArrows(QSize size, bool rightToLeft) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (rightToLeft) {
        p.translate(size.width(), 0);
        p.scale(-1, 1);
    }
    p.scale(size.width() / 16.0, size.height() / 10.0);
    p.setPen(QPen(QColor(0x35, 0x36, 0x37), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    for (double left : {3.9, 10.65}) {
        QPainterPath chevron;
        chevron.moveTo(left, 0.7);
        chevron.lineTo(left + 3.45, 5);
        chevron.lineTo(left, 9.3);
        p.drawPath(chevron);
    }
    return image;
}

QIcon overflowIcon(bool rightToLeft) {
    QIcon icon;
    for (QSize size : {QSize(8, 5), QSize(16, 10), QSize(32, 20)})
        icon.addPixmap(QPixmap::fromImage(overflowArrows(size, rightToLeft)));
    return icon;
}

class Style final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        if (which != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        const bool rightToLeft =
            option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        QIcon& icon = rightToLeft ? rightToLeft_ : leftToRight_;
        if (icon.isNull())
            icon = overflowIcon(rightToLeft);
        return icon;
    }

    // The menu bar takes the keyboard only with one of its menus open.
    // Left to the platform style, Alt pressed alone, or Escape on an open
    // menu, would leave the bar holding the keyboard with nothing shown
    // (the style draws no highlight for it): what is typed next goes to the
    // bar, a space opens a menu and Return runs its item. So both leave the
    // keyboard where it was, the terminal in most cases, whose Meta key Alt
    // is. The open menus keep their arrow keys; the commands keep their
    // shortcuts and the command palette.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    mutable QIcon leftToRight_;
    mutable QIcon rightToLeft_;
};

} // namespace

void install() {
    if (dynamic_cast<Style*>(QApplication::style()))
        return;
    // The style the application would use (the platform's, or the one the
    // user named), under this one.
    QApplication::setStyle(new Style(QStyleFactory::create(QApplication::style()->name())));
}

} // namespace zorvik::AppStyle
