/*
 * Takes a snapshot of what a session looks like and paints it as a tile of fixed height. A fresh
 * TileContent goes to setContent, which asks for a repaint when something visible differs;
 * paintEvent then works out header, footer and excerpt from the stored content and the present
 * size. paintEvent and shownExcerpt share layEntries, screenFont and excerptRect, so the entries
 * and lines reported as shown are the ones drawn. Mouse and key handlers touch no session: they
 * emit activated with the tile's id.
 */
#include "ui/overlays/MissionTile.h"

#include "models/Session.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/WrappedText.h"
#include "ui/kit/StatusIndicator.h"
#include "models/ObservedValue.h"

#include <QFontDatabase>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zorvik {
namespace {
// The padding counts twice in each direction: of the 210 points of height, 186 remain for header,
// excerpt and footer. Entry text starts markerWidth + markerSpacing = 19 in from the excerpt's
// left edge.
constexpr double tilePad = 12;
constexpr double spacing = 8;
constexpr double headerSpacing = 8;
constexpr double minSpacer = 4;
constexpr double entrySpacing = 4;
constexpr double markerWidth = 14;
constexpr double markerSpacing = 5;

QColor primaryOf(const Theme& t) { return t.text(); }
QColor secondaryOf(const Theme& t) { return t.text(Theme::TextTone::secondary); }
} // namespace

// ---- content ----

std::string TileContent::statusWord() const { return status.state ? status.statusTitle() : "Shell"; }

// Trailing slashes go first, so "/a/b//" becomes "/a/b" and gives "b". A path without a slash
// comes back whole, and an empty one stays empty.
std::string TileContent::lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    // The size test keeps the root as "/"; cutting after its slash would give an empty name, and
    // an empty folder means no footer.
    return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

TileContent TileContent::of(const Session& session, const std::optional<std::vector<ConversationEntry>>& entries,
                            bool screenWithoutEntries) {
    TileContent c;
    c.status = session.agent().status();
    c.title = session.displayTitle();
    c.folder = session.cwd().empty() ? std::string() : lastComponent(session.cwd());
    // No answer and an answer without entries are treated alike here. At most one of `entries` and
    // `lines` gets filled, and the drawing code relies on entries taking precedence.
    if (entries && !entries->empty())
        c.entries = *entries;
    else if (screenWithoutEntries)
        c.lines = session.lastLines(screenLines);
    return c;
}

bool TileContent::sameAs(const TileContent& o) const {
    if (!(status == o.status) || title != o.title || folder != o.folder || lines != o.lines ||
        entries.size() != o.entries.size())
        return false;
    // The size comparison above makes each index valid in both lists. When just another field of
    // an entry differs, the contents count as equal and setContent keeps the older copy.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind != o.entries[i].kind || entries[i].text != o.entries[i].text)
            return false;
    return true;
}

// The glyphs are narrow strings which layEntries reads as UTF-8. User and assistant text may wrap
// to three lines, a tool entry gets one. The return after the switch covers a value outside the
// listed kinds.
MissionTile::Marker MissionTile::marker(ConversationKind kind) {
    switch (kind) {
    case ConversationKind::user: return {"\u203a", "#ffb000", false, 3};
    case ConversationKind::assistant: return {"\u2726", "#2ecc71", true, 3};
    case ConversationKind::tool: return {"\u2699", "", false, 1};
    }
    return {"", "", false, 1};
}

// ---- the tile ----

MissionTile::MissionTile(std::string sessionID, const Theme& theme, QWidget* parent)
    : QWidget(parent), id_(std::move(sessionID)), theme_(theme) {
    setObjectName("missionTile");
    setFixedHeight(tileHeight);
    setFocusPolicy(Qt::StrongFocus);
    // With this attribute on, Qt would repaint the tile each time the mouse enters or leaves,
    // though nothing drawn here depends on hovering.
    setAttribute(Qt::WA_Hover, false);
}

