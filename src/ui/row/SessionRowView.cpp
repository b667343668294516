/*
 * Draws one session as a sidebar row and turns pointer input on it into signals, commands and an
 * in-place rename. Content passes through two cached stages: session and settings become a plan of
 * measured parts, then the plan and a width become placed rectangles, which painting, the title's
 * hit test and the rename field read. When the content changes, the plan is rebuilt before the
 * heights are compared, and the parent layout is told if the height differs. Hover, focus, drag,
 * menu and rename state together decide whether the delayed preview is asked for. Actions that may
 * outlive the session find it again by id in the store.
 */
#include "ui/kit/AmountAnimation.h"
#include "ui/row/SidebarItems.h"
#include "ui/row/SessionRowView.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "catalog/AppConfig.h"
#include "status/integrations/AgentIntegrations.h"
#include "ui/kit/WidgetColors.h"
#include "ui/kit/ContextMenus.h"
#include "ui/row/SidebarCommands.h"
#include "ui/kit/StatusIndicator.h"
#include "ui/kit/SymbolPixmaps.h"
#include "ui/kit/TextWidgets.h"
#include "models/ObservedValue.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLineF>
#include <QLineEdit>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zorvik {
namespace {

constexpr double laneSlot = 3;      // reserved at all times
constexpr double laneIdle = 3;      // unfocused lane width
constexpr double laneActive = 6;    // focused: over the leading padding
constexpr double padLeading = 8;
constexpr double padTrailing = 8;
constexpr double contentSpacing = 10;
constexpr double indicatorTop = 1;
constexpr double bellSize = 9;
constexpr double closeSize = 18;
constexpr double sessionRowCornerRadius = 9;
constexpr int focusAnimationMs = 280;

// One value shared by every row; empty means it has not been decided yet.
std::optional<bool>& multipleAgentsValue() {
    static std::optional<bool> value;
    return value;
}

} // namespace

// Decided on the first call and then kept, so a later change in the integrations goes unnoticed
// until the value is cleared.
bool SessionRowView::multipleAgents() {
    auto& v = multipleAgentsValue();
    if (!v)
        v = AgentIntegrations::relevant().size() > 1;
    return *v;
}

// An empty value makes the next multipleAgents() call decide again. Rows already planned keep
// their parts until they are next invalidated.
void SessionRowView::setMultipleAgents(std::optional<bool> value) { multipleAgentsValue() = value; }

// The id is copied because signals, commands and store lookups still need it once session_ has
// become null.
SessionRowView::SessionRowView(Session& session, SessionStore& store, AppConfig& config, SidebarCommands& commands,
                               QWidget* parent)
    : QWidget(parent), session_(&session), id_(session.id()), store_(store), config_(config), commands_(commands),
      rename_(this, "Name", interfaceFont(13, QFont::DemiBold), [this](double lineHeight) {
          // The field keeps the title's left edge and width and grows around its centre when the
          // font needs more height. A title 16 high at y 8 with a line height of 20 gives a field
          // from y 6 to y 26.
          const QRectF r = titleRect();
          const double h = std::max(r.height(), lineHeight);
          return QRectF(r.left(), r.center().y() - h / 2, r.width(), h);
      }) {
    connect(&rename_, &RenameField::committed, this, [this](const std::string& name) {
        // Looked up by id, as the session may have gone while the field was open.
        if (Session* s = store_.session(id_))
            s->setCustomName(name);
        store_.list().requestSave();
    });
    connect(&rename_, &RenameField::ended, this, [this] {
        // The plan was made with editing set, so it has to be built again for the plain title
        // before focus goes back to the terminal.
        invalidate();
        commands_.refocusTerminal();
    });
    // Hover is followed through enter and leave events, and without tracking, move events arrive
    // only while a button is held, which is all a drag needs.
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The parts wrap, so the row's height depends on its width; this flag makes layouts ask
    // heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    connect(&session, &Session::changed, this, &SessionRowView::refresh);

    previewWork_ = new QTimer(this);
    previewWork_->setSingleShot(true);
    previewWork_->setInterval(600);
    // No card over the row's own menu or its rename field.
    connect(previewWork_, &QTimer::timeout, this, [this] {
        // Checked again when the timer fires, since a menu, a rename, a drag or the focus may have
        // come during the 600 ms wait.
        if (hovering_ && !anyDragging_ && !focused_ && !menuOpen_ && !rename_.editing())
            emit hoverPreviewRequested(id_);
    });

    focusAnimation_ = amountAnimation(this, focusAnimationMs, QEasingCurve::OutCubic, focusAmount_, [this] {
        update();
        emit focusAmountChanged();
    });
}

