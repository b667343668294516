/*
 * Keeps the sidebar's widgets in step with the session store and turns row drags into store
 * changes. A store change runs followStore(), which makes a flat item list, reuses or creates one
 * widget per item identity, and then updates row states, stacking, counts and timers. Each layout
 * pass reports back through collectPositions(), whose coordinates the drop planning uses to turn a
 * pointer position into a slot. A drag reorders the store live and is saved when it ends. Two
 * layers over the list's content paint the group bands and lanes from the rows' current geometry.
 */
#include "ui/sidebar/OverlayScroller.h"
#include "ui/row/SidebarItems.h"
#include "ui/sidebar/SidebarView.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "catalog/AppConfig.h"
#include "ui/kit/ContextMenus.h"
#include "ui/sidebar/CountBadge.h"
#include "ui/sidebar/DecorationLayer.h"
#include "ui/sidebar/GroupBandLane.h"
#include "ui/sidebar/GroupHeaderView.h"
#include "ui/sidebar/LiftEffect.h"
#include "ui/sidebar/NewSessionButton.h"
#include "ui/sidebar/SessionMenus.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/SetupBanner.h"
#include "ui/sidebar/SidebarEntries.h"
#include "ui/sidebar/SidebarListLayout.h"
#include "ui/kit/StatusIndicator.h"
#include "ui/sidebar/StoreSidebarCommands.h"
#include "ui/sidebar/ToastView.h"
#include "ui/kit/BoxLayouts.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace zorvik {
namespace {

constexpr int waitedRefreshMs = 10'000;
// Rows make way for a dragged one over this long; after the drag they
// keep sliding a moment longer, while the drop targets leave.
constexpr int slideMs = 140;
constexpr int settleMs = 120;

} // namespace

// The store and setup state stay with the parts object; the commands made here belong to the view.
SidebarView::SidebarView(StoreAssembly& parts, AppConfig& config, QWidget* parent)
    : SidebarView(parts.store(), parts.agentSetup(), config, std::make_unique<StoreSidebarCommands>(parts), parent) {}

SidebarView::SidebarView(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                         std::unique_ptr<SidebarCommands> commands, QWidget* parent)
    : QWidget(parent), store_(store), config_(config), commands_(std::move(commands)) {
    setObjectName("sidebar");
    auto* column = columnLayout(this, {}, 0);
    buildHeader(column);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on a row, a header or the space between them leaves the
    // keyboard with the terminal: a scroll area takes it on a click by
    // default, and the keys typed next would go nowhere (nor would Escape
    // on a row's menu give them back, as the menu returns the keyboard to
    // what had it when it opened).
    scroll_->setFocusPolicy(Qt::NoFocus);
    listContent_ = new QWidget;
    listContent_->setObjectName("sidebarList");
    listLayout_ = new SidebarListLayout(listContent_);
    listLayout_->setContentsMargins(8, 8, 8, 8);
    listLayout_->setSpacing(2);
    // The filter keeps the two paint layers as large as the list and handles clicks on the list's
    // background.
    listContent_->installEventFilter(this);
    bandLayer_ = new DecorationLayer([this](QPainter& p) { paintBands(p); }, listContent_);
    laneLayer_ = new DecorationLayer([this](QPainter& p) { paintLanes(p); }, listContent_);
    connect(listLayout_, &SidebarListLayout::placed, this, &SidebarView::collectPositions);
    // The layers draw at the rows' momentary positions, so each step of a slide needs a repaint or
    // the bands would lag behind the rows.
    connect(listLayout_, &SidebarListLayout::slid, this, [this] {
        bandLayer_->update();
        laneLayer_->update();
    });
    scroll_->setWidget(listContent_);
    scroller_ = new OverlayScroller(*scroll_);
    column->addWidget(scroll_, 1);
    column->addWidget(new SetupBanner(store_, agentSetup, config_, this));
    toast_ = new ToastView(config_, this, scroll_);

    spinner_ = new QTimer(this);
    spinner_->setInterval(StatusIndicator::spinnerIntervalMs);
    connect(spinner_, &QTimer::timeout, this, &SidebarView::advanceSpinners);
    waitedClock_ = new QTimer(this);
    waitedClock_->setInterval(waitedRefreshMs);
    connect(waitedClock_, &QTimer::timeout, this, [this] {
        for (SessionRowView* r : rows())
            r->refreshWaitedTime();
    });
    // Scrolling can bring a spinning row into view or take the last one out, so the timers are
    // judged again.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarView::updateTimers);

    connect(&store_, &SessionStore::changed, this, &SidebarView::storeChanged);
    connect(&config_, &AppConfig::settingChanged, this, &SidebarView::configChanged);
    // These two come last because they use the scroller, the layers, the toast and both timers
    // created above.
    applyTheme();
    storeChanged();
}

