/*
 * Draws a widget slightly enlarged on a coloured card with a shadow, by an amount that runs
 * between 0 and 1. lift() and settle() find the effect on the widget, set rising_ and call
 * animateTo(). Each animation step changes amount_, from which boundingRectFor() and draw() work
 * out the same scaling. After settling, the effect takes itself off the widget.
 */
#include "ui/sidebar/LiftEffect.h"

#include "ui/kit/AmountAnimation.h"
#include "ui/kit/SoftShadow.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace zorvik {
namespace {

constexpr double shadowBlur = 8;
constexpr double shadowDrop = 2;
constexpr double shadowOpacity = 0.40;
constexpr double liftCardRadius = 9; // the row's own corner

} // namespace

LiftEffect::LiftEffect(const QColor& card, QObject* parent) : QGraphicsEffect(parent), card_(card) {
    animation_ = amountAnimation(this, durationMs, QEasingCurve::OutQuad, amount_, [this] {
        // The bounds depend on amount_, so Qt has to learn of the change, or the grown edges and
        // the shadow could be clipped.
        updateBoundingRect();
        update();
    });
}

// A widget lifted again keeps its LiftEffect and goes on from its present amount; any other kind
// of effect on it is replaced. The widget is also the effect's parent, which animateTo() relies on
// to find it.
void LiftEffect::lift(QWidget* widget, const QColor& card) {
    if (!widget)
        return;
    auto* effect = qobject_cast<LiftEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new LiftEffect(card, widget);
        widget->setGraphicsEffect(effect);
    }
    effect->card_ = card;
    effect->rising_ = true;
    effect->animateTo(1);
}

void LiftEffect::settle(QWidget* widget) {
    if (!widget)
        return;
    auto* effect = qobject_cast<LiftEffect*>(widget->graphicsEffect());
    if (!effect)
        return;
    effect->rising_ = false;
    effect->animateTo(0);
}

bool LiftEffect::isLifted(const QWidget* widget) {
    auto* effect = widget ? qobject_cast<LiftEffect*>(widget->graphicsEffect()) : nullptr;
    return effect && effect->rising_;
}

void LiftEffect::animateTo(double target) {
    animation_->stop();
    // Removes the handler of an earlier settle, which would otherwise stay connected and pile up
    // with each further one.
    disconnect(animation_, &QVariantAnimation::finished, this, nullptr);
    if (target <= 0) {
        // Settled: drop the effect on the next turn (not from inside the
        // animation it owns), unless the row was lifted again meanwhile.
        connect(animation_, &QVariantAnimation::finished, this, [this] {
            QTimer::singleShot(0, this, [this] {
                auto* widget = qobject_cast<QWidget*>(parent());
                if (!rising_ && widget && widget->graphicsEffect() == this)
                    widget->setGraphicsEffect(nullptr);
            });
        });
    }
    // Starting from the present amount avoids a jump: a row let go at 0.4 runs from 0.4 down to 0.
    animation_->setStartValue(amount_);
    animation_->setEndValue(target);
    animation_->start();
}

// A rect 200 by 40 at the origin, fully lifted, scales to 206 by 41.2 with its top at -0.6. With
// room for the shadow it spans x from -9 to 215 and y from -9.6 to 51.6. The scaling must match
// the one in draw(); the extra point also takes in the shadow's own growth.
QRectF LiftEffect::boundingRectFor(const QRectF& rect) const {
    const double grow = (fullScale - 1) * amount_;
    const QRectF scaled(rect.left(), rect.center().y() - rect.height() * (1 + grow) / 2, rect.width() * (1 + grow),
                        rect.height() * (1 + grow));
    return scaled.adjusted(-shadowBlur - 1, -shadowBlur - 1, shadowBlur + 1, shadowBlur + shadowDrop + 1)
        .united(rect);
}

void LiftEffect::draw(QPainter* painter) {
    if (amount_ <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    // Without padding the pixmap is just the widget's content, so its size can serve for the card
    // and the shadow.
    const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (content.isNull())
        return;
    const QSizeF size = content.deviceIndependentSize();
    const QRectF box(offset, size);
    const double scale = 1 + (fullScale - 1) * amount_;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Moves the middle of the left edge to the origin, scales there and moves back, so that point
    // stays still.
    painter->translate(box.left(), box.center().y());
    painter->scale(scale, scale);
    painter->translate(-box.left(), -box.center().y());

    const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (shadow_.isNull() || shadowFor_ != size) {
        shadow_ = SoftShadow::of(size, liftCardRadius, shadowBlur, QColor(0, 0, 0, 255), dpr);
        shadowFor_ = size;
    }
    // The shadow image is opaque black and its strength comes from here, 0.40 * 0.5 = 0.20 halfway
    // up, so one image serves all amounts.
    painter->setOpacity(shadowOpacity * amount_);
    painter->drawImage(box.topLeft() + QPointF(-shadowBlur, -shadowBlur + shadowDrop), shadow_);
    painter->setOpacity(amount_);
    QPainterPath card;
    card.addRoundedRect(box, liftCardRadius, liftCardRadius);
    painter->fillPath(card, card_);
    // The content stays fully opaque while the card and shadow fade in beneath it.
    painter->setOpacity(1);
    painter->drawPixmap(box.topLeft(), content);
    painter->restore();
}

} // namespace zorvik
