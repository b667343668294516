/*
 * Paints a sheet's rows in a single widget, without a child widget per row. Rows of one look share
 * one height, so `rowRect` places a row by arithmetic alone, and painting, clicks and the widget's
 * own height all rest on it. A hit's detail line is first fitted to its width around the match,
 * then the match's box is measured in the fitted text and painted in other colours. The functions
 * that report the shown or marked detail go through the same fitting as the painting. Colours are
 * worked out when the theme is set and only read while painting.
 */
#include "ui/overlays/SheetRows.h"

#include "catalog/Contrast.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/StatusIndicator.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

namespace zorvik {
namespace {
constexpr int outerPadding = 6;
constexpr int rowSpacing = 1;
constexpr int sheetRowPadX = 10;
constexpr int sheetRowPadY = 6;
constexpr int sheetRowCornerRadius = 6;
constexpr int partSpacing = 9; // between a session row's mark, text and symbol
constexpr double highlightTint = 0.15;
constexpr double highlightRing = 1.5;
} // namespace

SheetRows::Colors SheetRows::Colors::of(const Theme& theme) {
    Colors c;
    const QColor surface = theme.surface();
    const QColor ink = theme.ink();
    // The desktop's selection colour, as far from the sheet as a control's
    // edge must be, tints the row and rings it.
    const QColor accent = Contrast::readable(theme.appearancePalette().color(QPalette::Active, QPalette::Highlight),
                                             surface, Contrast::edgeMinimum);
    c.highlight = Theme::blended(surface, accent, highlightTint);
    // Measured again, now against the tinted row: the accent was made distinct from the plain
    // surface only, and the tint lies closer to it.
    c.ring = Contrast::readable(accent, c.highlight, Contrast::edgeMinimum);
    c.primary = Contrast::readable(withAlpha(ink, 0.88), surface);
    c.secondary = Contrast::readable(withAlpha(ink, 0.55), surface);
    // The highlighted inks are checked against the tint they are drawn on, since an ink readable
    // on the surface need not be readable there.
    c.highlightedPrimary = Contrast::readable(withAlpha(ink, 0.88), c.highlight);
    c.highlightedSecondary = Contrast::readable(withAlpha(ink, 0.55), c.highlight);
    return c;
}

// `colors_` is computed from `theme_`, so `theme_` has to be declared before it in the class. The
// dark theme serves until `setTheme` is called.
SheetRows::SheetRows(Look look, QWidget* parent)
    : QWidget(parent), look_(look), theme_(Theme::zorvikDark()), colors_(Colors::of(theme_)) {
    setObjectName("sheetRows");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SheetRows::setTheme(const Theme& theme) {
    theme_ = theme;
    colors_ = Colors::of(theme);
    update();
}

void SheetRows::setRows(std::vector<SheetRow> rows, bool selecting) {
    rows_ = std::move(rows);
    selecting_ = selecting;
    // The selection is a position, not a row: it stays at its index when the rows change and moves
    // only when the list gets too short. With 4 selected and three new rows it becomes 2. The
    // inner `max` keeps the upper bound at 0 for an empty list, as `clamp` needs bounds in order.
    selected_ = std::clamp(selected_, 0, std::max(0, static_cast<int>(rows_.size()) - 1));
    setFixedHeight(contentHeight());
    update();
}

// Nothing for a list that does not select, although `selected_` still holds an index then; code
// that paints or moves the selection asks here first.
std::optional<int> SheetRows::selected() const {
    if (!selecting_ || rows_.empty())
        return std::nullopt;
    return selected_;
}

void SheetRows::moveSelection(int step) {
    if (!selected())
        return;
    // Stops at the first and last row instead of wrapping round.
    selected_ = std::clamp(selected_ + step, 0, static_cast<int>(rows_.size()) - 1);
    update();
}

void SheetRows::selectFirst() {
    selected_ = 0;
    update();
}

QFont SheetRows::font(double points, bool medium) const {
    QFont f = QWidget::font();
    f.setPointSizeF(points);
    if (medium)
        f.setWeight(QFont::Medium);
    return f;
}

// Depends on the look and the fonts, never on a row's content, so a missing subtitle or trailing
// text leaves the height as it is. The title sizes, weights and gaps here have to agree with those
// in `paintRow`, or text is cut off or sits off centre.
int SheetRows::rowHeight() const {
    const int small = QFontMetrics(font(10)).height();
    switch (look_) {
    case Look::command: return 2 * sheetRowPadY + std::max(QFontMetrics(font(13)).height(), small);
    case Look::hit: return 2 * sheetRowPadY + QFontMetrics(font(12, true)).height() + 2 + small;
    case Look::session:
        return 2 * sheetRowPadY + std::max(int(StatusIndicator::size), QFontMetrics(font(13, true)).height() + 1 + small);
    }
    return 0;
}

// With rows 30 high, row 2 starts at 6 + 2 * 31 = 68.
QRect SheetRows::rowRect(int index) const {
    const int h = rowHeight();
    return {outerPadding, outerPadding + index * (h + rowSpacing), width() - 2 * outerPadding, h};
}

// Ends one padding below the last row: three rows of 30 give 12 + 90 + 2 = 104, where row 2 ends
// at 98. An empty list takes no height at all, not even its padding.
int SheetRows::contentHeight() const {
    const int n = static_cast<int>(rows_.size());
    if (n == 0)
        return 0;
    return 2 * outerPadding + n * rowHeight() + (n - 1) * rowSpacing;
}

QSize SheetRows::sizeHint() const { return {400, contentHeight()}; }

void SheetRows::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = rowHeight() + rowSpacing;
    const QRect dirty = event->rect();
    // Only rows touching the dirty area are painted; `h` is the step from one row to the next,
    // spacing included. With a step of 31, a dirty area from 70 to 100 gives rows 2 to 3. The
    // division rounds towards zero, so an area within the top padding gives row 0.
    const int first = std::max(0, (dirty.top() - outerPadding) / h);
    const int last = std::min(static_cast<int>(rows_.size()) - 1, (dirty.bottom() - outerPadding) / h);
    for (int i = first; i <= last; ++i) {
        const QRect r = rowRect(i);
        const bool highlighted = selected() == i;
        if (highlighted) {
            // A pen draws half its width to either side of the path, so the path moves in by half
            // the ring to keep the stroke inside the row.
            const double inset = highlightRing / 2;
            QPainterPath path;
            path.addRoundedRect(QRectF(r).adjusted(inset, inset, -inset, -inset), sheetRowCornerRadius,
                                sheetRowCornerRadius);
            p.fillPath(path, colors_.highlight);
            p.setPen(QPen(colors_.ring, highlightRing));
            p.drawPath(path);
        }
        paintRow(p, rows_[std::size_t(i)], r, highlighted);
    }
}

void SheetRows::paintRow(QPainter& p, const SheetRow& row, const QRect& r, bool highlighted) const {
    const QColor primary = highlighted ? colors_.highlightedPrimary : colors_.primary;
    const QColor secondary = highlighted ? colors_.highlightedSecondary : colors_.secondary;
    QRect inner = r.adjusted(sheetRowPadX, sheetRowPadY, -sheetRowPadX, -sheetRowPadY);
    auto draw = [&](const QFont& f, const QColor& c, const QRect& box, int align, const QString& text) {
        p.setFont(f);
        p.setPen(c);
        p.drawText(box, align, QFontMetrics(f).elidedText(text, Qt::ElideRight, box.width()));
    };
    switch (look_) {
    case Look::command: {
        const QFont small = font(10);
        const int trailingWidth = std::min(inner.width() / 2, QFontMetrics(small).horizontalAdvance(row.trailing));
        draw(small, secondary, inner, Qt::AlignRight | Qt::AlignVCenter, row.trailing);
        draw(font(13), primary, inner.adjusted(0, 0, -trailingWidth - 8, 0), Qt::AlignLeft | Qt::AlignVCenter,
             row.title);
        break;
    }
    case Look::hit: {
        const QFont title = font(12, true), small = font(10);
        const int titleH = QFontMetrics(title).height();
        QRect top(inner.left(), inner.top(), inner.width(), titleH);
        const int countWidth = QFontMetrics(small).horizontalAdvance(row.trailing);
        draw(small, secondary, top, Qt::AlignRight | Qt::AlignVCenter, row.trailing);
        draw(title, primary, top.adjusted(0, 0, -countWidth - 8, 0), Qt::AlignLeft | Qt::AlignVCenter, row.title);
        const QRect detail = hitDetailRect(r);
        const Fitted fitted = fittedDetail(row, detail.width());
        p.setFont(small);
        // The match stands out on the selection tint in the primary ink;
        // one run of text drawn twice, clipped, so no glyph moves.
        const QRect mark = markRect(fitted, detail);
        if (!mark.isEmpty()) {
            QPainterPath tint;
            tint.addRoundedRect(QRectF(mark), 3, 3);
            p.fillPath(tint, colors_.highlight);
            p.save();
            p.setClipRect(mark);
            p.setPen(colors_.highlightedPrimary);
            p.drawText(detail, Qt::AlignLeft | Qt::AlignTop, fitted.text);
            p.restore();
            p.save();
            // The second drawing leaves out the mark's box; otherwise the secondary ink would be
            // laid over the match just drawn in the primary one.
            p.setClipRegion(QRegion(detail) - QRegion(mark));
        }
        p.setPen(secondary);
        p.drawText(detail, Qt::AlignLeft | Qt::AlignTop, fitted.text);
        if (!mark.isEmpty())
            p.restore();
        break;
    }
    case Look::session: {
        const StatusSnapshot status = row.status.value_or(StatusSnapshot{});
        const double mark = StatusIndicator::size;
        StatusIndicator::paint(p, QRectF(inner.left(), inner.center().y() - mark / 2 + 0.5, mark, mark), status,
                               secondary, 0);
        // The right edge of the text moves in only for a session that needs the user, so other
        // rows use the full width.
        int right = inner.right();
        if (status.needsYou()) {
            const QPixmap symbol = SymbolPixmaps::symbol(status.systemImage(), 14, status.color(), devicePixelRatioF());
            const int w = 14;
            p.drawPixmap(QRect(right - w + 1, inner.center().y() - w / 2, w, w), symbol);
            right -= w + partSpacing;
        }
        const int left = inner.left() + int(mark) + partSpacing;
        const QFont title = font(13, true), small = font(10);
        const int titleH = QFontMetrics(title).height(), smallH = QFontMetrics(small).height();
        const int top = inner.center().y() - (titleH + 1 + smallH) / 2;
        draw(title, primary, QRect(left, top, right - left, titleH), Qt::AlignLeft | Qt::AlignVCenter, row.title);
        draw(small, secondary, QRect(left, top + titleH + 1, right - left, smallH), Qt::AlignLeft | Qt::AlignVCenter,
             row.detail);
        break;
    }
    }
}

// The line under a hit's title, starting at the same title height and gap of 2 that `rowHeight`
// counts. The + 1 is there because `QRect::bottom()` is the last row of pixels inside the
// rectangle, not the one below it.
QRect SheetRows::hitDetailRect(const QRect& r) const {
    const QRect inner = r.adjusted(sheetRowPadX, sheetRowPadY, -sheetRowPadX, -sheetRowPadY);
    const int below = inner.top() + QFontMetrics(font(12, true)).height() + 2;
    return QRect(inner.left(), below, inner.width(), inner.bottom() - below + 1);
}

// A detail without a focus is cut at its right end and gets a focus length of 0, which `markRect`
// turns into an empty box, so nothing is marked.
SheetRows::Fitted SheetRows::fittedDetail(const SheetRow& row, double width) const {
    const QFont small = font(10);
    if (row.detailFocus)
        return fitAroundFocus(row.detail, row.detailFocus->first, row.detailFocus->second, QFontMetricsF(small),
                              width);
    return {QFontMetrics(small).elidedText(row.detail, Qt::ElideRight, static_cast<int>(width)), 0, 0};
}

// Measures with the font that draws the detail; another size would shift the box off the match.
// For a box starting at 16, 40 of text before the match and a match 30 wide, the mark runs from 54
// to 88. Rounding goes outward to whole pixels, and the intersection then keeps it inside the box.
QRect SheetRows::markRect(const Fitted& fitted, const QRect& box) const {
    if (fitted.focusLength <= 0)
        return {};
    const QFontMetricsF metrics(font(10));
    const double left = box.left() + metrics.horizontalAdvance(fitted.text.left(fitted.focusStart));
    const double width = metrics.horizontalAdvance(fitted.text.mid(fitted.focusStart, fitted.focusLength));
    // A little room either side, within the box.
    const QRectF mark(left - 2, box.top(), width + 4, metrics.height());
    return mark.toAlignedRect().intersected(box);
}

QString SheetRows::shownDetail(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return {};
    const SheetRow& row = rows_[std::size_t(index)];
    const int width = look_ == Look::hit ? hitDetailRect(rowRect(index)).width()
                                         : rowRect(index).width() - 2 * sheetRowPadX;
    return fittedDetail(row, width).text;
}

QString SheetRows::markedDetail(int index) const {
    if (look_ != Look::hit || index < 0 || index >= static_cast<int>(rows_.size()))
        return {};
    const Fitted fitted = fittedDetail(rows_[std::size_t(index)], hitDetailRect(rowRect(index)).width());
    return fitted.text.mid(fitted.focusStart, fitted.focusLength);
}

QRect SheetRows::markedDetailRect(int index) const {
    if (look_ != Look::hit || index < 0 || index >= static_cast<int>(rows_.size()))
        return {};
    const QRect detail = hitDetailRect(rowRect(index));
    return markRect(fittedDetail(rows_[std::size_t(index)], detail.width()), detail);
}

QString SheetRows::fitAround(const QString& text, qsizetype focusStart, qsizetype focusLength,
                             const QFontMetricsF& metrics, double width) {
    return fitAroundFocus(text, focusStart, focusLength, metrics, width).text;
}

// Fits `text` into `width` with the focus in view, and says where the focus stands in the result.
// Say each character and the ellipsis are 10 wide, the text is "abcdefghij", the focus is "ef"
// (start 4, length 2) and the width 60. The whole text needs 100, so it starts from "…ef…" at 40,
// takes "d", then "g", and stops at "…defg…", with the focus at 2, length 2.
SheetRows::Fitted SheetRows::fitAroundFocus(const QString& text, qsizetype focusStart, qsizetype focusLength,
                                            const QFontMetricsF& metrics, double width) {
    {
        // A focus reaching past the text is cut to it: start 8 and length 5 in ten units give 8
        // and 2.
        const qsizetype end = std::clamp<qsizetype>(focusStart + focusLength, 0, text.size());
        const qsizetype start = std::clamp<qsizetype>(focusStart, 0, end);
        if (metrics.horizontalAdvance(text) <= width)
            return {text, start, end - start};
    }
    const QString ellipsis(QChar(0x2026));
    // Where characters begin and end: a cut falls only there.
    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.push_back(at);
    // The text's length has to be the last bound, as the code below takes the last index to mean
    // that nothing is cut on the right.
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    const qsizetype focusEnd = std::clamp<qsizetype>(focusStart + focusLength, 0, text.size());
    focusStart = std::clamp<qsizetype>(focusStart, 0, focusEnd);
    // The focus widened to whole characters: bounds[a] … bounds[b].
    std::size_t a = 0, b = bounds.size() - 1;
    // For an "e" with a combining accent at units 3 and 4, the bounds are 3 and 5, so a focus
    // starting at 4 is widened to start at 3.
    while (a + 1 < bounds.size() && bounds[a + 1] <= focusStart)
        ++a;
    while (b > a && bounds[b - 1] >= focusEnd)
        --b;
    const qsizetype start = bounds[a], end = bounds[b];
    const auto shown = [&](std::size_t from, std::size_t to) {
        return (from > 0 ? ellipsis : QString()) + text.mid(bounds[from], bounds[to] - bounds[from]) +
               (to + 1 < bounds.size() ? ellipsis : QString());
    };
    const auto fits = [&](std::size_t from, std::size_t to) {
        return metrics.horizontalAdvance(shown(from, to)) <= width;
    };
    if (!fits(a, b)) {
        // Wider than the row: its start shows, up to where the line is cut.
        const QString lead = a > 0 ? ellipsis : QString();
        const QString shown = metrics.elidedText(lead + text.mid(start), Qt::ElideRight, width);
        const bool cut = shown != lead + text.mid(start);
        // The units of real text on show, without either ellipsis: nine units with one at each end
        // leave 7, so a focus of 20 is reported as 7. When only an ellipsis fits, the sum can fall
        // below zero, hence the `max`.
        const qsizetype visible = std::max<qsizetype>(0, shown.size() - lead.size() - (cut ? 1 : 0));
        return {shown, lead.size(), std::min(end - start, visible)};
    }
    // Grows the narrower side by a character at a time, so the focus stays
    // in the middle until one side runs out of text or of room.
    bool leftDone = false, rightDone = false;
    // Each turn either takes in a character or closes a side for good, so the loop ends. Equal
    // widths go to the left. `fits` measures the text with its ellipses, so reaching an end of the
    // text frees the room its ellipsis took.
    while (!leftDone || !rightDone) {
        const double leftWidth = metrics.horizontalAdvance(text.mid(bounds[a], start - bounds[a]));
        const double rightWidth = metrics.horizontalAdvance(text.mid(end, bounds[b] - end));
        const bool left = !leftDone && (rightDone || leftWidth <= rightWidth);
        if (left) {
            if (a == 0 || !fits(a - 1, b))
                leftDone = true;
            else
                --a;
        } else {
            if (b + 1 == bounds.size() || !fits(a, b + 1))
                rightDone = true;
            else
                ++b;
        }
    }
    // A leading ellipsis is one UTF-16 unit and pushes the focus along by one.
    return {shown(a, b), (a > 0 ? 1 : 0) + (start - bounds[a]), end - start};
}

// The row under the pointer at release counts; the padding and the gaps between rows belong to
// none, so a release there does nothing.
void SheetRows::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (rowRect(i).contains(event->position().toPoint())) {
            emit chosen(i);
            // Leaves at once, since whoever receives `chosen` may replace the rows this loop is
            // walking.
            return;
        }
}

} // namespace zorvik
