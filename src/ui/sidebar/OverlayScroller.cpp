/*
 * Lays a second scroll bar over the viewport's right edge and keeps it in step with the area's own
 * hidden one. Values travel both ways through a pair of signal connections, while range and steps
 * come only from the hidden bar, through follow(). The geometry is worked out again after each of
 * those range changes and when the area is resized or laid out.
 */
#include "ui/sidebar/OverlayScroller.h"

#include "platform/SlimScrollbar.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace zorvik {

OverlayScroller::OverlayScroller(QAbstractScrollArea& area) : QScrollBar(Qt::Vertical, &area), area_(area) {
    setObjectName("overlayScroller");
    setCursor(Qt::ArrowCursor);
    area_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* inner = area_.verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, &OverlayScroller::follow);
    // These two connections feed each other, and the loop ends because setValue() emits nothing
    // when the value is unchanged.
    connect(inner, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
    connect(this, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    area_.installEventFilter(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setColors(palette().color(QPalette::WindowText), palette().color(QPalette::Window));
    // Above the viewport for good: raising again would repaint everything
    // under the scroller each time.
    raise();
    follow();
}

void OverlayScroller::setColors(const QColor& ink, const QColor& background) {
    QColor handle = ink, hover = ink;
    handle.setAlphaF(0.25f);
    hover.setAlphaF(0.45f);
    QColor trough = background;
    trough.setAlpha(255);
    setStyleSheet(SlimScrollbar::styleSheet(trough, handle, hover));
}

void OverlayScroller::follow() {
    const QScrollBar* inner = area_.verticalScrollBar();
    // The range goes first because setValue() clamps to it: with an old range of 0–100, a new
    // value of 250 would stop at 100.
    setRange(inner->minimum(), inner->maximum());
    setPageStep(inner->pageStep());
    setSingleStep(inner->singleStep());
    setValue(inner->value());
    setVisible(inner->maximum() > inner->minimum());
    place();
}

void OverlayScroller::place() {
    const QRect port = area_.viewport()->geometry();
    // QRect::right() is left + width - 1, hence the + 1.
    const QRect at(port.right() + 1 - SlimScrollbar::width, port.top(), SlimScrollbar::width, port.height());
    if (at != geometry())
        setGeometry(at);
}

bool OverlayScroller::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the event still goes on to the area.
    if (watched == &area_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QScrollBar::eventFilter(watched, event);
}

} // namespace zorvik