// A row that goes (its session closed) drops a rename under way: its
// rename is the member that goes first.
SessionRowView::~SessionRowView() = default;

Session* SessionRowView::session() const { return session_.data(); }

// ---- state from the sidebar ----

void SessionRowView::setFocusedRow(bool focused) {
    if (!assignIfChanged(focused_, focused))
        return;
    if (focused)
        dropPreview();
    // Starting from the present amount keeps a reversal smooth: focus lost at 0.4 fades from 0.4
    // to 0 instead of jumping to 1 first.
    focusAnimation_->stop();
    focusAnimation_->setStartValue(focusAmount_);
    focusAnimation_->setEndValue(focused ? 1.0 : 0.0);
    // A hidden row has nothing to animate and takes the end value at once.
    if (isVisible())
        focusAnimation_->start();
    else
        focusAmount_ = focused ? 1.0 : 0.0;
    update();
    emit focusAmountChanged();
}

// The group's colour affects only the accent lane, so a repaint is enough and the plan stays.
void SessionRowView::setInColouredGroup(bool coloured) {
    if (assignIfChanged(inColouredGroup_, coloured))
        update();
}

void SessionRowView::setAnyDragging(bool dragging) {
    if (!assignIfChanged(anyDragging_, dragging))
        return;
    if (dragging)
        dropPreview();
    // A drag hides the close button, which gives its width back to the lines and may change how
    // they wrap.
    invalidate();
}

// ---- content ----

RowEnvironment SessionRowView::environment() const {
    RowEnvironment env;
    env.palette = RowPalette::of(config_.theme());
    // A working layout from the layout editor takes precedence over the setting.
    env.layout = layoutOverride_ ? *layoutOverride_ : config_.rowLayout();
    env.modelStyle = config_.modelNameStyle();
    env.multipleAgents = multipleAgents();
    // Read once per plan, so a waited time shown in the row is as old as the last invalidate().
    env.now = std::chrono::system_clock::now();
    env.editing = rename_.editing();
    return env;
}

void SessionRowView::ensurePlan() const {
    if (!planDirty_)
        return;
    // Cleared before the work starts, so a content adjuster that asks for the plan does not start
    // a second build inside this one.
    planDirty_ = false;
    plan_.clear();
    // Placed entries are indexes into plan_, so the geometry must go together with the plan. Its
    // width of -1 matches no real width and forces a new computation.
    geometry_ = {};
    if (!session_)
        return;
    const RowEnvironment env = environment();
    RowContent content = RowParts::content(*session_, env);
    // Runs before measuring, so the sizes and the wrapping follow the adjusted content.
    if (adjustContent_)
        adjustContent_(content);
    plan_ = RowParts::plan(*session_, content, env);
}

const std::vector<RowLinePlan>& SessionRowView::linePlan() const {
    ensurePlan();
    return plan_;
}

void SessionRowView::invalidate() {
    // Must be read before ensurePlan() resets the geometry. With no geometry yet it is -1, which
    // differs from any computed height, so the layout is told.
    const int before = geometry_.width >= 0 ? geometry_.height : -1;
    planDirty_ = true;
    ensurePlan();
    if (geometry(width()).height != before)
        updateGeometry();
    // Placed after the new geometry is known, because the field's rectangle comes from the
    // title's.
    rename_.place();
    update();
}

