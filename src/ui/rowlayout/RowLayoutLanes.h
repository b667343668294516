#pragma once

#include "catalog/RowLayout.h"
#include "ui/rowlayout/RowLayoutEditorState.h"

#include <QRectF>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QToolButton;
class QVariantAnimation;

namespace zorvik {

struct RowLayoutColors;

// The lanes column of the row-layout editor: a lane per line of the layout,
// the "Add Line" button, then the Hidden lane, each lane a label (which
// carries the line's drag and menu) beside a box of part handles (each
// carrying the part's drag and menu). Its own coordinates are the ones the
// editor state works in. Every layout pass reports the lanes' and handles'
// frames to the state; a change of the layout slides lanes and handles to
// their new places over 150 ms. Drags draw their markers and a floating
// copy on a layer over the whole host widget (so a lane lifted past the
// column's top is not cut off); the copies report no frames. Main thread
// only.
class RowLayoutLanes final : public QWidget {
    Q_OBJECT
public:
    // One layout pass: where everything stands for a layout and a width.
    struct Lane {
        RowLayout::Slot slot;
        RowLayout::Line parts;
        QRectF frame; // label and box together
        QRectF label;
        QRectF box;
        std::vector<std::pair<RowToken, QRectF>> handles;
        std::optional<QRectF> removeButton;
        QString placeholder; // shown in a lane without parts
    };
    struct Pass {
        std::vector<Lane> lanes; // the lines in order, then Hidden
        QRectF addLine;
        double height = 0;
        RowLayoutFrames frames() const;
    };

    static constexpr double minBoxHeight = 36;
    static constexpr double addLineMargin = 2;
    static constexpr double removeButtonSize = 14;
    static constexpr int animationMs = 150;

    RowLayoutLanes(RowLayoutEditorState& state, QWidget* parent = nullptr);

    // The pass for `layout` at `width`: boxes wrap their handles onto
    // further rows when narrow.
    static Pass layOut(const RowLayout& layout, double width, QSizeF addLineSize);
    const Pass& pass() const { return pass_; }
    QToolButton* addLineButton() const { return addLine_; }
    bool animating() const;
    // The layer the drag markers and copies are drawn on.
    QWidget* dragLayer() const { return layer_; }

    // The tooltip under a point: a handle's, a label's or the remove
    // button's; empty elsewhere.
    QString tooltipAt(QPointF at) const;

    // The layout changed: lay out again and slide to it.
    void layoutChanged();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Hit {
        enum class Kind { none, handle, label, removeButton };
        Kind kind = Kind::none;
        RowLayout::Slot slot;
        RowToken token = RowToken::title;
    };
    Hit hitAt(QPointF p) const;
    void relayout(bool animate);
    Pass shownPass() const; // between the previous pass and this one while sliding
    void paintLane(QPainter& p, const Lane& lane, bool interactive, const RowLayoutColors& c) const;
    void paintOverlays(QPainter& p, const RowLayoutColors& c) const;
    void placeLayer();

    RowLayoutEditorState& state_;
    QToolButton* addLine_ = nullptr;
    QWidget* layer_ = nullptr;
    Pass pass_;
    Pass from_;
    double progress_ = 1; // 0 at the previous pass … 1 at this one
    QVariantAnimation* slide_ = nullptr;

    Hit pressed_;
    QPointF pressAt_;
    bool dragging_ = false;
};

} // namespace zorvik
