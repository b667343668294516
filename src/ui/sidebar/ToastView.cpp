#include "ui/sidebar/ToastView.h"

#include "catalog/AppConfig.h"
#include "ui/WidgetColors.h"
#include "ui/sidebar/RowParts.h"
#include "ui/sidebar/SymbolPixmaps.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zorvik {
namespace {

constexpr double toastPadX = 10;
constexpr double toastPadY = 7;
constexpr double toastGap = 6;
constexpr double toastSymbolSize = 10;
constexpr double toastFontSize = 10;
constexpr double toastRadius = 8;
constexpr double slide = 16; // how far below its place it starts

QFont textFont() { return RowParts::font(toastFontSize, QFont::Medium, true); }

} // namespace

ToastView::ToastView(AppConfig& config, QWidget* column) : QWidget(column), config_(config) {
    setObjectName("sidebarToast");
    setAttribute(Qt::WA_TranslucentBackground, true);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        presence_ = v.toDouble();
        place();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (!showing_)
            hide();
    });
    column->installEventFilter(this);
    hide();
}

void ToastView::setText(const std::optional<std::string>& text) {
    const bool show = text.has_value();
    bool changed = false;
    if (show) {
        QString now = QString::fromStdString(*text);
        changed = now != text_;
        if (changed) {
            text_ = std::move(now);
            setToolTip(text_);
        }
    }
    // Every store change passes through here; the toast, blurred shadow
    // and all, redraws only for a new text.
    if (show == showing_) {
        if (changed)
            update();
        return;
    }
    showing_ = show;
    animation_->stop();
    animation_->setStartValue(presence_);
    animation_->setEndValue(show ? 1.0 : 0.0);
    if (show) {
        place();
        QWidget::show();
        raise();
    }
    animation_->start();
}

QSize ToastView::sizeHint() const {
    const double line = std::max(QFontMetricsF(textFont()).height(), toastSymbolSize);
    return {200, static_cast<int>(std::ceil(line + 2 * toastPadY))};
}

void ToastView::place() {
    QWidget* column = parentWidget();
    if (!column)
        return;
    const int h = sizeHint().height();
    const int w = std::max(0, column->width() - 2 * insetX);
    const int y = column->height() - insetBottom - h + static_cast<int>(std::lround(slide * (1 - presence_)));
    setGeometry(insetX, y, w, h);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

QRectF ToastView::contentRect() const { return QRectF(rect()).adjusted(toastPadX, toastPadY, -toastPadX, -toastPadY); }

QString ToastView::shownText() const {
    const double room = std::max(0.0, contentRect().width() - toastSymbolSize - toastGap);
    return QFontMetricsF(textFont()).elidedText(text_, Qt::ElideMiddle, room);
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(presence_);
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    const QColor ink = theme.ink();
    const QColor fg = Theme::color(theme.foreground);

    // A thin, mostly opaque layer of the window's colour, lifted a little
    // toward the ink, stands in for a translucent material.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, toastRadius, toastRadius);
    p.fillPath(path, withAlpha(Theme::blended(bg, ink, 0.06), 0.92));
    p.setPen(QPen(withAlpha(ink, 0.10), 1));
    p.drawPath(path);

    const QRectF content = contentRect();
    const QPixmap check = SymbolPixmaps::symbol("checkmark.circle.fill", toastSymbolSize, QColor("#2ecc71"), devicePixelRatioF());
    p.drawPixmap(QPointF(content.left(), content.center().y() - toastSymbolSize / 2), check);
    p.setFont(textFont());
    p.setPen(fg);
    const double x = content.left() + toastSymbolSize + toastGap;
    p.drawText(QRectF(x, content.top() - 2, content.right() - x, content.height() + 4),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace zorvik
