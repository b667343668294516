/*
 * Lays out, draws and handles the pointer for a stack of lanes, one for each line of the layout
 * with Hidden at the bottom. layOut turns a layout and a width into a Pass of rectangles; relayout
 * stores it and hands its frames to the shared editor state. Mouse events are tested against that
 * Pass and passed on as drags to the state, whose signal repaints the lanes and a layer above them
 * that shows what is being carried. During a slide the painted positions are blended from the
 * previous Pass, while hits and frames already use the new one.
 */
#include "ui/rowlayout/RowLayoutLanes.h"

#include "catalog/AppConfig.h"
#include "ui/kit/AmountAnimation.h"
#include "ui/kit/WidgetColors.h"
#include "ui/rowlayout/RowLayoutCommands.h"
#include "ui/rowlayout/RowLayoutLook.h"
#include "ui/kit/RowLineFlow.h"
#include "ui/kit/TextWidgets.h"
#include "ui/kit/SymbolPixmaps.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QIcon>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>

namespace zorvik {
namespace {

using Slot = RowLayout::Slot;
using State = RowLayoutEditorState;

constexpr double labelPadY = 8;
constexpr double gripSize = 10;
constexpr double gripGap = 5;
constexpr double boxRadius = 8;
constexpr double placeholderInset = 4;
constexpr double floatingPad = 2;
constexpr double floatingRadius = 9;

QFont labelFont() { return interfaceFont(12, QFont::Normal); }   // callout
QFont placeholderFont() { return interfaceFont(10, QFont::Normal); } // caption

QString labelText(Slot slot) { return slot.isHidden() ? QString("Hidden") : QString("Line %1").arg(slot.index + 1); }

QString placeholderText(Slot slot) {
    return slot.isHidden() ? QString("Drag a part here to leave it out") : QString::fromUtf8("Empty — takes no space");
}

// Plain linear blend: t = 0 gives a and t = 1 gives b. From 10 to 30 at 0.25 it gives 15.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    return {lerp(a.left(), b.left(), t), lerp(a.top(), b.top(), t), lerp(a.width(), b.width(), t),
            lerp(a.height(), b.height(), t)};
}

// The grip, three short bars: drawn on whole pixels, since the symbol's
// strokes run together at this size.
void paintGrip(QPainter& p, QPointF topLeft, const QColor& colour) {
    // Antialiasing goes off for the bars alone; the restore brings it back for the rounded shapes
    // painted afterwards with the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // The bars start 2, 5 and 8 below the top of the 10-unit square. Each is 8 wide, leaving 1
    // free on either side.
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRectF(topLeft.x() + 1, topLeft.y() + 2 + 3 * i, gripSize - 2, 1), colour);
    p.restore();
}

