#pragma once

#include <QEasingCurve>

#include <functional>

class QObject;
class QVariantAnimation;

namespace zorvik {

// An animation of one amount a widget draws with (an opacity, a slide, a
// lift): `durationMs` long along `curve`, each step writing the amount into
// `amount` and then calling `changed` (repaint, re-place). The owner sets
// the start and end values and starts it. `owner` owns the animation and
// must also own `amount`. Main thread only.
QVariantAnimation* amountAnimation(QObject* owner, int durationMs, QEasingCurve::Type curve, double& amount,
                                   std::function<void()> changed);

} // namespace zorvik
