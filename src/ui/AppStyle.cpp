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