void SessionRowView::refresh() { invalidate(); }

void SessionRowView::setLayoutOverride(std::optional<RowLayout> layout) {
    if (layoutOverride_ == layout)
        return;
    layoutOverride_ = std::move(layout);
    invalidate();
}

void SessionRowView::setContentAdjuster(std::function<void(RowContent&)> adjust) {
    adjustContent_ = std::move(adjust);
    // Two std::function values cannot be compared, so each call rebuilds the plan.
    invalidate();
}

void SessionRowView::refreshWaitedTime() {
    // Rows without a waited part skip the rebuild.
    if (showsWaitedTime())
        invalidate();
}

double SessionRowView::verticalPadding() const { return config_.rowDensity() == RowDensity::compact ? 4 : 8; }

// Works on a local result and leaves the cached placement for the real width alone, so a layout
// may try out widths freely.
SessionRowView::Geometry SessionRowView::computeGeometry(int width) const {
    ensurePlan();
    Geometry g;
    g.width = width;
    // Stored with the result so that geometry() can tell when either has changed.
    g.closeShown = closeButtonShown();
    g.muted = session_ && session_->muted();
    const double padV = verticalPadding();
    // Reserves the idle lane's slot whatever the focus, so the texts stay put while the lane
    // widens.
    const double linesLeft = laneSlot + padLeading + StatusIndicator::size + contentSpacing;
    // Room is taken from the right edge inwards. At width 240, with close button and bell both
    // shown, right goes from 232 to 204 to 185, and the lines end 10 before that.
    double right = width - padTrailing;
    if (g.closeShown)
        right -= closeSize + contentSpacing;
    if (g.muted)
        right -= bellSize + contentSpacing;
    const double available = std::max(0.0, right - contentSpacing - linesLeft);

    double y = padV;
    for (size_t li = 0; li < plan_.size(); ++li) {
        const RowLinePlan& line = plan_[li];
        // Layout lines stand 3 apart, or 4 when the later one holds only chips.
        if (li > 0)
            y += RowParts::linesSpacing + (line.chipsOnly ? 1 : 0);
        std::vector<RowLineFlow::Item> items;
        items.reserve(line.parts.size());
        for (const RowPart& part : line.parts)
            items.push_back({part.idealWidth, part.sizing});
        // One layout line may break into several flow lines. The items were added in the order of
        // line.parts, so a placement's index is valid there too.
        const auto flow = RowLineFlow::arrange(items, available, RowParts::itemSpacing);
        for (size_t fi = 0; fi < flow.size(); ++fi) {
            if (fi > 0)
                y += RowParts::lineSpacing;
            // The tallest part sets the line's height before anything is placed; a 14 high chip in
            // an 18 high line then starts 2 lower.
            double lineHeight = 0;
            for (const auto& placement : flow[fi])
                lineHeight = std::max(lineHeight, line.parts[placement.index].height);
            double x = linesLeft;
            for (const auto& placement : flow[fi]) {
                const RowPart& part = line.parts[placement.index];
                // A text narrower than its share leaves no gap; the rename
                // field takes its whole share.
                const double w = part.sizing.kind == RowLineFlow::Sizing::Kind::fill
                                     ? placement.width
                                     : std::min(part.idealWidth, placement.width);
                g.parts.push_back({li, static_cast<size_t>(placement.index),
                                   QRectF(x, y + (lineHeight - part.height) / 2, w, part.height)});
                x += w + RowParts::itemSpacing;
            }
            y += lineHeight;
        }
    }
    g.linesHeight = y - padV;
    // A row with few or no lines still has room for the indicator, and for the close button while
    // it is shown.
    const double content = std::max({g.linesHeight, StatusIndicator::size + indicatorTop,
                                      g.closeShown ? closeSize : 0.0});
    // Rounded up so that no fraction of a line is cut off: 33.5 of content with 8 above and below
    // is 49.5, giving 50.
    g.height = static_cast<int>(std::ceil(content + 2 * padV));
    return g;
}

