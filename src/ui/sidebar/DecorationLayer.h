#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>

namespace zorvik {

// A see-through sheet over (or under) the sidebar's entries on which the
// sidebar paints what spans several entries; the pointer passes through it.
class DecorationLayer final : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&)>;
    DecorationLayer(Painter paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint)) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        paint_(p);
    }

private:
    Painter paint_;
};

} // namespace zorvik
