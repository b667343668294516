#pragma once

#include "catalog/Theme.h"
#include "ui/kit/HoverWidget.h"

#include <QColor>

namespace zorvik {

class QuickTerminals;

// The strip along the foot of the pane column while the focused session's
// quick terminal is closed: a hairline, then "Quick Terminal" with its key
// hint at the right end. The whole strip is the target: a click opens the
// quick terminal (the store's toggle). Hovering tints it with the accent.
// Main thread; owned by the pane column.
class QuickTerminalPull final : public HoverWidget {
    Q_OBJECT
public:
    // The hairline and the 19-pixel row.
    static constexpr int stripHeight = 20;

    QuickTerminalPull(QuickTerminals& quickTerminals, const QColor& accent, QWidget* parent = nullptr);

    void setTheme(const Theme& theme);
    QSize sizeHint() const override { return {200, stripHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QuickTerminals& quickTerminals_;
    Theme theme_;
    QColor accent_;
};

} // namespace zorvik
