#pragma once

#include "catalog/StatusSnapshot.h"
#include "catalog/Theme.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QFontMetricsF;

namespace zorvik {

// One row of an overlay's list.
struct SheetRow {
    QString title;
    // At the right: a shortcut hint, a description or a count.
    QString trailing;
    // Under the title: a snippet or a subtitle.
    QString detail;
    // A session's status: its mark before the title, and its symbol at the
    // right while it needs the user.
    std::optional<StatusSnapshot> status;
    // The part of `detail` that must stay in view (a snippet's match), as
    // start and length in UTF-16 units: a detail too wide for the row is
    // cut on both sides around it rather than at its end.
    std::optional<std::pair<qsizetype, qsizetype>> detailFocus;
};

// The rows of an overlay, drawn in one widget so that thousands of them
// re-filter without making widgets. Three looks: commands (title and hint
// on one line), hits (title and count over a snippet) and sessions (status
// mark, title over subtitle, symbol). A list may keep a selected row, drawn
// highlighted: the first at the start, moved by the arrow keys, the one
// Return chooses. A click chooses a row.
class SheetRows final : public QWidget {
    Q_OBJECT
public:
    enum class Look { command, hit, session };

    SheetRows(Look look, QWidget* parent = nullptr);

    void setTheme(const Theme& theme);
    // New rows; a selecting list keeps its selected position (within the
    // new rows), starting at the first.
    void setRows(std::vector<SheetRow> rows, bool selecting);
    const std::vector<SheetRow>& rows() const { return rows_; }
    bool highlightsFirst() const { return selecting_ && selected_ == 0 && !rows_.empty(); }
    // The selected row; none without rows or in a list that does not select.
    std::optional<int> selected() const;
    // Moves the selection by `step` rows, stopping at either end.
    void moveSelection(int step);
    void selectFirst();
    int rowHeight() const;
    // Where a row is drawn, in this widget.
    QRect rowRect(int index) const;
    // Height of all rows with the padding around them.
    int contentHeight() const;
    // The detail of row `index` as it is drawn at the present width.
    QString shownDetail(int index) const;

    // `text` fitted to `width`: whole when it fits; else the span
    // `focusStart`/`focusLength` with as much on either side as fits,
    // balanced so the span stands in the middle where the text allows,
    // and "…" where the text is cut. Never cut inside a character (a
    // grapheme cluster); a span wider than the width shows its start.
    static QString fitAround(const QString& text, qsizetype focusStart, qsizetype focusLength,
                             const QFontMetricsF& metrics, double width);
    // fitAround's text with where the span stands in it (UTF-16 units): as
    // much of it as shows, none when nothing of it does.
    struct Fitted {
        QString text;
        qsizetype focusStart = 0;
        qsizetype focusLength = 0;
    };
    static Fitted fitAroundFocus(const QString& text, qsizetype focusStart, qsizetype focusLength,
                                 const QFontMetricsF& metrics, double width);
    // The part of row `index`'s detail drawn marked, as fitted at the
    // present width (a hit's match); empty when none.
    QString markedDetail(int index) const;
    // Where that part is drawn, in this widget; empty when none.
    QRect markedDetailRect(int index) const;

    QSize sizeHint() const override;

    // The colours rows draw with in a theme. The highlighted row is tinted
    // with the desktop's selection colour and ringed in it, the ring at 3:1
    // against the sheet and the tint; every text reads at 4.5:1 on what it
    // stands on.
    struct Colors {
        QColor highlight, ring;
        QColor primary, secondary;                       // on the sheet
        QColor highlightedPrimary, highlightedSecondary; // on the highlight
        static Colors of(const Theme& theme);
    };
    const Colors& colors() const { return colors_; }

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont font(double points, bool medium = false) const;
    // Where a hit row draws its detail, inside the row `r`.
    QRect hitDetailRect(const QRect& r) const;
    // The detail of `row` fitted to `width`, its focus marked.
    Fitted fittedDetail(const SheetRow& row, double width) const;
    // Where the marked part of `fitted` stands when drawn from `box`'s left.
    QRect markRect(const Fitted& fitted, const QRect& box) const;
    void paintRow(QPainter& p, const SheetRow& row, const QRect& r, bool highlighted) const;

    Look look_;
    Theme theme_;
    Colors colors_;
    std::vector<SheetRow> rows_;
    bool selecting_ = false;
    int selected_ = 0;
};

} // namespace zorvik