// The close button and the mute state can change without a new plan, so they are compared along
// with the width. The reference is to the cached member: a later call with another width
// overwrites what it refers to.
const SessionRowView::Geometry& SessionRowView::geometry(int width) const {
    ensurePlan();
    if (geometry_.width != width || geometry_.closeShown != closeButtonShown() ||
        geometry_.muted != (session_ && session_->muted()))
        geometry_ = computeGeometry(width);
    return geometry_;
}

int SessionRowView::heightForWidth(int width) const { return computeGeometry(width).height; }

QSize SessionRowView::sizeHint() const { return {240, heightForWidth(std::max(width(), 240))}; }

// The height follows the width (heightForWidth); a minimum taken at some
// earlier, narrower width would hold the list taller than its rows.
QSize SessionRowView::minimumSizeHint() const { return {120, 0}; }

// The order is the rule: a coloured group suppresses the row's own lane, then the session's colour
// applies, and the status colour shows only on a focused row. Transparent means that no lane is
// painted.
QColor SessionRowView::accentColor() const {
    if (inColouredGroup_)
        return Qt::transparent;
    if (session_ && session_->color())
        return StatusSnapshot::hexColor(*session_->color());
    if (focused_ && session_)
        return session_->agent().status().color();
    return Qt::transparent;
}

QRectF SessionRowView::indicatorRect() const {
    return {laneSlot + padLeading, verticalPadding() + indicatorTop, StatusIndicator::size, StatusIndicator::size};
}

// The empty rectangle contains no point, so a press cannot hit a button that is not shown.
QRectF SessionRowView::closeButtonRect() const {
    if (!closeButtonShown())
        return {};
    return {width() - padTrailing - closeSize, verticalPadding(), closeSize, closeSize};
}

// Empty when the plan has no title part; a double click then counts as an ordinary press.
QRectF SessionRowView::titleRect() const {
    const Geometry& g = geometry(width());
    for (const Placed& placed : g.parts)
        if (plan_[placed.line].parts[placed.part].token == RowToken::title)
            return placed.rect;
    return {};
}

bool SessionRowView::spins() const { return session_ && StatusIndicator::spins(session_->agent().status()); }

void SessionRowView::advanceSpinner(int phase) {
    if (spinnerPhase_ == phase)
        return;
    spinnerPhase_ = phase;
    // Rounded outwards to whole pixels, so the indicator's fractional edges are repainted too.
    update(indicatorRect().toAlignedRect());
}

bool SessionRowView::showsWaitedTime() const {
    for (const RowLinePlan& line : linePlan())
        for (const RowPart& part : line.parts)
            if (part.token == RowToken::waited)
                return true;
    return false;
}

// ---- drawing ----

