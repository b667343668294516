#pragma once

#include <QColor>
#include <QWidget>

class QFrame;

namespace zorvik {

// A strip with a one-point hairline along its top edge: a sheet's footer
// or control bar, or, one point high, a divider. The owner sets the colour
// when it applies its theme. Main thread only.
class HairlineBar final : public QWidget {
public:
    explicit HairlineBar(QWidget* parent) : QWidget(parent) {}
    QColor hairline;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A one-point line across a column, filled with `colour`, for a layout to
// place; `parent` owns it.
QFrame* dividerLine(QWidget* parent, const char* objectName, const QColor& colour);

} // namespace zorvik
