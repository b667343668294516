#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace zorvik {

// A text laid out once for a width, wrapping at word boundaries (inside a
// word only when a word is wider than a line) and breaking at its own line
// feeds, at most `maxLines` lines (0: no limit); a text cut short ends its
// last line with "…". `extraLineSpacing` goes between two lines. Laid out
// on construction; drawing reuses the layout. Main thread only (fonts).
class WrappedText {
public:
    WrappedText() = default;
    WrappedText(const QString& text, const QFont& font, double width, int maxLines, double extraLineSpacing = 0);

    double height() const { return height_; }
    int lineCount() const { return lines_; }
    bool truncated() const { return truncated_; }
    // The widest line drawn.
    double naturalWidth() const { return naturalWidth_; }
    void draw(QPainter& painter, QPointF topLeft, const QColor& color) const;
    // The first of the last lines that fit whole in `height`, and where its
    // top stands in the text: drawn `top` higher and clipped to `height`, the
    // text shows its newest lines, none of them cut. {lineCount(), height()}
    // when not even the last line fits.
    struct Tail {
        int firstLine = 0;
        double top = 0;
    };
    Tail tailWithin(double height) const;

private:
    std::shared_ptr<QTextLayout> layout_;
    int shownFromLayout_ = 0; // lines of the layout drawn as they are
    QString elided_;          // the last line, when cut short
    QPointF elidedAt_;
    QFont font_;
    double height_ = 0;
    double naturalWidth_ = 0;
    int lines_ = 0;
    bool truncated_ = false;
};

} // namespace zorvik
