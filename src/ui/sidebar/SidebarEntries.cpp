/*
 * Paints the dashed drop targets and fades them in and out. The first show runs opacity_ from 0 to
 * 1 and fadeOutAndDelete() runs it back to 0 before the widget goes; both use fade(), and
 * paintEvent() applies the value to everything it draws. The setters store state and ask for a
 * repaint, so colours are worked out afresh from the theme on each paint.
 */
#include "ui/sidebar/SidebarEntries.h"

#include "catalog/AppConfig.h"
#include "catalog/StatusSnapshot.h"
#include "ui/kit/AmountAnimation.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace zorvik {
namespace {

constexpr int fadeMs = 120;

} // namespace

DropZoneRow::DropZoneRow(Kind kind, AppConfig& config, QWidget* parent)
    : QWidget(parent), kind_(kind), config_(config) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DropZoneRow::setHighlighted(bool on) {
    if (highlighted_ == on)
        return;
    highlighted_ = on;
    update();
}

QSize DropZoneRow::sizeHint() const { return {200, 26}; }

void DropZoneRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A target that is hidden and shown again appears at once, without a second fade.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    opacity_ = 0;
    fade(1);
}

void DropZoneRow::fadeOutAndDelete() {
    // With nothing on screen to fade, the widget goes on the next turn of the event loop.
    if (!isVisible()) {
        deleteLater();
        return;
    }
    // A leaving target lets the mouse through to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    fade(0);
    // The widget is the timer's context, so the call is dropped if its parent deletes it first.
    QTimer::singleShot(fadeMs, this, &QObject::deleteLater);
}

void DropZoneRow::fade(double to) {
    auto* animation = amountAnimation(this, fadeMs, QEasingCurve::OutCubic, opacity_, [this] { update(); });
    // Starting from the opacity reached so far keeps a target that leaves half faded in from
    // jumping to full strength.
    animation->setStartValue(opacity_);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DropZoneRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.setRenderHint(QPainter::Antialiasing, true);
    const Theme& theme = config_.theme();
    const QColor fg = Theme::color(theme.foreground);
    const QColor ink = theme.ink();
    const bool zone = kind_ == Kind::noGroup;
    const QColor accent = !zone && accentHex_ ? StatusSnapshot::hexColor(*accentHex_) : withAlpha(fg, 0.55);
    // The half-pixel inset centres the 1-pixel pen on whole pixels: a 200 by 26 widget gets an
    // outline from 0.5 to 199.5 and from 0.5 to 25.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 7, 7);
    if (highlighted_)
        p.fillPath(path, zone ? withAlpha(ink, 0.06) : withAlpha(accent, 0.18));
    QPen pen(zone ? withAlpha(ink, 0.10) : withAlpha(accent, highlighted_ ? 0.60 : 0.30), 1);
    // Dash lengths count in pen widths, so at width 1 this gives 3 on, 3 off.
    pen.setDashPattern({3, 3});
    p.setPen(pen);
    p.drawPath(path);

    const QColor content = highlighted_ ? fg : withAlpha(fg, zone ? 0.55 : 0.38);
    double x = zone ? 6 : 8;
    if (zone) {
        const QPixmap tray = SymbolPixmaps::symbol("tray", 9, content, devicePixelRatioF());
        p.drawPixmap(QPointF(x, height() / 2.0 - 4.5), tray);
        // The zone's text starts at 6 + 13 = 19, clear of the icon; the strip's starts at 8.
        x += 13;
    }
    p.setFont(interfaceFont(10, zone ? QFont::DemiBold : QFont::Medium));
    p.setPen(content);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
               zone ? QStringLiteral("NO GROUP") : QStringLiteral("Drop here"));
}

} // namespace zorvik