void SessionRowView::paintPart(QPainter& p, const RowPart& part, const QRectF& rect) const {
    QRectF inner = rect;
    if (part.chip) {
        QPainterPath path;
        path.addRoundedRect(rect, RowParts::chipRadius, RowParts::chipRadius);
        p.fillPath(path, part.fill);
        // The padding lies inside the measured rectangle: a chip of 40 by 17 leaves 30 by 14 for
        // its symbol and text.
        inner = rect.adjusted(RowParts::chipPadX, RowParts::chipPadY, -RowParts::chipPadX, -RowParts::chipPadY);
    }
    // Symbols are rendered for the density of the device being painted on, so they stay sharp on
    // scaled screens.
    const double dpr = p.device()->devicePixelRatioF();
    double x = inner.left();
    if (part.mark || !part.symbol.empty()) {
        QPixmap pm = part.mark ? SymbolPixmaps::agentMark(*part.mark, part.symbolSize, part.color, dpr)
                               : SymbolPixmaps::symbol(part.symbol, part.symbolSize, part.color, dpr);
        if (pm.isNull() && part.mark) {
            // Without an image the mark is the agent's name.
            p.setFont(part.font);
            p.setPen(part.color);
            p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, part.tooltip);
            return;
        }
        p.drawPixmap(QPointF(x, inner.center().y() - part.symbolSize / 2), pm);
        // The gap after a symbol is tighter in a chip: a symbol of 12 moves the text by 14 there
        // and by 16 elsewhere.
        x += part.symbolSize + (part.chip ? 2 : 4);
    }
    if (part.text.isEmpty())
        return;
    p.setFont(part.font);
    p.setPen(part.color);
    const QRectF textRect(x, inner.top(), std::max(0.0, inner.right() - x), inner.height());
    // The extra half point keeps a text that just fits from being elided over a rounding
    // difference.
    const QString shown = QFontMetricsF(part.font).elidedText(part.text, part.elide, textRect.width() + 0.5);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void SessionRowView::paintEvent(QPaintEvent* event) {
    // Counted before the session check, so events that draw nothing count as well.
    ++paintCount_;
    if (!session_)
        return;
    const Geometry& g = geometry(width());
    const RowPalette palette = RowPalette::of(config_.theme());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const QRectF bounds(0, 0, width(), height());
    // The background and the lane are plain rectangles; the clip gives them the row's rounded
    // corners.
    QPainterPath clip;
    clip.addRoundedRect(bounds, sessionRowCornerRadius, sessionRowCornerRadius);
    p.setClipPath(clip);

    // Focus fades in and out with the lane; hover shows at once.
    double background = focusAmount_ * 0.16;
    if (hovering_)
        background = std::max(background, 0.05);
    if (background > 0)
        p.fillRect(bounds, withAlpha(palette.ink, background));

    const QColor accent = accentColor();
    if (accent.alpha() > 0) {
        // Widens from 3 to 6 with the focus, 4.5 halfway, and stays clear of the indicator, which
        // starts at 11.
        const double lane = laneIdle + (laneActive - laneIdle) * focusAmount_;
        p.fillRect(QRectF(0, 0, lane, height()), accent);
    }

    StatusIndicator::paint(p, indicatorRect(), session_->agent().status(), palette.muted, spinnerPhase_);

    // A spinner step exposes the indicator alone: the texts beside it,
    // eliding each time, are left as they stand.
    const QRectF exposed(event->rect());
    for (const Placed& placed : g.parts) {
        const RowPart& part = plan_[placed.line].parts[placed.part];
        // The title is left out during a rename because the field stands in its place.
        if ((part.token == RowToken::title && rename_.editing()) || !placed.rect.intersects(exposed))
            continue;
        paintPart(p, part, placed.rect);
    }

    const double dpr = devicePixelRatioF();
    // Steps inwards in the same order and by the same amounts as computeGeometry(), close button
    // first and then bell. Change both together, or the bell lands on the texts.
    double trailing = width() - padTrailing;
    if (g.closeShown) {
        const QRectF button = closeButtonRect();
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette.ink, 0.06));
        p.drawEllipse(button);
        const QPixmap x = SymbolPixmaps::symbol("xmark", 9, palette.muted, dpr);
        p.drawPixmap(QPointF(button.center().x() - 4.5, button.center().y() - 4.5), x);
        trailing = button.left() - contentSpacing;
    }
    if (g.muted) {
        const QPixmap bell = SymbolPixmaps::symbol("bell.slash.fill", bellSize, withAlpha(palette.foreground, 0.38), dpr);
        // Centres the bell on the height of the first part of the first line; this relies on that
        // line having a part.
        const double firstLine = plan_.empty() ? StatusIndicator::size : plan_.front().parts.front().height;
        p.drawPixmap(QPointF(trailing - bellSize, verticalPadding() + (firstLine - bellSize) / 2), bell);
    }
}

// ---- pointer ----

