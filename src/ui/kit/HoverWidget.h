#pragma once

#include <QWidget>

namespace zorvik {

// A widget that knows whether the pointer is over it and paints itself
// again each time the pointer enters or leaves. Main thread only.
class HoverWidget : public QWidget {
    Q_OBJECT
public:
    explicit HoverWidget(QWidget* parent = nullptr) : QWidget(parent) {}

    bool hovering() const { return hovering_; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool hovering_ = false;
};

} // namespace zorvik