// Places one lane with its top at y. The parts are wrapped into rows by width, the rows' heights
// decide the box's height, and the taller of box and label decides the lane's. Coordinates are
// those of the lanes widget.
RowLayoutLanes::Lane layOutLane(Slot slot, const RowLayout::Line& parts, double y, double width, bool removable) {
    RowLayoutLanes::Lane lane;
    lane.slot = slot;
    lane.parts = parts;
    const double boxX = State::labelWidth + State::boxGap;
    // A widget narrower than the label column gets a box of width 0 rather than a negative one.
    const double boxW = std::max(0.0, width - boxX);

    // items and sizes run parallel to parts, so a placement's index from the flow can be used in
    // all three.
    std::vector<RowLineFlow::Item> items;
    std::vector<QSizeF> sizes;
    for (RowToken t : parts) {
        sizes.push_back(RowLayoutHandle::size(t));
        items.push_back({sizes.back().width(), RowLineFlow::Sizing::fixed()});
    }
    const auto rows = RowLineFlow::arrange(items, std::max(0.0, boxW - 2 * State::laneInset), State::handleSpacing);
    std::vector<double> rowHeights;
    double contentH = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        double h = 0;
        for (const auto& placement : rows[r])
            h = std::max(h, sizes[static_cast<size_t>(placement.index)].height());
        rowHeights.push_back(h);
        // Spacing is added before every row but the first. Rows of 22 and 18 with a spacing of 6
        // would give 22 + 6 + 18 = 46.
        contentH += h + (r > 0 ? State::handleSpacing : 0);
    }
    // The minimum keeps a lane without parts tall enough to see and to drop on; its content height
    // is 0.
    const double boxH = std::max(RowLayoutLanes::minBoxHeight, contentH + 2 * State::laneInset);
    const double labelH = QFontMetricsF(labelFont()).height() + 2 * labelPadY;
    const double laneH = std::max(boxH, labelH);

    lane.frame = QRectF(0, y, width, laneH);
    lane.label = QRectF(0, y, State::labelWidth, laneH);
    // The box is centred in the lane, which matters when the label is the taller of the two.
    lane.box = QRectF(boxX, y + (laneH - boxH) / 2, boxW, boxH);

    // Centres the rows in the box. When the minimum height does not apply, this comes to exactly
    // one inset below the top.
    double rowY = lane.box.top() + (boxH - contentH) / 2;
    for (size_t r = 0; r < rows.size(); ++r) {
        double x = lane.box.left() + State::laneInset;
        for (const auto& placement : rows[r]) {
            const QSizeF s = sizes[static_cast<size_t>(placement.index)];
            lane.handles.emplace_back(parts[static_cast<size_t>(placement.index)],
                                      QRectF(x, rowY + (rowHeights[r] - s.height()) / 2, s.width(), s.height()));
            x += s.width() + State::handleSpacing;
        }
        rowY += rowHeights[r] + State::handleSpacing;
    }
    if (parts.empty())
        lane.placeholder = placeholderText(slot);
    // A line that still holds parts gets no remove button, so it has to be emptied first.
    if (removable && parts.empty()) {
        const double s = RowLayoutLanes::removeButtonSize;
        lane.removeButton = QRectF(lane.box.right() - 2 - s, lane.box.center().y() - s / 2, s, s);
    }
    return lane;
}

// Draws what the lanes hand it, over everything else in the host; takes no
// pointer events.
class DragLayer final : public QWidget {
public:
    DragLayer(std::function<void(QPainter&)> paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background of its own the layer leaves the widgets below it visible.
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName("rowLayoutDragLayer");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

} // namespace

// Flattens the lanes into one map. Handles are keyed by token alone, without their lane, so this
// relies on each token being in just one lane; a repeated one would keep the last rectangle.
RowLayoutFrames RowLayoutLanes::Pass::frames() const {
    RowLayoutFrames out;
    for (const Lane& lane : lanes) {
        out[RowLayoutFrame::lane(lane.slot)] = lane.frame;
        for (const auto& [token, rect] : lane.handles)
            out[RowLayoutFrame::handle(token)] = rect;
    }
    return out;
}

// Works from its arguments alone, so heightForWidth can try a width without disturbing what is on
// screen. y runs downwards: the lines, the Add Line button with a margin above and below, then
// Hidden.
RowLayoutLanes::Pass RowLayoutLanes::layOut(const RowLayout& layout, double width, QSizeF addLineSize) {
    Pass pass;
    double y = 0;
    // With a single line left no remove button is made, so the pointer cannot take the last line
    // away. Hidden is passed false below for the same purpose.
    const bool removable = layout.lines().size() >= 2;
    for (size_t i = 0; i < layout.lines().size(); ++i) {
        if (i > 0)
            y += State::laneSpacing;
        pass.lanes.push_back(layOutLane(Slot::line(static_cast<int>(i)), layout.lines()[i], y, width, removable));
        y = pass.lanes.back().frame.bottom();
    }
    y += State::laneSpacing;
    pass.addLine = QRectF(QPointF(State::labelWidth + State::boxGap, y + addLineMargin), addLineSize);
    y = pass.addLine.bottom() + addLineMargin + State::laneSpacing;
    pass.lanes.push_back(layOutLane(Slot::hidden(), layout.hidden(), y, width, false));
    pass.height = pass.lanes.back().frame.bottom();
    return pass;
}

RowLayoutLanes::RowLayoutLanes(RowLayoutEditorState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("rowLayoutLanes");
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lanes wrap their parts, so a parent layout has to ask for the height at the width it gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    setMouseTracking(true); // the pointer's shape over what can be dragged
    addLine_ = new QToolButton(this);
    addLine_->setObjectName("addLine");
    addLine_->setText("Add Line");
    addLine_->setAutoRaise(true);
    addLine_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addLine_->setIconSize(QSize(11, 11));
    // The button can be reached with Tab, but clicking it does not take the keyboard focus.
    addLine_->setFocusPolicy(Qt::TabFocus);
    connect(addLine_, &QToolButton::clicked, this, [this] { state_.addLine(); });

    slide_ = amountAnimation(this, animationMs, QEasingCurve::OutCubic, progress_, [this] { update(); });
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    // shownPass returns pass_ itself from 1 upwards, so setting exactly 1 ends the blending.
    connect(slide_, &QVariantAnimation::finished, this, [this] {
        progress_ = 1;
        update();
    });
    // The layer spans the host (the lanes themselves without one).
    QWidget* host = parent ? parent : this;
    layer_ = new DragLayer(
        [this](QPainter& p) {
            // The layer paints in the host's coordinates. Moving the origin to the lanes' own
            // corner lets paintOverlays use the same rectangles as paintLane.
            p.translate(mapTo(layer_->parentWidget(), QPoint()));
            paintOverlays(p, RowLayoutColors::of(palette()));
        },
        host);
    // A host that is the lanes widget itself needs no filter, since resizeEvent places the layer
    // in that case.
    if (host != this)
        host->installEventFilter(this);
    placeLayer();
    connect(&state_, &RowLayoutEditorState::dragStateChanged, this, [this] {
        update();
        // Siblings added to the host after the layer would cover it, so it is raised again with
        // every change of the drag.
        layer_->raise();
        layer_->update();
    });
    // Needs the button, the animation and the state, and gives the state its first set of frames.
    relayout(false);
}

void RowLayoutLanes::placeLayer() { layer_->setGeometry(layer_->parentWidget()->rect()); }

// Only looks on: the host's resize is passed along, not swallowed.
bool RowLayoutLanes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == layer_->parentWidget() && event->type() == QEvent::Resize)
        placeLayer();
    return QWidget::eventFilter(watched, event);
}