void SessionRowView::setHovering(bool hovering) {
    if (hovering_ == hovering)
        return;
    // Taken before hovering_ changes, as that flag decides whether the close button is shown and
    // so which geometry is current.
    const int before = geometry_.width >= 0 ? geometry_.height : -1;
    hovering_ = hovering;
    // Each change of hover stops the timer, so the full 600 ms start again on the next entry.
    cancelPreview();
    if (hovering && !focused_ && !anyDragging_)
        previewWork_->start();
    else
        emit hoverPreviewHidden(id_);
    // The close button takes room from the lines.
    if (geometry(width()).height != before)
        updateGeometry();
    rename_.place();
    update();
}

void SessionRowView::cancelPreview() { previewWork_->stop(); }

bool SessionRowView::previewPending() const { return previewWork_->isActive(); }

// The hidden signal goes out even if no card was asked for, so receivers must accept it without a
// matching request.
void SessionRowView::dropPreview() {
    cancelPreview();
    emit hoverPreviewHidden(id_);
}

void SessionRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void SessionRowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void SessionRowView::mousePressEvent(QMouseEvent* event) {
    // Comes before pressed_ is set, so the release that follows counts as no click.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        showMenuAt(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Closes on the press. It returns at once because closing may take this row away, and pressed_
    // is left unset so that the release does nothing more.
    if (closeButtonRect().contains(event->position())) {
        commands_.close(id_);
        return;
    }
    // A drag whose release never came (the pointer was taken away) ends
    // before anything new starts.
    if (pressDragging_) {
        pressDragging_ = false;
        unsetCursor();
        // The release point is unknown, so the drag ends at the last position it reported.
        emit dragEnded(id_, lastDragAt_);
    }
    // Whether this is a click or the start of a drag shows on release or
    // once the pointer has travelled far enough.
    pressed_ = true;
    pressDragging_ = false;
    // Kept in global coordinates, so the distance stays right if the row itself moves under the
    // pointer.
    pressAt_ = event->globalPosition();
}

void SessionRowView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF at = event->globalPosition();
    if (!pressDragging_) {
        // The distance is the straight line from the press: 5 across and 6 down is about 7.8 and
        // still a click, 6 and 6 is about 8.5 and a drag. Once begun, the drag goes on even if the
        // pointer comes back within the threshold.
        if (QLineF(pressAt_, at).length() < dragThreshold)
            return;
        pressDragging_ = true;
        if (!config_.autoSortWaiting()) // sorted by waiting, rows stay put
            setCursor(Qt::ClosedHandCursor);
    }
    lastDragAt_ = at;
    emit dragMoved(id_, at);
}

void SessionRowView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The flags are cleared before the signals, so a receiver that asks the row finds the press
    // already over.
    pressed_ = false;
    if (pressDragging_) {
        pressDragging_ = false;
        unsetCursor();
        emit dragEnded(id_, event->globalPosition());
        return;
    }
    emit clicked(id_);
}

void SessionRowView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click in place of the second press. Outside the title it is handled as a
    // press, so quick clicking still gives a click for each release; on the title pressed_ stays
    // false and the last release is ignored.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier) &&
        titleRect().contains(event->position())) {
        startEditing();
        return;
    }
    mousePressEvent(event);
}

void SessionRowView::contextMenuEvent(QContextMenuEvent* event) { showMenuAt(event->globalPos()); }

void SessionRowView::showMenuAt(const QPoint& globalPos) {
    QPointer<SessionRowView> self(this);
    QMenu* menu = rowMenu();
    // The card would stand beside the menu, covering what it is about.
    menuOpen_ = true;
    dropPreview();
    menu->exec(globalPos);
    delete menu;
    if (!self)
        return;
    menuOpen_ = false;
    // The menu held the pointer: no leave event came while it was open, so
    // the hover follows where the pointer is now.
    setHovering(rect().contains(mapFromGlobal(QCursor::pos())));
}

// ---- renaming ----

