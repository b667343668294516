#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>

class QVariantAnimation;
class QWidget;

namespace zorvik {

// How a dragged row is drawn: a little larger (about the middle of its
// leading edge), as a card on the column's colour with a soft shadow, so
// it reads as lifted above its neighbours. The amount goes from 0 to 1
// and back with a short ease-out.
class LiftEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    static constexpr double fullScale = 1.03;
    static constexpr int durationMs = 120;

    // Lifts the widget, giving it the effect if it has none.
    static void lift(QWidget* widget, const QColor& card);
    // Lets the widget down; the effect goes once it has settled.
    static void settle(QWidget* widget);
    // Whether the widget is lifted or on its way up.
    static bool isLifted(const QWidget* widget);

    double amount() const { return amount_; }
    bool rising() const { return rising_; }

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    LiftEffect(const QColor& card, QObject* parent);
    void animateTo(double target);

    QColor card_;
    double amount_ = 0;
    bool rising_ = false;
    QVariantAnimation* animation_ = nullptr;
    QImage shadow_;
    QSizeF shadowFor_;
};

} // namespace zorvik