bool RowLayoutLanes::animating() const { return slide_->state() == QAbstractAnimation::Running; }

// The entry point after the layout itself has changed. It slides only when visible, and
// updateGeometry tells the parent layout that the height for this width may be different now.
void RowLayoutLanes::layoutChanged() {
    relayout(isVisible());
    updateGeometry();
}

// Makes pass_ match the state's layout at the current width. With animate false a slide already
// under way is not stopped; it carries on towards the new positions.
void RowLayoutLanes::relayout(bool animate) {
    const RowLayout& layout = state_.layout();
    addLine_->setIcon(QIcon(SymbolPixmaps::symbol("plus", 11, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    addLine_->setEnabled(State::canAddLine(layout));
    addLine_->setToolTip(RowLayoutCommands::addLineTooltip(layout));
    Pass next = layOut(layout, width(), addLine_->sizeHint());
    if (animate) {
        // Taken while pass_ and progress_ still describe the old picture. A lane caught halfway
        // from 0 to 40 therefore starts the next slide at 20 and does not jump. Replacing pass_
        // first would lose that position.
        from_ = shownPass();
        progress_ = 0;
        slide_->stop();
        slide_->start();
    }
    pass_ = std::move(next);
    // The button moves to its final place at once; lanes and handles are what slides.
    addLine_->setGeometry(pass_.addLine.toAlignedRect());
    // The state gets the final rectangles, not the blended ones, so drop targets do not shift
    // during a slide.
    state_.setFrames(pass_.frames());
    update();
}

RowLayoutLanes::Pass RowLayoutLanes::shownPass() const {
    if (progress_ >= 1)
        return pass_;
    Pass shown = pass_;
    for (Lane& lane : shown.lanes) {
        const auto before = std::find_if(from_.lanes.begin(), from_.lanes.end(),
                                         [&](const Lane& l) { return l.slot == lane.slot; });
        if (before != from_.lanes.end()) {
            lane.frame = lerp(before->frame, lane.frame, progress_);
            lane.label = lerp(before->label, lane.label, progress_);
            lane.box = lerp(before->box, lane.box, progress_);
        }
        for (auto& [token, rect] : lane.handles) {
            for (const Lane& l : from_.lanes)
                for (const auto& [t, r] : l.handles)
                    if (t == token)
                        rect = lerp(r, rect, progress_);
        }
    }
    return shown;
}

int RowLayoutLanes::heightForWidth(int width) const {
    // Rounded up, because font heights can be fractional and rounding down would cut the last
    // lane.
    return static_cast<int>(std::ceil(layOut(state_.layout(), width, addLine_->sizeHint()).height));
}

QSize RowLayoutLanes::sizeHint() const { return {400, heightForWidth(std::max(width(), 400))}; }
QSize RowLayoutLanes::minimumSizeHint() const { return {240, 0}; }

void RowLayoutLanes::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Here the layer is a child of the lanes, and no event filter watches for the resize.
    if (layer_->parentWidget() == this)
        placeLayer();
    relayout(false);
}

// ---- drawing ----

void RowLayoutLanes::paintLane(QPainter& p, const Lane& lane, bool interactive, const RowLayoutColors& c) const {
    const double dpr = devicePixelRatioF();
    // The label: a grip (kept but not shown on Hidden, so the texts line up)
    // and the lane's name.
    if (!lane.slot.isHidden())
        paintGrip(p, QPointF(lane.label.left(), std::round(lane.label.center().y() - gripSize / 2)), c.tertiary);
    p.setFont(labelFont());
    p.setPen(c.secondary);
    p.drawText(lane.label.adjusted(gripSize + gripGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               labelText(lane.slot));

    const std::optional<RowLayoutPartDrag>& drag = state_.drag();
    const bool highlighted = interactive && drag && drag->target && drag->target->slot == lane.slot;
    QPainterPath box;
    box.addRoundedRect(lane.box, boxRadius, boxRadius);
    p.fillPath(box, withAlpha(c.primary, highlighted ? 0.06 : 0.025));
    QPen outline(highlighted ? c.accent : withAlpha(c.primary, 0.10), highlighted ? 1.5 : 1);
    if (lane.slot.isHidden())
        outline.setDashPattern({4 / outline.widthF(), 3 / outline.widthF()});
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    // A stroke straddles its path, so moving in by half its width keeps it inside the box. A width
    // of 1.5 moves it 0.75 and brings the radius from 8 to 7.25.
    const double in = outline.widthF() / 2;
    p.drawRoundedRect(lane.box.adjusted(in, in, -in, -in), boxRadius - in, boxRadius - in);

    const QRectF content = lane.box.adjusted(State::laneInset, State::laneInset, -State::laneInset, -State::laneInset);
    if (!lane.placeholder.isEmpty()) {
        p.setFont(placeholderFont());
        p.setPen(c.tertiary);
        // The vertical inset is taken back so that the text is centred over the box's full height.
        p.drawText(content.adjusted(placeholderInset, -State::laneInset, -placeholderInset, State::laneInset),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lane.placeholder);
    }
    if (interactive && lane.removeButton) {
        const QPixmap minus = SymbolPixmaps::symbol("minus.circle", removeButtonSize, c.secondary, dpr);
        p.drawPixmap(lane.removeButton->topLeft(), minus);
    }
    for (const auto& [token, rect] : lane.handles) {
        const bool dragged = interactive && drag && drag->token == token;
        // Multiplies instead of setting, because paintEvent may already have faded the whole lane;
        // the division afterwards returns to that value.
        p.setOpacity(p.opacity() * (dragged ? 0.3 : 1.0));
        RowLayoutHandle::paint(p, rect, token, lane.slot.isHidden(), false, c);
        p.setOpacity(p.opacity() / (dragged ? 0.3 : 1.0));
    }
}

// Draws the caret or bar at the drop place first and the carried item after it, so the item lies
// on top. Rectangles are in the lanes' coordinates.
void RowLayoutLanes::paintOverlays(QPainter& p, const RowLayoutColors& c) const {
    if (const auto& drag = state_.drag()) {
        // No caret is drawn where isCurrent reports that the part is already at the target.
        if (drag->target && !state_.isCurrent(drag->token, *drag->target))
            if (auto caret = state_.caretFrame(drag->token, *drag->target)) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.accent);
                p.drawRoundedRect(*caret, caret->width() / 2, caret->width() / 2);
            }
        QRectF lifted(QPointF(), RowLayoutHandle::size(drag->token));
        // grab is the pointer's offset from the part's centre. With the pointer at x = 200 and a
        // grab of 12 the centre lies at 188, so the part stays under the same spot of the pointer.
        lifted.moveCenter(drag->location - drag->grab);
        RowLayoutHandle::paint(p, lifted, drag->token, false, true, c);
    }
    if (const auto& line = state_.lineDrag()) {
        auto it = state_.frames().find(RowLayoutFrame::lane(Slot::line(line->from)));
        // A dragged line without a frame, or further down without a lane, draws nothing.
        if (it == state_.frames().end())
            return;
        const QRectF r = it->second;
        if (line->target != line->from)
            if (auto bar = state_.lineBarFrame(*line)) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.accent);
                p.drawRoundedRect(*bar, bar->height() / 2, bar->height() / 2);
            }
        const auto lane = std::find_if(pass_.lanes.begin(), pass_.lanes.end(),
                                       [&](const Lane& l) { return l.slot == Slot::line(line->from); });
        if (lane == pass_.lanes.end())
            return;
        // A copy of the lane, centred where the dragged lane's centre is.
        const double centreY = line->location.y() - line->grab;
        QRectF plate(r.left(), 0, r.width(), r.height() + 2 * floatingPad);
        plate.moveCenter(QPointF(r.center().x(), centreY));
        paintRoundedShadow(p, plate, floatingRadius, 0.30, 8, 3);
        QPainterPath path;
        path.addRoundedRect(plate, floatingRadius, floatingRadius);
        p.fillPath(path, c.window);
        Lane copy = *lane;
        // The copy moves vertically only. For a lane at 100, 40 tall, with its centre wanted at
        // 150, the plate is 44 tall with its top at 128. The shift is 128 + 2 - 100 = 30, which
        // puts the copy at 130 to 170.
        const QPointF shift(0, plate.top() + floatingPad - r.top());
        copy.frame.translate(shift);
        copy.label.translate(shift);
        copy.box.translate(shift);
        for (auto& h : copy.handles)
            h.second.translate(shift);
        paintLane(p, copy, false, c);
    }
}