void SessionRowView::startEditing() {
    if (!session_)
        return;
    dropPreview(); // the card would stand over the field being typed in
    // Starts from the custom name if there is one, else from the title on display.
    rename_.start(QString::fromStdString(session_->customTitle().value_or(session_->displayTitle())),
                  Theme::color(config_.theme().foreground));
    // Runs after the rename has started, so the new plan sees editing as true and the field is
    // placed by it.
    invalidate();
}

void SessionRowView::commitEditing() { rename_.commit(); }

void SessionRowView::cancelEditing() { rename_.cancel(); }

// ---- the menu ----

QMenu* SessionRowView::rowMenu() {
    auto* menu = new QMenu(this);
    Session* s = session_.data();
    // Without a session the menu is empty but still valid, so the caller can treat it like any
    // other.
    if (!s)
        return menu;
    // The actions hold the id and not the session pointer, since the session may end while the
    // menu is open. Rename alone captures the row, which is the menu's parent.
    const std::string id = id_;
    SessionStore& store = store_;
    SidebarCommands& commands = commands_;
    using ContextMenus::actionItem;

    menu->addAction(actionItem("Rename…", [this] { startEditing(); }, menu));
    // Offered only while there is a custom name to clear.
    if (s->customTitle())
        menu->addAction(actionItem("Reset Name",
                                   [&store, id] {
                                       if (Session* found = store.session(id))
                                           found->setCustomName(std::nullopt);
                                       store.list().requestSave();
                                   },
                                   menu));
    menu->addAction(actionItem(s->muted() ? "Unmute Notifications" : "Mute Notifications",
                               [&commands, id] { commands.toggleMute(id); }, menu));

    auto setColor = [&store, id](std::optional<std::string> hex) {
        if (Session* found = store.session(id))
            found->setColor(std::move(hex));
        // Saving is requested here and after a name reset because both write straight to the
        // session.
        store.list().requestSave();
    };
    const QList<QAction*> colours = ContextMenus::colourItems(setColor, s->color().has_value(), menu);
    ContextMenus::addSubmenu(*menu, "Colour", colours);

    QList<QAction*> groups;
    for (const SessionGroup& group : store.groups().list())
        groups << actionItem(QString::fromStdString(group.name),
                             [&store, id, gid = group.id] { store.groups().assign(id, gid); }, menu);
    // Without groups the submenu would otherwise open with a separator.
    if (!store.groups().list().empty()) {
        auto* separator = new QAction(menu);
        separator->setSeparator(true);
        groups << separator;
    }
    groups << actionItem("New Group…", [&store, id] { SidebarItems::newGroup(store, id); }, menu);
    if (s->groupID())
        groups << actionItem("Remove from Group", [&store, id] { store.groups().assign(id, std::nullopt); }, menu);
    ContextMenus::addSubmenu(*menu, "Move to Group", groups);

    menu->addSeparator();
    // Copied now, so both actions below use the directory as it was when the menu was built.
    const std::string cwd = s->cwd();
    menu->addAction(actionItem("New Session Here",
                               [&commands, cwd] {
                                   Profile here;
                                   here.cwd = cwd;
                                   commands.spawn(here, std::nullopt);
                               },
                               menu));
    menu->addAction(actionItem("Show in File Manager", [&commands, cwd] { commands.showInFileManager(cwd); }, menu));
    // The command is looked up here only to decide whether the entry appears; choosing it passes
    // on the id alone.
    if (commands.resumeCommand(*s))
        menu->addAction(actionItem("Copy Resume Command", [&commands, id] { commands.copyResumeCommand(id); }, menu));
    menu->addAction(actionItem("Clear Scrollback",
                               [&store, &commands, id] {
                                   if (Session* found = store.session(id))
                                       commands.clearScrollback(*found);
                               },
                               menu));
    menu->addSeparator();
    menu->addAction(actionItem("Close", [&commands, id] { commands.close(id); }, menu));
    return menu;
}

} // namespace zorvik