void MissionTile::setContent(TileContent content) {
    if (content.sameAs(content_))
        return;
    content_ = std::move(content);
    update();
}

void MissionTile::setFocusedSession(bool focused) {
    if (assignIfChanged(focused_, focused))
        update();
}

bool MissionTile::spins() const { return StatusIndicator::spins(content_.status); }

// The header is as tall as the tallest of mark, title and status word, and the mark is centred in
// it: with a header of 20 and a mark of 12 its top is 12 + 10 - 6 = 16. paintEvent and excerptRect
// compute the same height from the same fonts, so a change to one belongs in all three.
QRectF MissionTile::indicatorRect() const {
    const double headerH = std::max({double(StatusIndicator::size), QFontMetricsF(font(12.5, QFont::DemiBold)).height(),
                                     QFontMetricsF(font(9.5, QFont::Medium)).height()});
    return {tilePad, tilePad + headerH / 2 - StatusIndicator::size / 2, StatusIndicator::size, StatusIndicator::size};
}

// Asks for a repaint of the mark alone, rounded outwards to whole pixels and grown by one for
// smooth edges. paintEvent still runs from start to end, but Qt clips its drawing to that region.
void MissionTile::advanceSpinner(int phase) {
    if (spinnerPhase_ == phase)
        return;
    spinnerPhase_ = phase;
    update(indicatorRect().toAlignedRect().adjusted(-1, -1, 1, 1));
}

