#include "ui/sidebar/SidebarView.h"

#include "models/SessionStore.h"
#include "models/catalog/AppConfig.h"
#include "ui/sidebar/ContextMenus.h"
#include "ui/sidebar/CountBadge.h"
#include "ui/sidebar/NewSessionButton.h"
#include "ui/sidebar/SessionMenus.h"
#include "ui/sidebar/SessionRowView.h"
#include "ui/sidebar/SetupBanner.h"
#include "ui/sidebar/SidebarEntries.h"
#include "ui/sidebar/StatusIndicator.h"
#include "ui/sidebar/StoreSidebarCommands.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zorvik {
namespace {

constexpr int waitedRefreshMs = 10'000;

} // namespace

SidebarView::SidebarView(SessionStore& store, AppConfig& config, QWidget* parent)
    : SidebarView(store, config, std::make_unique<StoreSidebarCommands>(store), parent) {}

SidebarView::SidebarView(SessionStore& store, AppConfig& config, std::unique_ptr<SidebarCommands> commands,
                         QWidget* parent)
    : QWidget(parent), store_(store), config_(config), commands_(std::move(commands)) {
    setObjectName("sidebar");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listContent_ = new QWidget;
    listContent_->setObjectName("sidebarList");
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(8, 8, 8, 8);
    listLayout_->setSpacing(2);
    listLayout_->addStretch(1);
    listContent_->installEventFilter(this);
    scroll_->setWidget(listContent_);
    column->addWidget(scroll_, 1);
    column->addWidget(new SetupBanner(store_, config_, this));

    spinner_ = new QTimer(this);
    spinner_->setInterval(StatusIndicator::spinnerIntervalMs);
    connect(spinner_, &QTimer::timeout, this, &SidebarView::advanceSpinners);
    waitedClock_ = new QTimer(this);
    waitedClock_->setInterval(waitedRefreshMs);
    connect(waitedClock_, &QTimer::timeout, this, [this] {
        for (SessionRowView* r : rows())
            r->refreshWaitedTime();
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarView::updateTimers);

    connect(&store_, &SessionStore::changed, this, &SidebarView::storeChanged);
    connect(&config_, &AppConfig::settingChanged, this, &SidebarView::configChanged);
    applyTheme();
    storeChanged();
}

SidebarView::~SidebarView() {
    // A rename under way keeps its name now, while the commands it ends
    // with still exist; closing the window would otherwise commit it from
    // a focus change in the middle of tearing the rows down.
    for (SessionRowView* r : rows())
        r->commitEditing();
    disconnect(&store_, nullptr, this, nullptr);
    disconnect(&config_, nullptr, this, nullptr);
}

void SidebarView::buildHeader(QVBoxLayout* column) {
    auto* header = new QWidget(this);
    header->setObjectName("sidebarHeader");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 8);
    row->setSpacing(8);
    badge_ = new CountBadge(config_, header);
    newSession_ = new NewSessionButton(store_, config_, *commands_, header);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(newSession_, 0, Qt::AlignVCenter);
    column->addWidget(header);
}

void SidebarView::applyTheme() {
    const Theme& theme = config_.theme();
    const QColor bg = Theme::color(theme.background);
    const QColor column =
        theme.bgLuminance() > 0.5 ? Theme::blended(bg, Qt::black, 0.04) : Theme::blended(bg, Qt::white, 0.03);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, column);
    pal.setColor(QPalette::WindowText, Theme::color(theme.foreground));
    setPalette(pal);
    setAutoFillBackground(true);
    for (QWidget* w : {static_cast<QWidget*>(scroll_->viewport()), listContent_}) {
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
}

void SidebarView::configChanged(const QString& key) {
    if (key == "themeID")
        applyTheme();
    if (key == "themeID" || key == "rowLayout" || key == "rowDensity" || key == "modelNameStyle") {
        for (SessionRowView* r : rows())
            r->refresh();
        update();
    }
}

// ---- following the store ----

void SidebarView::storeChanged() {
    std::vector<SidebarItem> items = SidebarItems::items(store_, dragID_);
    std::vector<std::string> identities;
    identities.reserve(items.size());
    for (const SidebarItem& item : items)
        identities.push_back(item.identity());
    items_ = std::move(items);
    if (identities != identities_) {
        identities_ = std::move(identities);
        rebuildEntries();
    } else {
        for (const SidebarItem& item : items_)
            if (item.kind == SidebarItem::Kind::header)
                if (auto* h = qobject_cast<GroupHeaderRow*>(entries_[item.identity()]))
                    h->setGroup(*item.group, item.count);
    }
    syncRowStates();
    badge_->setCounts(SidebarCounts::of(store_));
    updateTimers();
}

