#include "ui/onboarding/TypingHero.h"

#include "terminal/FontLoader.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace zorvik {
namespace {

constexpr int cursorWidth = 16;
constexpr int cursorHeight = 32;
constexpr int gap = 4;

} // namespace

TypingHero::TypingHero(const QString& text, const QColor& amber, QWidget* parent)
    : QWidget(parent), text_(text), amber_(amber), ink_(palette().color(QPalette::WindowText)) {
    setObjectName("typingHero");
    FontLoader::registerBundledFonts();
    font_ = QFont(QString::fromUtf8(FontLoader::bundledMonospaceFamily));
    font_.setPointSizeF(pointSize);
    font_.setStyleHint(QFont::Monospace);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    boundaries_.push_back(0);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        boundaries_.push_back(static_cast<int>(at));
    typeTimer_.setInterval(typeInterval);
    blinkTimer_.setInterval(blinkInterval);
    typeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&typeTimer_, &QTimer::timeout, this, &TypingHero::typeStep);
    connect(&blinkTimer_, &QTimer::timeout, this, &TypingHero::blinkStep);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TypingHero::shownText() const { return text_.left(boundaries_[std::size_t(count_)]); }

void TypingHero::typeStep() {
    if (count_ < length()) {
        ++count_;
        update();
    }
    if (complete() && isVisible())
        startTimers();
}

// Only the timer of the current phase runs: typing, then blinking. A timer
// left running with nothing to do would wake the process 20 times a second
// for as long as the page stays open.
void TypingHero::startTimers() {
    if (complete()) {
        typeTimer_.stop();
        if (!blinkTimer_.isActive())
            blinkTimer_.start();
    } else {
        blinkTimer_.stop();
        typeTimer_.start();
    }
}

void TypingHero::blinkStep() {
    if (complete()) {
        blink_ = !blink_;
        update();
    }
}

void TypingHero::setTextColor(const QColor& color) {
    ink_ = color;
    update();
}

QSize TypingHero::sizeHint() const {
    const QFontMetrics m(font_);
    return {m.horizontalAdvance(text_) + gap + cursorWidth, std::max(m.height(), cursorHeight)};
}

void TypingHero::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics m(font_);
    const QString shown = shownText();
    // Centred on the whole title, so the line does not move as it grows.
    const int full = m.horizontalAdvance(text_) + gap + cursorWidth;
    const int left = (width() - full) / 2;
    const int middle = height() / 2;
    p.setFont(font_);
    p.setPen(ink_);
    const int baseline = middle + (m.ascent() - m.descent()) / 2;
    p.drawText(left, baseline, shown);
    QColor cursor = amber_;
    cursor.setAlphaF(static_cast<float>(cursorOpacity()));
    QPainterPath block;
    block.addRoundedRect(QRectF(left + m.horizontalAdvance(shown) + gap, middle - cursorHeight / 2.0, cursorWidth,
                                cursorHeight),
                         2, 2);
    p.fillPath(block, cursor);
}

void TypingHero::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startTimers();
}

void TypingHero::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    typeTimer_.stop();
    blinkTimer_.stop();
}

} // namespace zorvik
