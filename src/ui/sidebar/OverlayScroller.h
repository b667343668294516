#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

namespace zorvik {

// A slim scroller laid over the right edge of a scroll area's viewport, in
// place of the area's own scroll bar, so the content keeps its full width.
// It mirrors the area's hidden vertical bar (range, page, value) both ways
// and shows only while there is something to scroll. Owned by the area.
class OverlayScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit OverlayScroller(QAbstractScrollArea& area);
    // The handle in the text colour `ink` on the list's own `background`:
    // opaque, so its repaints never reach the rows beneath.
    void setColors(const QColor& ink, const QColor& background);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    QAbstractScrollArea& area_;
};

} // namespace zorvik