void RowLayoutLanes::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const RowLayoutColors c = RowLayoutColors::of(palette());
    const Pass shown = shownPass();
    const auto& line = state_.lineDrag();
    for (const Lane& lane : shown.lanes) {
        const bool lifted = line && lane.slot == Slot::line(line->from);
        // Set outright for each lane, so the fading of a lifted line does not carry over to the
        // next.
        p.setOpacity(lifted ? 0.3 : 1.0);
        paintLane(p, lane, true, c);
    }
}

// ---- pointer ----

RowLayoutLanes::Hit RowLayoutLanes::hitAt(QPointF at) const {
    for (const Lane& lane : pass_.lanes) {
        if (lane.removeButton && lane.removeButton->contains(at))
            return {Hit::Kind::removeButton, lane.slot, RowToken::title};
        for (const auto& [token, rect] : lane.handles) {
            // A handle is hit by its rounded shape, so its cut-off corners do not count.
            QPainterPath plate;
            plate.addRoundedRect(rect, RowLayoutHandle::radius, RowLayoutHandle::radius);
            if (plate.contains(at))
                return {Hit::Kind::handle, lane.slot, token};
        }
        if (lane.label.contains(at))
            return {Hit::Kind::label, lane.slot, RowToken::title};
    }
    return {};
}

