#pragma once

#include <QObject>

class QAbstractScrollArea;
class QWidget;

namespace zorvik {

// Keeps the mouse wheel scrolling a long form: over a picker, slider or
// spin box the user has not focused (clicked or tabbed into), the wheel
// scrolls the form instead of changing the control's value. A focused
// control takes the wheel as usual. Main thread; owned by the scroll area.
class ScrollingWheel : public QObject {
    Q_OBJECT
public:
    explicit ScrollingWheel(QAbstractScrollArea* scroller);

    // Guards every value control under `root` built so far; safe to call
    // again after more were added.
    void guard(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea* scroller_;
};

} // namespace zorvik