QWidget* SidebarView::entryWidget(const SidebarItem& item) {
    switch (item.kind) {
    case SidebarItem::Kind::session: {
        auto* row = new SessionRowView(*item.session, store_, config_, *commands_, listContent_);
        connect(row, &SessionRowView::clicked, this, [this](const std::string& id) { store_.focus(id); });
        connect(row, &SessionRowView::hoverPreviewRequested, this, &SidebarView::hoverPreviewRequested);
        connect(row, &SessionRowView::hoverPreviewHidden, this, &SidebarView::hoverPreviewHidden);
        return row;
    }
    case SidebarItem::Kind::header:
        return new GroupHeaderRow(config_, listContent_);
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

void SidebarView::rebuildEntries() {
    std::map<std::string, QWidget*> kept;
    while (QLayoutItem* li = listLayout_->takeAt(0))
        delete li;
    for (const SidebarItem& item : items_) {
        const std::string key = item.identity();
        QWidget* w = nullptr;
        if (auto it = entries_.find(key); it != entries_.end()) {
            w = it->second;
            entries_.erase(it);
        } else {
            w = entryWidget(item);
        }
        if (item.kind == SidebarItem::Kind::header)
            static_cast<GroupHeaderRow*>(w)->setGroup(*item.group, item.count);
        listLayout_->addWidget(w);
        w->show();
        kept.emplace(key, w);
    }
    listLayout_->addStretch(1);
    // Entries that left may be in the middle of their own event (a row's
    // close button): they go on the next turn.
    for (auto& [key, w] : entries_) {
        w->hide();
        w->deleteLater();
    }
    entries_ = std::move(kept);
}

void SidebarView::syncRowStates() {
    const auto& focused = store_.focusedSessionID();
    for (const SidebarItem& item : items_) {
        if (item.kind != SidebarItem::Kind::session)
            continue;
        auto* r = static_cast<SessionRowView*>(entries_[item.identity()]);
        r->setFocusedRow(focused && *focused == item.session->id());
        r->setInColouredGroup(SidebarItems::inColouredGroup(store_, *item.session));
        r->setAnyDragging(dragID_.has_value());
    }
}

void SidebarView::setDragID(std::optional<std::string> id) {
    if (dragID_ == id)
        return;
    dragID_ = std::move(id);
    storeChanged();
}

SessionRowView* SidebarView::row(const std::string& sessionID) const {
    auto it = entries_.find("row:" + sessionID);
    return it == entries_.end() ? nullptr : static_cast<SessionRowView*>(it->second);
}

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
    if (spin != spinner_->isActive())
        spin ? spinner_->start() : spinner_->stop();
    if (waited != waitedClock_->isActive())
        waited ? waitedClock_->start() : waitedClock_->stop();
}

bool SidebarView::spinnerRunning() const { return spinner_->isActive(); }

void SidebarView::advanceSpinners() {
    spinnerPhase_ = (spinnerPhase_ + 1) % StatusIndicator::spinnerSteps;
    bool any = false;
    for (SessionRowView* r : rows()) {
        if (r->spins() && !r->visibleRegion().isEmpty()) {
            r->advanceSpinner(spinnerPhase_);
            any = true;
        }
    }
    if (!any)
        spinner_->stop();
}

void SidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &SidebarView::updateTimers);
}

void SidebarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spinner_->stop();
    waitedClock_->stop();
}

// ---- the background menu ----

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listContent_) {
        QPoint global;
        bool open = false;
        if (event->type() == QEvent::ContextMenu) {
            global = static_cast<QContextMenuEvent*>(event)->globalPos();
            open = true;
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && (me->modifiers() & Qt::ControlModifier)) {
                global = me->globalPosition().toPoint();
                open = true;
            }
        }
        if (open) {
            QMenu* menu = backgroundMenu();
            menu->exec(global);
            delete menu;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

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
    menu->addAction(actionItem("New Group", [&store] { store.createGroup(std::nullopt, std::nullopt); }, menu));
    if (!store.groups().empty()) {
        menu->addAction(actionItem("Collapse All Groups",
                                   [&store] {
                                       std::set<std::string> all;
                                       for (const SessionGroup& g : store.groups())
                                           all.insert(g.id);
                                       store.setCollapsedGroups(std::move(all));
                                       store.persist();
                                   },
                                   menu));
        menu->addAction(actionItem("Expand All Groups",
                                   [&store] {
                                       store.setCollapsedGroups({});
                                       store.persist();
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
