/*
 * Draws a title that grows by one grapheme per timer tick, followed by a block cursor that blinks
 * once the title is complete. The constructor measures the whole title and records where each
 * grapheme ends; after that, count_ is the typing state from which the shown text, its width and
 * the cursor's place are derived. Showing the widget starts the timer of the current phase and
 * hiding it stops both, so a title hidden halfway resumes where it stood.
 */
#include "ui/onboarding/TypingHero.h"

#include "terminal/FontLoader.h"

#include <QPainter>
#include <QPaintEvent>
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
    fullWidth_ = QFontMetrics(font_).horizontalAdvance(text_);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    // boundaries_[n] is the offset after n graphemes, so the leading 0 stands for the empty text
    // at count 0. An "e" with a combining accent gives 0, 2: one step, not two. An empty title
    // leaves just the 0 and is complete at once.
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
    // On the last grapheme this hands over from typing to blinking. A step taken while hidden must
    // not start a timer; showEvent() does that later.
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
        // Only the block changes: the title is not drawn again.
        update(cursorRect().toAlignedRect());
    }
}

int TypingHero::shownWidth() const {
    // The initial -1 matches no count, so the first call measures. Later blinks and repaints at
    // the same count reuse the width.
    if (shownWidthOf_ != count_) {
        shownWidth_ = QFontMetrics(font_).horizontalAdvance(shownText());
        shownWidthOf_ = count_;
    }
    return shownWidth_;
}

QRectF TypingHero::cursorRect() const {
    // Centred on the whole title, so the line does not move as it grows.
    const int full = fullWidth_ + gap + cursorWidth;
    // With a width of 400 and a full title of 200, full is 220 and left is 90; once 50 pixels are
    // typed the block starts at 90 + 50 + 4 = 144.
    const int left = (width() - full) / 2;
    return {double(left + shownWidth() + gap), height() / 2 - cursorHeight / 2.0, double(cursorWidth),
            double(cursorHeight)};
}

void TypingHero::setTextColor(const QColor& color) {
    ink_ = color;
    update();
}

QSize TypingHero::sizeHint() const {
    return {fullWidth_ + gap + cursorWidth, std::max(QFontMetrics(font_).height(), cursorHeight)};
}

void TypingHero::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics m(font_);
    const QRectF cursorAt = cursorRect();
    const int textWidth = shownWidth();
    // Works back from the block to the text's left edge (144 - 4 - 50 = 90). The text's area ends
    // where the block begins, so a blink's update does not intersect it and skips the text.
    const int left = int(cursorAt.left()) - gap - textWidth;
    if (event->rect().intersects(QRect(left, 0, textWidth + gap, height()))) {
        p.setFont(font_);
        p.setPen(ink_);
        // Centres ascent plus descent: at height 60, ascent 30 and descent 8 the baseline is 41
        // and the text spans 11 to 49.
        const int baseline = height() / 2 + (m.ascent() - m.descent()) / 2;
        p.drawText(left, baseline, shownText());
    }
    QColor cursor = amber_;
    cursor.setAlphaF(static_cast<float>(cursorOpacity()));
    QPainterPath block;
    block.addRoundedRect(cursorAt, 2, 2);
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