QFont MissionTile::font(double points, QFont::Weight weight) const {
    QFont f = QWidget::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Tests the rounded shape rather than the rectangle, so a click at the very corner, such as (0,
// 0), does not count.
bool MissionTile::hits(QPointF at) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return shape.contains(at);
}

// One conversation entry laid out for the excerpt.
struct MissionTile::Laid {
    // `hex` points at a string literal from marker(), so it needs no owner and outlives the
    // layout.
    WrappedText glyph, text;
    const char* hex;
    bool primaryText;
    double height() const { return std::max(glyph.height(), text.height()); }
    QColor markerColour(const Theme& theme, const QColor& secondary) const {
        return *hex ? theme.legible(StatusSnapshot::hexColor(hex)) : secondary;
    }
};

void MissionTile::paintEvent(QPaintEvent*) {
    // Counts partial repaints too, so each turn of the spinner that is painted adds to it.
    ++paintCount_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QColor secondary = secondaryOf(theme_);
    const QColor primary = primaryOf(theme_);
    const QColor statusColour = content_.status.color();

    QPainterPath shape;
    shape.addRoundedRect(r, cornerRadius, cornerRadius);
    p.fillPath(shape, withAlpha(theme_.ink(), 0.06));
    // The edge is stroked inside the shape.
    const double edge = focused_ ? 2 : 1;
    QPen pen(withAlpha(statusColour, focused_ ? 0.9 : 0.25));
    pen.setWidthF(edge);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the pen's width and the radius
    // shrinks by the same amount. A focused edge of 2 gives an inset of 1 and a radius of 11; the
    // plain edge gives 0.5 and 11.5.
    p.drawRoundedRect(r.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), cornerRadius - edge / 2,
                      cornerRadius - edge / 2);
    if (hasFocus() && ring_) { // the keyboard's place, apart from the focused session's edge
        QPen ring(withAlpha(theme_.ink(), 0.7));
        ring.setWidthF(1);
        ring.setStyle(Qt::DashLine);
        p.setPen(ring);
        // Inset by 3.5 with a pen of 1, the ring covers 3 to 4 points from the border, which
        // leaves a gap beside even the focused edge of 2.
        p.drawRoundedRect(r.adjusted(3.5, 3.5, -3.5, -3.5), cornerRadius - 3, cornerRadius - 3);
    }

    const QRectF inner = r.adjusted(tilePad, tilePad, -tilePad, -tilePad);
    // Header.
    const QFont titleFont = font(12.5, QFont::DemiBold);
    const QFont wordFont = font(9.5, QFont::Medium);
    const QFontMetricsF titleMetrics(titleFont), wordMetrics(wordFont);
    const double headerH = std::max({double(StatusIndicator::size), titleMetrics.height(), wordMetrics.height()});
    const double midY = inner.top() + headerH / 2;
    StatusIndicator::paint(p, indicatorRect(), content_.status, secondary, spins() ? spinnerPhase_ : 0);
    const QString word = QString::fromStdString(content_.statusWord());
    const double wordW = wordMetrics.horizontalAdvance(word);
    p.setFont(wordFont);
    p.setPen(content_.status.state ? theme_.legible(statusColour) : secondary);
    p.drawText(QPointF(inner.right() - wordW, midY - wordMetrics.height() / 2 + wordMetrics.ascent()), word);
    const double titleLeft = inner.left() + StatusIndicator::size + headerSpacing;
    // The status word is never shortened; the title takes what is left. In a tile 300 wide with a
    // word of 40 and a mark of 12, the title starts at 32 and has 288 - 40 - 4 - 32 = 212. The
    // lower bound of zero covers a tile too narrow for both.
    const double titleRoom = std::max(0.0, inner.right() - wordW - minSpacer - titleLeft);
    p.setFont(titleFont);
    p.setPen(primary);
    p.drawText(QPointF(titleLeft, midY - titleMetrics.height() / 2 + titleMetrics.ascent()),
               titleMetrics.elidedText(QString::fromStdString(content_.title), Qt::ElideRight, titleRoom));

    // Footer.
    if (!content_.folder.empty()) {
        QFont footFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        footFont.setPointSizeF(9.5);
        const QFontMetricsF fm(footFont);
        p.setFont(footFont);
        p.setPen(secondary);
        // Text is placed by its baseline, so going up by the line height and down by the ascent
        // rests the line's bottom on the padding.
        p.drawText(QPointF(inner.left(), inner.bottom() - fm.height() + fm.ascent()),
                   fm.elidedText(QString::fromStdString(content_.folder), Qt::ElideRight, inner.width()));
    }

    // Excerpt: its newest part, whole lines only.
    const QRectF excerpt = excerptRect();
    const Excerpt shown = shownExcerpt();
    p.save();
    p.setClipRect(excerpt);
    if (!content_.entries.empty()) {
        // Laid out at the same width as in shownExcerpt, so `firstEntry` is a valid index into
        // this list.
        const std::vector<Laid> laid = layEntries(excerpt.width());
        double y = excerpt.top();
        for (std::size_t i = std::size_t(shown.firstEntry); i < laid.size(); ++i) {
            const Laid& e = laid[i];
            // The newest entry alone too tall: its own newest lines.
            const double lift = shown.firstLine > 0 ? e.text.tailWithin(excerpt.height()).top : 0;
            e.glyph.draw(p, QPointF(excerpt.left(), y), e.markerColour(theme_, secondary));
            // The text moves up by the height of its skipped lines and the clip hides them, while
            // the glyph stays at the top of the excerpt.
            e.text.draw(p, QPointF(excerpt.left() + markerWidth + markerSpacing, y - lift),
                        e.primaryText ? primary : secondary);
            y += e.height() + entrySpacing;
        }
    } else if (!content_.lines.empty()) {
        // Font and width have to match those in shownExcerpt, or the wrapped lines it counts would
        // differ from the ones drawn here.
        const WrappedText lines(QString::fromStdString(content_.lines), screenFont(), excerpt.width(), 0);
        lines.draw(p, excerpt.topLeft() - QPointF(0, lines.tailWithin(excerpt.height()).top), secondary);
    }
    p.restore();
}