void RowLayoutLanes::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press is only remembered here. Whether it becomes a drag or a click is settled by the
    // later move and release.
    pressed_ = hitAt(event->position());
    pressAt_ = event->position();
    dragging_ = false;
}

void RowLayoutLanes::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        const Hit hover = hitAt(event->position());
        // A line's label shows the open hand only when there is another line to trade places with;
        // Hidden's label never does.
        const bool grabbable = hover.kind == Hit::Kind::handle ||
                               (hover.kind == Hit::Kind::label && !hover.slot.isHidden() &&
                                state_.layout().lines().size() > 1);
        if (grabbable)
            setCursor(Qt::OpenHandCursor);
        else
            unsetCursor();
        return;
    }
    if (pressed_.kind == Hit::Kind::none || pressed_.kind == Hit::Kind::removeButton)
        return;
    const QPointF at = event->position();
    // The distance is the straight line from the press: 3 across and 4 down count as 5. Once
    // passed it is not tested again, so coming back near the start does not end the drag.
    if (!dragging_ && QLineF(pressAt_, at).length() < State::dragStart)
        return;
    if (!dragging_)
        setCursor(Qt::ClosedHandCursor);
    dragging_ = true;
    if (pressed_.kind == Hit::Kind::handle)
        state_.dragChanged(pressed_.token, pressAt_, at);
    else
        state_.lineDragChanged(pressed_.slot, pressAt_, at);
}

