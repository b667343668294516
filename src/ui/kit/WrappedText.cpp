/*
 * Lays a text out line by line at construction, measuring as it goes, so that drawing only replays
 * stored positions. When the line limit cuts the text, the last line is kept apart as an elided
 * string and drawn after the layout's own lines.
 */
#include "ui/kit/WrappedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace zorvik {

WrappedText::WrappedText(const QString& text, const QFont& font, double width, int maxLines, double extraLineSpacing)
    : font_(font) {
    QString shown = text;
    // QTextLayout breaks a line at LineSeparator, not at a line feed. One character replaces one,
    // so line starts still index into this string.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_ = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    const QFontMetricsF metrics(font);
    const double leading = std::max(0.0, metrics.leading());
    double y = 0;
    layout_->beginLayout();
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A line made past the limit shows only that text is left over: it counts neither in
        // lines_ nor in the height.
        if (maxLines > 0 && lines_ == maxLines) {
            truncated_ = true;
            break;
        }
        if (lines_ > 0)
            y += extraLineSpacing + leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
        naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
        ++lines_;
    }
    layout_->endLayout();
    shownFromLayout_ = lines_;
    if (truncated_ && lines_ > 0) {
        // The last line shown takes the rest of its paragraph, cut with "…".
        const QTextLine last = layout_->lineAt(lines_ - 1);
        QString rest = shown.mid(last.textStart());
        if (const qsizetype nl = rest.indexOf(QChar::LineSeparator); nl >= 0)
            rest.truncate(nl);
        // The appended "…" marks the cut even where the rest would fit the width.
        rest = rest.trimmed() + QString::fromUtf8("…");
        elided_ = metrics.elidedText(rest, Qt::ElideRight, width);
        if (!elided_.endsWith(QString::fromUtf8("…")))
            elided_ += QString::fromUtf8("…");
        // drawText() places a baseline, hence the ascent.
        elidedAt_ = QPointF(last.position().x(), last.position().y() + last.ascent());
        shownFromLayout_ = lines_ - 1;
    }
    height_ = y;
}

WrappedText::Tail WrappedText::tailWithin(double height) const {
    if (!layout_ || lines_ == 0)
        return {0, 0};
    Tail tail{lines_, height_};
    // With three 20-pixel lines and no spacing, a height of 45 gives {1, 20}: the last two lines
    // need 40, all three 60.
    for (int i = lines_ - 1; i >= 0; --i) {
        const double top = layout_->lineAt(i).y();
        if (height_ - top > height)
            break;
        tail = {i, top};
    }
    return tail;
}

void WrappedText::draw(QPainter& painter, QPointF topLeft, const QColor& color) const {
    if (!layout_)
        return;
    painter.setPen(color);
    for (int i = 0; i < shownFromLayout_; ++i)
        layout_->lineAt(i).draw(&painter, topLeft);
    if (!elided_.isEmpty()) {
        painter.setFont(font_);
        painter.drawText(topLeft + elidedAt_, elided_);
    }
}

} // namespace zorvik