std::vector<MissionTile::Laid> MissionTile::layEntries(double width) const {
    const QFont markerFont = font(9, QFont::Bold);
    const QFont textFont = font(10.5);
    std::vector<Laid> laid;
    for (const ConversationEntry& e : content_.entries) {
        const Marker m = marker(e.kind);
        laid.push_back({WrappedText(QString::fromUtf8(m.glyph), markerFont, markerWidth, 1),
                        WrappedText(QString::fromStdString(e.text), textFont, width - markerWidth - markerSpacing,
                                    m.maxLines),
                        m.hex, m.primaryText});
    }
    return laid;
}

QFont MissionTile::screenFont() const {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(10);
    return mono;
}

// With a header of 20 and a footer line of 14 the excerpt runs from 12 + 20 + 8 = 40 to 198 - 14 -
// 8 = 176. Without a folder it reaches down to 198. The height never goes below zero.
QRectF MissionTile::excerptRect() const {
    const QRectF inner = QRectF(rect()).adjusted(tilePad, tilePad, -tilePad, -tilePad);
    const double headerH = std::max({double(StatusIndicator::size), QFontMetricsF(font(12.5, QFont::DemiBold)).height(),
                                     QFontMetricsF(font(9.5, QFont::Medium)).height()});
    double bottom = inner.bottom();
    if (!content_.folder.empty()) {
        QFont footFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        footFont.setPointSizeF(9.5);
        bottom -= QFontMetricsF(footFont).height() + spacing;
    }
    const double top = inner.top() + headerH + spacing;
    return {inner.left(), top, inner.width(), std::max(0.0, bottom - top)};
}

MissionTile::Excerpt MissionTile::shownExcerpt() const {
    const QRectF room = excerptRect();
    Excerpt shown;
    if (!content_.entries.empty()) {
        const std::vector<Laid> laid = layEntries(room.width());
        // From the newest back, as many as fit whole.
        double used = 0;
        // Walks from the newest entry to older ones; the gap is charged for each entry but the
        // newest. With heights 40, 30, 50 and room for 100, 50 fits, 34 more makes 84, and another
        // 44 would make 128, so `first` ends at 1.
        std::size_t first = laid.size();
        while (first > 0) {
            const double h = laid[first - 1].height() + (first < laid.size() ? entrySpacing : 0);
            if (used + h > room.height())
                break;
            used += h;
            --first;
        }
        // Not even the newest entry fits, so it is shown in part. A `firstLine` above zero is what
        // tells paintEvent to shift the text.
        if (first == laid.size()) {
            first = laid.size() - 1;
            const WrappedText& newest = laid.back().text;
            shown.firstLine = newest.tailWithin(room.height()).firstLine;
            shown.lineCount = newest.lineCount();
        }
        shown.firstEntry = static_cast<int>(first);
    } else if (!content_.lines.empty()) {
        const WrappedText lines(QString::fromStdString(content_.lines), screenFont(), room.width(), 0);
        shown.firstLine = lines.tailWithin(room.height()).firstLine;
        shown.lineCount = lines.lineCount();
    }
    return shown;
}

void MissionTile::mousePressEvent(QMouseEvent* event) {
    // A press of another button clears the flag, which cancels a click already begun with the left
    // one.
    pressed_ = event->button() == Qt::LeftButton && hits(event->position());
    event->accept();
}

void MissionTile::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press, even when the mouse has left it, so
    // the position is tested again: dragging off the tile cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && hits(event->position());
    pressed_ = false;
    if (click)
        emit activated(id_);
}

void MissionTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the numeric pad carries KeypadModifier and counts as plain. Combinations such
        // as Ctrl+Return go on to QWidget, which leaves them for the parent.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            emit activated(id_);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void MissionTile::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Shown where the keyboard moved it, not where the sheet put it.
    ring_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
            event->reason() == Qt::ShortcutFocusReason;
    update();
}

// `ring_` keeps its value; paintEvent also asks hasFocus(), so a repaint is enough to take the
// ring away.
void MissionTile::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace zorvik
