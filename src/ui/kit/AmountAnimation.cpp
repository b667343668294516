/*
 * Makes an animation that copies each new value into a caller's variable and then notifies the
 * caller.
 */
#include "ui/kit/AmountAnimation.h"

#include <QVariantAnimation>

namespace zorvik {

QVariantAnimation* amountAnimation(QObject* owner, int durationMs, QEasingCurve::Type curve, double& amount,
                                   std::function<void()> changed) {
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [&amount, changed = std::move(changed)](const QVariant& v) {
                         // Written before `changed` runs, so a repaint made there sees the new
                         // amount.
                         amount = v.toDouble();
                         changed();
                     });
    return animation;
}

} // namespace zorvik
