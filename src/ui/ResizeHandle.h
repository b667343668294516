#pragma once

#include "ui/kit/HoverWidget.h"

#include <QColor>

#include <functional>
#include <optional>

namespace zorvik {

// The 7-pixel strip between two areas with a 1-pixel line in the theme's
// ink; dragging it reports the new value through `onChange`, computed
// from the value at the start of the drag and the pointer's travel.
class ResizeHandle : public HoverWidget {
    Q_OBJECT
public:
    // `horizontal`: the strip runs top to bottom and moves sideways.
    ResizeHandle(Qt::Orientation movement, QWidget* parent = nullptr);

    void setInk(const QColor& ink);
    // The value being dragged, read when a drag starts.
    std::function<double()> current;
    // Value at the drag's start and the pointer's travel since (x or y).
    std::function<void(double start, double travel)> onChange;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    double along(const QPointF& global) const;

    Qt::Orientation movement_;
    QColor ink_ = Qt::white;
    std::optional<double> startValue_;
    double pressAt_ = 0;
};

} // namespace zorvik