void RowLayoutLanes::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Copied and cleared before the state is told, so anything that call sets off finds no press
    // in progress.
    const Hit pressed = pressed_;
    const bool dragged = dragging_;
    pressed_ = {};
    dragging_ = false;
    if (dragged) {
        unsetCursor();
        if (pressed.kind == Hit::Kind::handle)
            state_.dragEnded(pressed.token, event->position());
        else
            state_.lineDragEnded(event->position());
        return;
    }
    if (pressed.kind == Hit::Kind::removeButton) {
        const Hit now = hitAt(event->position());
        // Counts as a click only if the pointer is still on the same line's button; sliding off
        // before the release cancels it.
        if (now.kind == Hit::Kind::removeButton && now.slot == pressed.slot)
            state_.removeLine(pressed.slot.index);
    }
}

void RowLayoutLanes::contextMenuEvent(QContextMenuEvent* event) {
    const Hit hit = hitAt(event->pos());
    std::vector<RowLayoutCommands::Item> items;
    if (hit.kind == Hit::Kind::handle)
        items = RowLayoutCommands::handleMenu(state_, hit.token);
    else if (hit.kind == Hit::Kind::label && !hit.slot.isHidden())
        items = RowLayoutCommands::lineMenu(state_, hit.slot.index);
    // Empty space, a remove button and Hidden's label leave the list empty, so no menu opens
    // there.
    if (items.empty())
        return;
    // exec runs its own event loop, in which the lanes may be destroyed and take their child menu
    // with them. The guarded pointer is then null, and deleting null does nothing.
    QPointer<QMenu> menu = RowLayoutCommands::menu(items, this);
    menu->exec(event->globalPos());
    delete menu;
}

void RowLayoutLanes::leaveEvent(QEvent* event) {
    // A drag may leave the widget and go on, so the closed hand stays until the release.
    if (!dragging_)
        unsetCursor();
    QWidget::leaveEvent(event);
}

// The theme's look changed: the button's symbol takes the new colour.
void RowLayoutLanes::changeEvent(QEvent* event) {
    // A palette change can arrive during construction. The layer is made after the button and the
    // animation, so once it exists relayout has what it uses.
    if (event->type() == QEvent::PaletteChange && layer_)
        relayout(false);
    QWidget::changeEvent(event);
}

// Shares hitAt with the mouse handling, so a tip describes what a press at that point would take
// hold of. Elsewhere it is empty.
QString RowLayoutLanes::tooltipAt(QPointF at) const {
    const Hit hit = hitAt(at);
    switch (hit.kind) {
    case Hit::Kind::handle:
        return RowLayoutCommands::handleTooltip(hit.token);
    case Hit::Kind::label:
        return RowLayoutCommands::laneLabelTooltip(hit.slot.isHidden());
    case Hit::Kind::removeButton:
        return RowLayoutCommands::removeLineTooltip;
    case Hit::Kind::none:
        break;
    }
    return {};
}

bool RowLayoutLanes::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tooltipAt(help->pos());
        // An empty tip hides the one still showing, which would otherwise linger after the pointer
        // has moved off its part.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace zorvik
