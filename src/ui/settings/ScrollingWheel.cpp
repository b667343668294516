#include "ui/settings/ScrollingWheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace zorvik {
namespace {

bool takesValueFromWheel(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

} // namespace

ScrollingWheel::ScrollingWheel(QAbstractScrollArea* scroller) : QObject(scroller), scroller_(scroller) {}

void ScrollingWheel::guard(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!takesValueFromWheel(w))
            continue;
        // The wheel no longer hands these the focus on its way past.
        if (w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(this);
    }
}

bool ScrollingWheel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel)
        return false;
    auto* control = static_cast<QWidget*>(watched);
    if (control->hasFocus())
        return false;
    // The form's scroll bar takes the turn as if the pointer were over the
    // form's background.
    QCoreApplication::sendEvent(scroller_->verticalScrollBar(), event);
    return true;
}

} // namespace zorvik
