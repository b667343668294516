/*
 * Turns pointer positions into edits of the row layout, using the lane and handle rectangles last
 * given to setFrames(). While a drag runs, its target is recomputed on each move and announced by
 * dragStateChanged; the caret, the line bar and the sample's layout are derived from that target.
 * The end of a drag computes the target once more from the release point, clears the drag and
 * writes only if something moves. Edits work on a copy of the layout and hand it to the settings
 * through write().
 */
#include "ui/rowlayout/RowLayoutEditorState.h"

#include "catalog/AppConfig.h"
#include "models/ObservedValue.h"

#include <algorithm>

namespace zorvik {
namespace {

using Slot = RowLayout::Slot;

// Top and left edges belong to a rectangle, bottom and right ones do not,
// so neighbouring lanes never both take a point.
bool holds(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// The parts of a lane; a line out of range is an empty lane.
RowLayout::Line laneParts(const RowLayout& layout, Slot slot) {
    if (slot.isHidden())
        return layout.hidden();
    if (slot.index < 0 || slot.index >= static_cast<int>(layout.lines().size()))
        return {};
    return layout.lines()[static_cast<size_t>(slot.index)];
}

// The order target() searches in: the lines from the top, then Hidden.
std::vector<Slot> lanesInOrder(const RowLayout& layout) {
    std::vector<Slot> lanes;
    for (int i = 0; i < static_cast<int>(layout.lines().size()); ++i)
        lanes.push_back(Slot::line(i));
    lanes.push_back(Slot::hidden());
    return lanes;
}

} // namespace

RowLayoutEditorState::RowLayoutEditorState(AppConfig& config, QObject* parent) : QObject(parent), config_(config) {}

const RowLayout& RowLayoutEditorState::layout() const { return config_.rowLayout(); }

bool RowLayoutEditorState::setFrames(RowLayoutFrames frames) {
    return assignIfChanged(frames_, std::move(frames));
}

// ---- geometry ----

std::vector<QRectF> RowLayoutEditorState::partFrames(RowToken token, Slot slot) const {
    std::vector<QRectF> out;
    for (RowToken t : laneParts(layout(), slot)) {
        // Leaving out the dragged part makes indexes count the others: in A B C with B dragged, C
        // has index 1.
        if (t == token)
            continue;
        if (auto it = frames_.find(RowLayoutFrame::handle(t)); it != frames_.end())
            out.push_back(it->second);
    }
    return out;
}

std::optional<RowLayoutTarget> RowLayoutEditorState::target(RowToken token, QPointF point) const {
    for (Slot lane : lanesInOrder(layout())) {
        auto it = frames_.find(RowLayoutFrame::lane(lane));
        // Growing each lane by 3 above and below closes a gap of laneSpacing (6). Lanes at y 0 to
        // 30 and 36 to 66 then meet at 33, which belongs to the lower one because bottom edges are
        // excluded.
        if (it == frames_.end() || !holds(it->second.adjusted(0, -3, 0, 3), point))
            continue;
        // The title may not be hidden, so over Hidden it has no target and a release there writes
        // nothing.
        if (lane.isHidden() && token == RowToken::title)
            return std::nullopt;
        return RowLayoutTarget{lane, RowLayout::insertionIndex(point, partFrames(token, lane))};
    }
    return std::nullopt;
}

bool RowLayoutEditorState::isCurrent(RowToken token, const RowLayoutTarget& target) const {
    const RowLayout& l = layout();
    if (!(l.slot(token) == target.slot))
        return false;
    const RowLayout::Line parts = laneParts(l, target.slot);
    const auto it = std::find(parts.begin(), parts.end(), token);
    // The two indexes compare directly although the target's counts only the other parts: in A B
    // C, B is at 1, and inserting it at 1 into A C puts it back.
    return it != parts.end() && static_cast<int>(it - parts.begin()) == target.index;
}

std::optional<QRectF> RowLayoutEditorState::caretFrame(RowToken token, const RowLayoutTarget& target) const {
    const std::vector<QRectF> others = partFrames(token, target.slot);
    if (target.index < static_cast<int>(others.size())) {
        const QRectF& r = others[static_cast<size_t>(target.index)];
        // The caret is 2 wide and centred 3 from the part, half of handleSpacing. Before a part
        // whose left edge is at 100 it spans 96 to 98; after a last part ending at 140 it spans
        // 142 to 144.
        return QRectF(r.left() - 3 - 1, r.top(), 2, r.height());
    }
    if (!others.empty()) {
        const QRectF& r = others.back();
        return QRectF(r.right() + 3 - 1, r.top(), 2, r.height());
    }
    auto it = frames_.find(RowLayoutFrame::lane(target.slot));
    if (it == frames_.end())
        return std::nullopt;
    const QRectF& f = it->second;
    // With no other parts to stand beside, the caret goes where the lane's content starts, 64 + 10
    // + 6 = 80 from the lane's left edge, and is centred vertically.
    return QRectF(f.left() + labelWidth + boxGap + laneInset, f.center().y() - 10, 2, 20);
}

std::vector<QRectF> RowLayoutEditorState::otherLineFrames(int from) const {
    std::vector<QRectF> out;
    for (int i = 0; i < static_cast<int>(layout().lines().size()); ++i) {
        // Without the moved line, an insertion index equals the line's final index: the first of
        // three lines dropped last gets 2.
        if (i == from)
            continue;
        if (auto it = frames_.find(RowLayoutFrame::lane(Slot::line(i))); it != frames_.end())
            out.push_back(it->second);
    }
    return out;
}

int RowLayoutEditorState::lineTarget(int from, double y) const {
    return RowLayout::lineInsertionIndex(y, otherLineFrames(from));
}

std::optional<QRectF> RowLayoutEditorState::lineBarFrame(const RowLayoutLineDrag& drag) const {
    const std::vector<QRectF> others = otherLineFrames(drag.from);
    // Without another line there is no edge to place the bar at.
    if (others.empty())
        return std::nullopt;
    const double x = others.front().left() + labelWidth + boxGap;
    // The bar is 2 high and centred 3 above the line it would precede, or 3 below the last one
    // when the target is past the end.
    const double y = drag.target < static_cast<int>(others.size())
                         ? others[static_cast<size_t>(std::max(drag.target, 0))].top() - 4
                         : others.back().bottom() + 2;
    return QRectF(x, y, others.front().right() - x, 2);
}

RowLayout RowLayoutEditorState::shownLayout() const {
    // A line drag takes precedence over a part drag. A part with no target under it shows the
    // stored layout.
    if (lineDrag_)
        return layout().movingLine(lineDrag_->from, lineDrag_->target);
    if (drag_ && drag_->target) {
        RowLayout copy = layout();
        copy.move(drag_->token, drag_->target->slot, drag_->target->index);
        return copy;
    }
    return layout();
}

// ---- gestures ----

void RowLayoutEditorState::dragChanged(RowToken token, QPointF start, QPointF current) {
    // Kept for the comparison at the end, so a repeated event at the same position emits nothing.
    const std::optional<RowLayoutPartDrag> before = drag_;
    if (!drag_) {
        RowLayoutPartDrag d;
        d.token = token;
        // Measured once, when the drag begins; without a reported frame the offset stays zero. A
        // press at (50, 20) on a handle centred at (46, 18) gives (4, 2).
        if (auto it = frames_.find(RowLayoutFrame::handle(token)); it != frames_.end())
            d.grab = start - it->second.center();
        drag_ = d;
    }
    drag_->location = current;
    drag_->target = target(token, current);
    if (drag_ != before)
        emit dragStateChanged();
}

void RowLayoutEditorState::dragEnded(RowToken token, QPointF end) {
    const std::optional<RowLayoutTarget> t = target(token, end);
    const bool wasDragging = drag_.has_value();
    // Cleared before the write, because the editor answers a layout change by asking for
    // shownLayout(), which would otherwise apply the old drag to the new layout.
    drag_.reset();
    if (t && !isCurrent(token, *t))
        move(token, t->slot, t->index);
    // Sent even when nothing was written, so that the preview goes away.
    if (wasDragging)
        emit dragStateChanged();
}

void RowLayoutEditorState::lineDragChanged(Slot lane, QPointF start, QPointF current) {
    // Hidden is not a line, and a single line has nowhere to go.
    if (lane.isHidden() || layout().lines().size() < 2)
        return;
    const std::optional<RowLayoutLineDrag> before = lineDrag_;
    if (!lineDrag_) {
        auto it = frames_.find(RowLayoutFrame::lane(lane));
        // Without a reported frame the press point stands in for the lane, which makes the grab
        // offset 0.
        const QRectF f = it != frames_.end() ? it->second : QRectF(start, QSizeF(0, 0));
        lineDrag_ = RowLayoutLineDrag{lane.index, current, start.y() - f.center().y(), lane.index};
    }
    lineDrag_->location = current;
    // Subtracting the grab turns the pointer's y into the lane's centre. Pressed at 40 on a lane
    // centred at 35, the grab is 5, so a pointer at 80 tests 75.
    lineDrag_->target = lineTarget(lineDrag_->from, current.y() - lineDrag_->grab);
    if (lineDrag_ != before)
        emit dragStateChanged();
}

void RowLayoutEditorState::lineDragEnded(QPointF end) {
    // Ends a gesture that never became a line drag, such as one on Hidden's label.
    if (!lineDrag_)
        return;
    const int from = lineDrag_->from;
    // Needs the grab offset, so it must be read before the drag is cleared.
    const int t = lineTarget(from, end.y() - lineDrag_->grab);
    lineDrag_.reset();
    // Index `from` among the other lines is the line's present place, so an equal target means no
    // change.
    if (t != from)
        moveLine(from, t);
    emit dragStateChanged();
}

void RowLayoutEditorState::cancelDrags() {
    if (!drag_ && !lineDrag_)
        return;
    drag_.reset();
    lineDrag_.reset();
    emit dragStateChanged();
}

// ---- edits ----

void RowLayoutEditorState::write(RowLayout layout) { config_.setRowLayout(std::move(layout)); }

void RowLayoutEditorState::move(RowToken token, Slot to, int index) {
    // A copy, since layout() refers to the settings' own object, which changes only through
    // write().
    RowLayout l = layout();
    l.move(token, to, index);
    write(std::move(l));
}

void RowLayoutEditorState::moveLine(int from, int to) {
    // Only `from` is checked here; `to` is passed on as given.
    if (from < 0 || from >= static_cast<int>(layout().lines().size()))
        return;
    write(layout().movingLine(from, to));
}

bool RowLayoutEditorState::canRemoveLine(const RowLayout& layout, int line) {
    // Only an empty line can go, so removing one never loses a part, and one line always remains.
    // The range tests come first because the last test indexes the line.
    return layout.lines().size() > 1 && line >= 0 && line < static_cast<int>(layout.lines().size()) &&
           layout.lines()[static_cast<size_t>(line)].empty();
}

bool RowLayoutEditorState::canAddLine(const RowLayout& layout) {
    return layout.lines().size() < static_cast<size_t>(RowLayout::maxLines);
}

bool RowLayoutEditorState::canReset(const RowLayout& layout) { return !(layout == RowLayout::defaultLayout()); }

void RowLayoutEditorState::removeLine(int line) {
    const RowLayout& l = layout();
    // Checked again here, so a call that did not come from an enabled menu item obeys the same
    // rule.
    if (!canRemoveLine(l, line))
        return;
    std::vector<RowLayout::Line> lines = l.lines();
    lines.erase(lines.begin() + line);
    // Hidden parts are carried over unchanged, as only the lines differ.
    write(RowLayout(lines, l.hidden()));
}

void RowLayoutEditorState::addLine() {
    const RowLayout& l = layout();
    if (!canAddLine(l))
        return;
    std::vector<RowLayout::Line> lines = l.lines();
    // The new line goes in empty, below the existing ones.
    lines.emplace_back();
    write(RowLayout(lines, l.hidden()));
}

void RowLayoutEditorState::resetToDefault() { write(RowLayout::defaultLayout()); }

} // namespace zorvik
