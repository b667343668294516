#pragma once

// <QWidget> first: moc cannot read <compare> before it.
#include <QWidget>

#include <QColor>
#include <QTimer>

#include <chrono>
#include <vector>

namespace zorvik {

// A title typed out in the terminal font, one user-perceived character
// (grapheme cluster) every 0.05 s, behind an amber block cursor that stays
// solid while typing and then blinks with a period of 1.06 s. The timers
// run only while the widget is shown, one at a time: the typing timer until
// the title is complete, then the blink. A new widget types from the start.
// Main thread only.
class TypingHero final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds typeInterval{50};
    static constexpr std::chrono::milliseconds blinkInterval{530};
    static constexpr int pointSize = 26;

    TypingHero(const QString& text, const QColor& amber, QWidget* parent = nullptr);

    // Characters shown, and how many there are.
    int count() const { return count_; }
    int length() const { return static_cast<int>(boundaries_.size()) - 1; }
    bool complete() const { return count_ >= length(); }
    QString shownText() const;
    // The cursor's opacity now: 1 while typing, then on and off.
    double cursorOpacity() const { return !complete() || blink_ ? 1.0 : 0.0; }

    // One tick of each timer.
    void typeStep();
    void blinkStep();
    // Whether the typing timer runs (shown and not yet complete).
    bool typing() const { return typeTimer_.isActive(); }

    void setTextColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startTimers();
    // Where the block cursor is drawn, after the characters shown.
    QRectF cursorRect() const;
    // The width of the characters shown, measured once per count.
    int shownWidth() const;

    QString text_;
    QColor amber_;
    QColor ink_;
    QFont font_;
    std::vector<int> boundaries_; // offsets of the grapheme starts, and the end
    int fullWidth_ = 0;
    mutable int shownWidth_ = 0;
    mutable int shownWidthOf_ = -1; // the count shownWidth_ was measured at
    int count_ = 0;
    bool blink_ = true;
    QTimer typeTimer_;
    QTimer blinkTimer_;
};

} // namespace zorvik