SidebarView::~SidebarView() {
    // A rename under way keeps its name now, while the commands it ends
    // with still exist; closing the window would otherwise commit it from
    // a focus change in the middle of tearing the rows down.
    for (SessionRowView* r : rows())
        r->commitEditing();
    for (auto& [key, w] : entries_)
        if (auto* h = qobject_cast<GroupHeaderView*>(w))
            h->commit();
    // From here on no store or config change may reach this view: its members are destroyed before
    // the base class deletes the child widgets.
    disconnect(&store_, nullptr, this, nullptr);
    disconnect(&config_, nullptr, this, nullptr);
}

void SidebarView::buildHeader(QVBoxLayout* column) {
    auto* header = new QWidget(this);
    header->setObjectName("sidebarHeader");
    auto* row = rowLayout(header, {14, 10, 14, 8}, 8);
    badge_ = new CountBadge(config_, header);
    newSession_ = new NewSessionButton(store_, config_, *commands_, header);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(newSession_, 0, Qt::AlignVCenter);
    column->addWidget(header);
}

// The banner becomes a child of the view and goes below whatever the column already holds, so
// several banners stack in the order they were added. The cast relies on the constructor having
// installed a vertical box layout.
void SidebarView::addFootBanner(QWidget* banner) {
    banner->setParent(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(banner);
}

void SidebarView::applyTheme() {
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    // The column is set off slightly from the theme's background: a light one is blended with a
    // little black, a dark one with a little white.
    const QColor column =
        theme.bgLuminance() > 0.5 ? Theme::blended(bg, Qt::black, 0.04) : Theme::blended(bg, Qt::white, 0.03);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, column);
    pal.setColor(QPalette::WindowText, Theme::color(theme.foreground));
    setPalette(pal);
    setAutoFillBackground(true);
    // The viewport and the list content fill their own backgrounds, so setting the palette on the
    // view alone would not be enough.
    for (QWidget* w : {static_cast<QWidget*>(scroll_->viewport()), listContent_}) {
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    scroller_->setColors(Theme::color(theme.foreground), column);
}

void SidebarView::configChanged(SettingId id) {
    if (id == SettingId::themeID)
        applyTheme();
    // These settings change how rows look; other settings pass without a repaint here.
    if (id == SettingId::themeID || id == SettingId::rowLayout || id == SettingId::rowDensity ||
        id == SettingId::modelNameStyle) {
        for (SessionRowView* r : rows())
            r->refresh();
        for (auto& [identity, w] : entries_)
            w->update();
        update();
    }
}

// ---- following the store ----

void SidebarView::storeChanged() {
    // Hiding a row whose rename field has the keyboard ends the rename,
    // which changes the store again in the middle of this: that change is
    // taken up once this one is through, never half way into a rebuild.
    if (following_) {
        followAgain_ = true;
        return;
    }
    following_ = true;
    // However many changes arrive during one pass, they lead to a single further pass, which reads
    // the store's latest state.
    do {
        followAgain_ = false;
        followStore();
    } while (followAgain_);
    following_ = false;
}

// One pass from store to widgets. The entries must match items_ before the steps after them run,
// because row states, highlights and stacking look widgets up by item identity.
void SidebarView::followStore() {
    // The dragged session closed: the drag ends where it stands.
    if (dragID_ && !store_.session(*dragID_)) {
        // The drag state is cleared directly here, since setDragID() would ask for another pass in
        // the middle of this one.
        dragID_.reset();
        lastSlot_.reset();
        dropTarget_.reset();
        store_.list().requestSave();
    }
    std::vector<SidebarItem> items = SidebarItems::items(store_, dragID_);
    std::vector<std::string> identities;
    identities.reserve(items.size());
    for (const SidebarItem& item : items)
        identities.push_back(item.identity());
    items_ = std::move(items);
    // Identities say which entries there are and in what order. If they are unchanged the widgets
    // stay, and only headers need fresh data, as a group's name or member count can change under
    // the same identity.
    if (identities != identities_) {
        identities_ = std::move(identities);
        rebuildEntries();
    } else {
        for (const SidebarItem& item : items_)
            if (item.kind == SidebarItem::Kind::header)
                if (auto* h = qobject_cast<GroupHeaderView*>(entries_[item.identity()]))
                    h->setGroup(*item.group, item.count);
    }
    syncRowStates();
    updateHighlights();
    restack();
    badge_->setCounts(SidebarCounts::of(store_));
    toast_->setText(store_.window().toast(), store_.window().toastTone());
    updateTimers();
    // A group just made from a menu asks for its name in its header.
    if (const auto id = store_.window().groupToName())
        if (GroupHeaderView* h = header(*id); h && h->isVisible()) {
            // The request is cleared before the editor opens, so a further pass does not open it
            // again. While the header is not visible the request stays for a later pass.
            store_.window().setGroupToName(std::nullopt);
            h->startEditing();
        }
}

// Creates the widget for an item that has none yet, as a child of the list content;
// rebuildEntries() puts it in the layout and shows it.
QWidget* SidebarView::entryWidget(const SidebarItem& item) {
    switch (item.kind) {
    case SidebarItem::Kind::session: {
        auto* row = new SessionRowView(*item.session, store_, config_, *commands_, listContent_);
        connect(row, &SessionRowView::clicked, this, [this](const std::string& id) {
            if (dragID_) { // a drag that lost its release ends here
                store_.list().requestSave();
                // Ending the stale drag first means the click acts on a list without drop targets.
                setDragID(std::nullopt);
            }
            store_.focus(id);
            // Also when it was the focused session already (its find bar
            // had the keyboard, say): the keyboard goes to its terminal.
            commands_->refocusTerminal();
        });
        connect(row, &SessionRowView::hoverPreviewRequested, this, &SidebarView::hoverPreviewRequested);
        connect(row, &SessionRowView::hoverPreviewHidden, this, &SidebarView::hoverPreviewHidden);
        connect(row, &SessionRowView::dragMoved, this, &SidebarView::rowDragMoved);
        connect(row, &SessionRowView::dragEnded, this, &SidebarView::rowDragEnded);
        // The lane's drawing depends on the row's focus amount but lies on a separate layer, so
        // the row's own repaint would not refresh it. A row without a band has no lane.
        connect(row, &SessionRowView::focusAmountChanged, this, [this, row] {
            // Only the strip at the row's leading edge changes.
            if (bands_.count(row->sessionID()))
                laneLayer_->update(QRect(row->x(), row->y() - 1, static_cast<int>(GroupLane::activeWidth) + 2,
                                         row->height() + 2));
        });
        return row;
    }
    case SidebarItem::Kind::header:
        // The header is still blank here; rebuildEntries() gives it its group straight afterwards,
        // as it does for headers it reuses.
        return new GroupHeaderView(store_, config_, *commands_, listContent_);
    case SidebarItem::Kind::emptyStrip: {
        auto* strip = new DropZoneRow(DropZoneRow::Kind::emptyGroup, config_, listContent_);
        strip->setAccentHex(item.group->colorHex);
        return strip;
    }
    case SidebarItem::Kind::noGroup:
        return new DropZoneRow(DropZoneRow::Kind::noGroup, config_, listContent_);
    }
    return nullptr;
}

// Rebuilds the layout order while keeping widgets whose identity survives, so a row that moved
// keeps its state and can slide to its new place.
void SidebarView::rebuildEntries() {
    // Showing an entry may lay the list out half-built: its reports wait.
    rebuilding_ = true;
    std::map<std::string, QWidget*> kept;
    // This deletes the layout's items only; the widgets stay alive as children of the list
    // content.
    while (QLayoutItem* li = listLayout_->takeAt(0))
        delete li;
    for (const SidebarItem& item : items_) {
        const std::string key = item.identity();
        QWidget* w = nullptr;
        if (auto it = entries_.find(key); it != entries_.end()) {
            w = it->second;
            // Reused widgets are taken out of entries_, so what remains after the loop is exactly
            // the set of entries that left.
            entries_.erase(it);
        } else {
            w = entryWidget(item);
        }
        if (item.kind == SidebarItem::Kind::header)
            static_cast<GroupHeaderView*>(w)->setGroup(*item.group, item.count);
        listLayout_->addWidget(w);
        w->show();
        kept.emplace(key, w);
    }
    // A new child widget starts on top of its siblings, which would put it above the lanes until
    // the next restack.
    restackNeeded_ = true;
    // Entries that left may be in the middle of their own event (a row's
    // close button): they go on the next turn.
    for (auto& [key, w] : entries_) {
        if (auto* target = qobject_cast<DropZoneRow*>(w)) {
            target->fadeOutAndDelete(); // drop targets fade where they stood
            continue;
        }
        w->hide();
        w->deleteLater();
    }
    // Departing widgets are out of the map from here on, so lookups by identity cannot return one
    // that is about to be deleted.
    entries_ = std::move(kept);
    rebuilding_ = false;
    // Reports during the rebuild were ignored, and activate() does nothing if the layout is
    // already up to date, so the positions are also collected explicitly.
    listLayout_->activate();
    collectPositions();
}

// Passes focus, group colouring and the drag state to each row. The layers are repainted only if
// the bands differ from those last drawn.
void SidebarView::syncRowStates() {
    const auto& focused = store_.focusedSessionID();
    std::map<std::string, SidebarItems::Band> bands = SidebarItems::bands(store_);
    for (const SidebarItem& item : items_) {
        if (item.kind != SidebarItem::Kind::session)
            continue;
        auto* r = static_cast<SessionRowView*>(entries_[item.identity()]);
        r->setFocusedRow(focused && *focused == item.session->id());
        r->setInColouredGroup(SidebarItems::inColouredGroup(store_, *item.session));
        r->setAnyDragging(dragID_.has_value());
    }
    if (bands != bands_) {
        bands_ = std::move(bands);
        bandLayer_->update();
        laneLayer_->update();
    }
}

// Starts, switches or ends a drag. The slide duration is set before storeChanged(), so the layout
// pass that makes room for the drop targets already glides; the lift effects follow it and so land
// on the rows' current widgets.
void SidebarView::setDragID(std::optional<std::string> id) {
    if (dragID_ == id)
        return;
    const std::optional<std::string> before = std::exchange(dragID_, std::move(id));
    if (dragID_) {
        listLayout_->setSlideDuration(slideMs);
    } else {
        lastSlot_.reset();
        dragOrigin_.reset();
        dropTarget_.reset();
        // Sliding stays on for 140 + 120 = 260 ms after a drag, so the closing rearrangement
        // glides too. The check inside leaves it on if a new drag has begun meanwhile.
        QTimer::singleShot(slideMs + settleMs, this, [this] {
            if (!dragID_)
                listLayout_->setSlideDuration(0);
        });
    }
    storeChanged();
    if (before && before != dragID_)
        LiftEffect::settle(row(*before));
    if (dragID_)
        LiftEffect::lift(row(*dragID_), liftedCardColour());
}

bool SidebarView::showNoGroupZone() const { return SidebarItems::showNoGroupZone(store_, dragID_); }

// ---- the drag ----

double SidebarView::listY(QPointF globalPos) const { return listContent_->mapFromGlobal(globalPos).y(); }

// Called for each pointer move of a dragged row. The first one starts the drag; every one then
// moves the session in the store, so the list itself previews the drop.
void SidebarView::rowDragMoved(const std::string& sessionID, QPointF globalPos) {
    if (dragID_ && *dragID_ != sessionID) {
        // Another row's drag lost its release: it ends where it stood.
        store_.list().requestSave();
        setDragID(std::nullopt);
    }
    // While waiting sessions are sorted automatically, a manual move is not taken up.
    if (config_.autoSortWaiting())
        return;
    if (!dragID_) {
        // The origin has to be noted before the first move changes the order, or putBack() would
        // have nothing to return to.
        dragOrigin_ = originOf(sessionID);
        setDragID(sessionID);
    }
    if (overList(globalPos))
        applyDrop(*dragID_, listY(globalPos));
    else
        putBack(*dragID_);
}

// The release applies its own position once more, as it may differ from the last move. Saving
// happens here and not on each move.
void SidebarView::rowDragEnded(const std::string&, QPointF globalPos) {
    if (dragID_) {
        if (overList(globalPos))
            applyDrop(*dragID_, listY(globalPos));
        else
            putBack(*dragID_);
        store_.list().requestSave();
    }
    dragOrigin_.reset();
    setDragID(std::nullopt);
}

// The test uses the viewport, so a row scrolled out of sight is no drop place even though the
// content widget extends that far.
bool SidebarView::overList(QPointF globalPos) const {
    const QWidget* viewport = scroll_->viewport();
    return viewport->rect().contains(viewport->mapFromGlobal(globalPos).toPoint());
}

// Remembers a place as its group and the session after it. In a group g holding a, b, c, the
// origin of a is g with next b, while that of c is g with no next, which stands for the end of the
// section.
SidebarView::DragOrigin SidebarView::originOf(const std::string& sessionID) const {
    for (const SidebarSection& section : store_.groups().sections())
        for (std::size_t i = 0; i < section.sessions.size(); ++i)
            if (section.sessions[i]->id() == sessionID)
                return {section.group ? std::optional(section.group->id) : std::nullopt,
                        i + 1 < section.sessions.size() ? std::optional(section.sessions[i + 1]->id()) : std::nullopt};
    return {};
}

void SidebarView::putBack(const std::string& sessionID) {
    if (!dragOrigin_)
        return;
    const DragOrigin origin = *dragOrigin_;
    // Forgetting the last slot lets the pointer come back to that same slot and have it applied
    // again; otherwise applyDrop() would take it as already done.
    lastSlot_.reset();
    if (dropTarget_) {
        dropTarget_.reset();
        updateHighlights();
    }
    // The neighbour may have closed during the drag; then the session goes to the end of its old
    // section instead.
    if (origin.nextID && store_.session(*origin.nextID) && *origin.nextID != sessionID)
        store_.groups().dragReorder(sessionID, *origin.nextID, true);
    else {
        // It was last of its section: after the section's last row, or
        // alone in its group.
        const auto sections = store_.groups().sections();
        for (const SidebarSection& section : sections) {
            if ((section.group ? std::optional(section.group->id) : std::nullopt) != origin.groupID)
                continue;
            std::vector<Session*> others;
            for (Session* s : section.sessions)
                if (s->id() != sessionID)
                    others.push_back(s);
            // With no other row to stand beside, the session can only be placed by naming its
            // group.
            if (others.empty())
                store_.groups().dragMove(sessionID, origin.groupID);
            else
                store_.groups().dragReorder(sessionID, others.back()->id(), false);
            break;
        }
    }
    listLayout_->activate();
}

// The planner sees the store's current order together with the positions last reported by the
// layout; the two must describe the same state for the slot to be right.
std::optional<DropPlan> SidebarView::dropPlan(const std::string& sessionID, double y) const {
    return DropPlanning::plan(store_.groups().sections(), store_.groups().collapsed(), showNoGroupZone(), targetMidY_,
                              sessionID, y);
}

void SidebarView::applyDrop(const std::string& sessionID, double y) {
    // The reports must describe the order the last move left, even when
    // the pointer moves again before the list has been laid out.
    listLayout_->activate();
    const std::optional<DropPlan> plan = dropPlan(sessionID, y);
    if (!plan)
        return;
    // The highlighted target and the slot are tracked apart, since the target can change while the
    // slot stays the same, and the other way round.
    if (dropTarget_ != plan->targetKey) {
        dropTarget_ = plan->targetKey;
        updateHighlights();
    }
    // Pointer moves within one slot end here, without touching the store.
    if (lastSlot_ == plan->slot)
        return;
    lastSlot_ = plan->slot;
    // A plan with a neighbour puts the session before or after that row; one without moves it into
    // a group, or out of all groups when the group is empty.
    if (plan->nearID)
        store_.groups().dragReorder(sessionID, *plan->nearID, plan->before);
    else
        store_.groups().dragMove(sessionID, plan->groupID);
    listLayout_->activate();
}

// Records where the drop planning can aim, keyed as "hdr:" plus a group's id, "hdr:none" or "row:"
// plus a session's id. It uses final places, not momentary geometry, so a row still sliding does
// not shift the slots under the pointer.
void SidebarView::collectPositions() {
    if (rebuilding_)
        return;
    DropPositions positions;
    for (const SidebarItem& item : items_) {
        auto it = entries_.find(item.identity());
        if (it == entries_.end())
            continue;
        const QRect place = listLayout_->placeOf(it->second);
        // An entry the last layout pass did not place has no position to offer.
        if (place.isNull())
            continue;
        switch (item.kind) {
        case SidebarItem::Kind::header:
            positions["hdr:" + item.group->id] = place.top();
            break;
        case SidebarItem::Kind::noGroup:
            positions["hdr:none"] = place.top();
            break;
        case SidebarItem::Kind::session:
            // Rows report their middle and headers their top: a row at top 40 with height 30 is
            // recorded as 55.
            positions["row:" + item.session->id()] = place.top() + place.height() / 2.0;
            break;
        case SidebarItem::Kind::emptyStrip:
            break;
        }
    }
    // Layout passes that move nothing cause no repaint of the layers.
    if (positions == targetMidY_)
        return;
    targetMidY_ = std::move(positions);
    bandLayer_->update();
    laneLayer_->update();
}

void SidebarView::updateHighlights() {
    for (const SidebarItem& item : items_) {
        auto it = entries_.find(item.identity());
        if (it == entries_.end())
            continue;
        switch (item.kind) {
        case SidebarItem::Kind::header:
            // A group's header and its empty strip compare against the same key, so both light up
            // when that group is the target.
            static_cast<GroupHeaderView*>(it->second)->setHighlighted(dropTarget_ == "hdr:" + item.group->id);
            break;
        case SidebarItem::Kind::emptyStrip:
            static_cast<DropZoneRow*>(it->second)->setHighlighted(dropTarget_ == "hdr:" + item.group->id);
            break;
        case SidebarItem::Kind::noGroup:
            static_cast<DropZoneRow*>(it->second)->setHighlighted(dropTarget_ == "hdr:none");
            break;
        case SidebarItem::Kind::session:
            break;
        }
    }
}

// The focused row passes over its neighbours, the dragged one over
// everything; the lanes lie on top, the bands underneath.
void SidebarView::restack() {
    // Raising widgets causes repaints, so this runs only after a rebuild or when the focused or
    // dragged session has changed.
    const std::pair<std::optional<std::string>, std::optional<std::string>> order{store_.focusedSessionID(), dragID_};
    if (!restackNeeded_ && order == stackedFor_)
        return;
    restackNeeded_ = false;
    stackedFor_ = order;
    bandLayer_->lower();
    if (const auto& focused = store_.focusedSessionID())
        if (SessionRowView* r = row(*focused))
            r->raise();
    if (dragID_)
        if (SessionRowView* r = row(*dragID_))
            r->raise();
    // Each raise() puts its widget on top, so the order of calls is the order from bottom to top,
    // and the lanes come last.
    laneLayer_->raise();
}

// The shade starts from the palette colour set by applyTheme(), so the card follows the column's
// tint and not the plain theme background.
QColor SidebarView::liftedCardColour() const {
    return Theme::blended(palette().color(QPalette::Window), config_.theme().ink(), 0.04);
}

// ---- bands and lanes ----

void SidebarView::paintBands(QPainter& p) {
    // Band rectangles need no conversion: the layers cover the list content from its origin, and
    // the rows are children of that same widget.
    for (const auto& [id, band] : bands_)
        if (SessionRowView* r = row(id))
            GroupBand{band.hex, band.first, band.last}.paint(p, QRectF(r->QWidget::geometry()));
}

void SidebarView::paintLanes(QPainter& p) {
    for (const auto& [id, band] : bands_) {
        SessionRowView* r = row(id);
        Session* s = r ? r->session() : nullptr;
        // A lane takes its colour from the session as well, so a row whose session is gone is left
        // out.
        if (!s)
            continue;
        GroupLane{band.hex, band.first, band.last, s->color(), r->focusAmount()}.paint(p, QRectF(r->QWidget::geometry()));
    }
}

// The cast relies on the "row:" prefix being used for session rows alone. An unknown id gives
// null, which callers must check.
SessionRowView* SidebarView::row(const std::string& sessionID) const {
    return static_cast<SessionRowView*>(entry("row:" + sessionID));
}

// Gives the row's full rectangle in this view's coordinates, even if it is partly scrolled out; a
// hidden row or one wholly outside the viewport gives nothing.
std::optional<QRect> SidebarView::rowAnchor(const std::string& sessionID) const {
    const SessionRowView* r = row(sessionID);
    if (!r || r->isHidden())
        return std::nullopt;
    QWidget* viewport = scroll_->viewport();
    const QRect inViewport(r->mapTo(viewport, QPoint(0, 0)), r->size());
    if (!inViewport.intersects(viewport->rect()))
        return std::nullopt;
    return QRect(r->mapTo(this, QPoint(0, 0)), r->size());
}

GroupHeaderView* SidebarView::header(const std::string& groupID) const {
    return static_cast<GroupHeaderView*>(entry("hdr:" + groupID));
}

QWidget* SidebarView::entry(const std::string& identity) const {
    auto it = entries_.find(identity);
    return it == entries_.end() ? nullptr : it->second;
}

// Lists the rows in display order. Items whose widget does not exist are left out, so callers can
// use each pointer without a check.
std::vector<SessionRowView*> SidebarView::rows() const {
    std::vector<SessionRowView*> out;
    for (const SidebarItem& item : items_)
        if (item.kind == SidebarItem::Kind::session)
            if (auto* r = row(item.session->id()))
                out.push_back(r);
    return out;
}

// ---- animation ----

void SidebarView::updateTimers() {
    // Each timer runs only while some row needs it. A spinner counts if part of its row can be
    // seen; a waited time counts even when scrolled out, so it is current once scrolled to.
    bool spin = false, waited = false;
    if (isVisible()) {
        for (SessionRowView* r : rows()) {
            if (!spin && r->spins() && !r->visibleRegion().isEmpty())
                spin = true;
            if (!waited && r->showsWaitedTime())
                waited = true;
            if (spin && waited)
                break;
        }
    }
    // The timer is touched only when its state must change, because start() on a running QTimer
    // begins its interval again and frequent store changes would hold the spinner back.
    if (spin != spinner_->isActive())
        spin ? spinner_->start() : spinner_->stop();
    if (waited != waitedClock_->isActive())
        waited ? waitedClock_->start() : waitedClock_->stop();
}

bool SidebarView::spinnerRunning() const { return spinner_->isActive(); }

void SidebarView::advanceSpinners() {
    // One phase is shared by all rows, so their spinners turn in step, and a row scrolled into
    // view joins at the current phase.
    spinnerPhase_ = (spinnerPhase_ + 1) % StatusIndicator::spinnerSteps;
    bool any = false;
    for (SessionRowView* r : rows()) {
        if (r->spins() && !r->visibleRegion().isEmpty()) {
            r->advanceSpinner(spinnerPhase_);
            any = true;
        }
    }
    // With no spinner in sight the timer stops itself; scrolling, a store change or showing the
    // view starts it again through updateTimers().
    if (!any)
        spinner_->stop();
}

void SidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Put off to the next turn of the event loop, because the check depends on which parts of the
    // rows are visible and that may not be settled during the show event.
    QTimer::singleShot(0, this, &SidebarView::updateTimers);
}

void SidebarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spinner_->stop();
    waitedClock_->stop();
}

// ---- the background menu ----

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    // The layers are not in the layout, so they have to be resized by hand whenever the list
    // content changes size.
    if (watched == listContent_ && event->type() == QEvent::Resize) {
        bandLayer_->setGeometry(listContent_->rect());
        laneLayer_->setGeometry(listContent_->rect());
    }
    if (watched == listContent_) {
        QPoint global;
        bool open = false;
        if (event->type() == QEvent::ContextMenu) {
            global = static_cast<QContextMenuEvent*>(event)->globalPos();
            open = true;
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            // A left click with the Control modifier opens the menu as a context menu request
            // does.
            if (me->button() == Qt::LeftButton && (me->modifiers() & Qt::ControlModifier)) {
                global = me->globalPosition().toPoint();
                open = true;
            } else if (me->button() == Qt::LeftButton) {
                // A click between or under the rows ends a rename under
                // way, as a click anywhere else does: the keyboard goes back
                // to the terminal.
                commands_->refocusTerminal();
            }
        }
        if (open) {
            QMenu* menu = backgroundMenu();
            // exec() runs until the menu closes, so deleting it afterwards is right; returning
            // true keeps the event from being handled a second time.
            menu->exec(global);
            delete menu;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the menu anew for each opening, so its entries match the store at that moment. The caller
// deletes it. The actions hold references to the commands and the store, not to the menu's locals,
// so those two must outlive the menu.
QMenu* SidebarView::backgroundMenu() {
    auto* menu = new QMenu(this);
    SidebarCommands& commands = *commands_;
    SessionStore& store = store_;
    using ContextMenus::actionItem;

    menu->addAction(actionItem("New Session", [&commands] { commands.spawn(std::nullopt, std::nullopt); }, menu));
    SessionMenus::addAgentSessionItems(*menu, commands, config_);
    SessionMenus::addFolderItems(*menu, commands, window());
    ContextMenus::addSubmenu(*menu, "Launch Session with Profile",
                             SessionMenus::profileMenuItems(commands, config_, std::nullopt, menu));
    menu->addSeparator();
    menu->addAction(actionItem("New Group", [&store] { SidebarItems::newGroup(store, std::nullopt); }, menu));
    // Collapsing and expanding appear only if there is a group, and clearing or closing sessions
    // only if there is a session.
    if (!store.groups().list().empty()) {
        menu->addAction(actionItem("Collapse All Groups",
                                   [&store] {
                                       // The new set replaces the collapsed state as a whole, so
                                       // it has to name every group, including those already
                                       // collapsed; expanding passes an empty set in the same way.
                                       std::set<std::string> all;
                                       for (const SessionGroup& g : store.groups().list())
                                           all.insert(g.id);
                                       store.groups().setCollapsed(std::move(all));
                                       store.list().requestSave();
                                   },
                                   menu));
        menu->addAction(actionItem("Expand All Groups",
                                   [&store] {
                                       store.groups().setCollapsed({});
                                       store.list().requestSave();
                                   },
                                   menu));
    }
    if (!store.sessions().empty()) {
        menu->addSeparator();
        menu->addAction(actionItem("Clear All Scrollback", [&commands] { commands.clearAllScrollback(); }, menu));
        menu->addAction(actionItem("Close All Sessions…", [&commands] { commands.closeAll(); }, menu));
    }
    return menu;
}

} // namespace zorvik
