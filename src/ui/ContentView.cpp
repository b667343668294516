/*
 * Lays out the main window's content (sidebar, pane column and resource bar) and keeps it in step
 * with the store. PaneColumn places its widgets by hand, while ContentView builds the views and
 * hands them to it. Every change in the store runs sync(), which compares structureKey() with the
 * last key shown and either rebuilds the panes or only refreshes them, then updates the quick
 * terminal. Until settle() is called, a store without a layout leaves the pane area blank instead
 * of showing the empty state. Terminal widgets are borrowed, so the destructor hands them back
 * before the child widgets go.
 */
#include "ui/ContentView.h"

#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "models/QuickTerminals.h"
#include "catalog/AppConfig.h"
#include "status/ResourceMonitor.h"
#include "ui/EmptyStateView.h"
#include "ui/LayoutView.h"
#include "ui/ResizeHandle.h"
#include "ui/ShellActions.h"
#include "ui/StatusBarView.h"
#include "ui/kit/TerminalFocus.h"
#include "ui/WindowPrefs.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/quick/QuickTerminalPull.h"
#include "ui/quick/QuickTerminalView.h"
#include "ui/kit/HoverPreview.h"
#include "ui/sidebar/HoverPreviewOverlay.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/update/UpdateBanner.h"
#include "update/Updater.h"
#include "models/StoreTerminals.h"
#include "ui/kit/BoxLayouts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace zorvik {

namespace {
// The quick terminal's fixed amber, the same on every theme.
constexpr const char* quickTerminalAccent = "#ffb000";
} // namespace

// The handle stays hidden until setQuickTerminal() is given a panel, since there is nothing to
// resize before that.
PaneColumn::PaneColumn(QWidget* parent) : QWidget(parent), handle_(new ResizeHandle(Qt::Vertical, this)) {
    setObjectName("paneColumn");
    handle_->setObjectName("quickTerminalHandle");
    handle_->hide();
}

// A widget is placed before it is shown: shown first, it would take its
// preferred size for a moment (80×24 cells for a terminal), and the program
// in the terminal would get two size changes for nothing.
void PaneColumn::setPaneArea(QWidget* area) {
    // The previous area is only let go of, neither hidden nor deleted; that is left to the caller,
    // and sync() deletes it.
    area_ = area;
    if (area_)
        area_->setParent(this);
    relayout();
    if (area_)
        area_->show();
}

// Hides the widget that leaves the slot but does not delete it. Passing the same widget again
// hides nothing, so repeated calls from sync() cause no flicker; null empties the slot.
void PaneColumn::adopt(QPointer<QWidget>& slot, QWidget* widget) {
    if (slot && slot != widget)
        slot->hide();
    slot = widget;
    if (slot)
        slot->setParent(this);
}

void PaneColumn::setQuickTerminal(QWidget* panel) {
    adopt(quick_, panel);
    handle_->setVisible(quick_ != nullptr);
    relayout();
    if (quick_)
        quick_->show();
    // Panel and pull tab exclude each other: one is shown only while the other is not.
    if (pull_)
        pull_->setVisible(!quick_);
}

void PaneColumn::setPullTab(QWidget* pull) {
    adopt(pull_, pull);
    relayout();
    if (pull_)
        pull_->setVisible(!quick_);
}

// With the panel closed, a column 600 high and a tab of 20 give the panes 580 and put the tab at y
// 580. With it open, a panel of 200 and a handle of 6 leave the panes 394, the handle at y 394 and
// the panel at y 400. If the height is too small the panes go to 0, never below.
void PaneColumn::relayout() {
    const int w = width(), h = height();
    if (!quick_) {
        const int pullH = pull_ ? pull_->sizeHint().height() : 0;
        if (area_)
            area_->setGeometry(0, 0, w, std::max(0, h - pullH));
        if (pull_)
            pull_->setGeometry(0, std::max(0, h - pullH), w, pullH);
        return;
    }
    const int qh = static_cast<int>(std::lround(WindowGeometry::quickTerminalHeight(h, fraction)));
    const int hh = handle_->height();
    const int areaH = std::max(0, h - qh - hh);
    if (area_)
        area_->setGeometry(0, 0, w, areaH);
    handle_->setGeometry(0, areaH, w, hh);
    quick_->setGeometry(0, areaH + hh, w, qh);
}

// The column has no layout manager, so its children move only when relayout() is called.
void PaneColumn::resizeEvent(QResizeEvent*) { relayout(); }

// The order counts: the hover overlay needs the sidebar, and the closing applyTheme() and sync()
// use the handles, the quick view and the pull tab without null checks.
ContentView::ContentView(StoreAssembly& parts, AppConfig& config, const ShellActions& actions, QWidget* parent)
    : QWidget(parent), parts_(parts), store_(parts.store()), config_(config), actions_(actions), resources_(new ResourceMonitor(this)),
      hoverPreview_(new HoverPreview(this)) {
    setObjectName("content");
    auto* outer = columnLayout(this, {}, 0);
    auto* row = rowLayout(nullptr, {}, 0);
    // The row must stay the first item of the outer layout, because setSidebar() finds it at index
    // 0.
    outer->addLayout(row, 1);

    auto* sidebarView = new SidebarView(parts_, config_, this);
    sidebarView->addFootBanner(new UpdateBanner(store_, config_, Updater::current(), sidebarView));
    sidebar_ = sidebarView;
    sidebarHandle_ = new ResizeHandle(Qt::Horizontal, this);
    sidebarHandle_->setObjectName("sidebarHandle");
    sidebarHandle_->current = [this] { return static_cast<double>(sidebar_->width()); };
    // A drag stores the width and applies it in the same step, so the next start opens with the
    // width last shown.
    sidebarHandle_->onChange = [this](double start, double dx) {
        const double w = WindowGeometry::draggedSidebarWidth(start, dx);
        WindowPrefs::setSidebarWidth(w);
        applySidebarWidth(w);
    };
    column_ = new PaneColumn(this);
    column_->fraction = WindowPrefs::quickTerminalFraction();
    // This handle works in fractions of the column, not pixels, so relayout() can work out the
    // panel's height again whenever the column is resized.
    column_->handle()->current = [this] { return column_->fraction; };
    column_->handle()->onChange = [this](double start, double dy) {
        const double f = WindowGeometry::draggedQuickTerminalFraction(start, dy, column_->height());
        column_->fraction = f;
        WindowPrefs::setQuickTerminalFraction(f);
        // A new fraction does not change the column's own size, so no resize event would move the
        // children.
        column_->relayout();
    };
    row->addWidget(sidebar_);
    row->addWidget(sidebarHandle_);
    row->addWidget(column_, 1);
    // The stored width is used as it is; only a drag clamps it.
    applySidebarWidth(WindowPrefs::sidebarWidth());

    setResourceBar(new StatusBarView(*resources_, store_, config_.theme(), this));

    auto* sidebar = static_cast<SidebarView*>(sidebar_);
    connect(sidebar, &SidebarView::hoverPreviewRequested, hoverPreview_,
            [this](const std::string& id) { hoverPreview_->setSessionID(id); });
    connect(sidebar, &SidebarView::hoverPreviewHidden, hoverPreview_, &HoverPreview::hide);
    hoverOverlay_ = new HoverPreviewOverlay(store_, config_, *hoverPreview_, *sidebar, this);
    // The overlay belongs to no layout; it follows the sidebar and the column by watching their
    // move and resize events.
    sidebar_->installEventFilter(this);
    column_->installEventFilter(this);

    const QColor accent = Theme::color(quickTerminalAccent);
    quickView_ = new QuickTerminalView(store_, parts_.quickTerminals(), accent, column_);
    // Hidden explicitly, because Qt would otherwise show a child together with its parent. The
    // view is made once and reused each time the quick terminal opens.
    quickView_->hide();
    pull_ = new QuickTerminalPull(parts_.quickTerminals(), accent, column_);
    pull_->hide();

    connect(&store_, &SessionStore::changed, this, &ContentView::sync);
    connect(&config_, &AppConfig::settingChanged, this, &ContentView::settingChanged);
    applyTheme();
    sync();
}

ContentView::~ContentView() {
    // The hover layer watches the sidebar's rows: it goes before them.
    delete hoverOverlay_;
    // placeHoverOverlay() tests this pointer, and the event filters are still installed at this
    // point.
    hoverOverlay_ = nullptr;
    // Hand borrowed terminals back before the children go.
    quickView_->setTerminal(nullptr, nullptr);
    delete layoutView_;
    layoutView_ = nullptr;
}

// Takes the new widget in and deletes the old one, so it must not be passed the current sidebar.
void ContentView::setSidebar(QWidget* sidebar) {
    sidebar_->removeEventFilter(this);
    sidebar->installEventFilter(this);
    auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
    // Read before the old sidebar is deleted, so the new one opens at the same width.
    const int width = sidebar_->width();
    row->replaceWidget(sidebar_, sidebar);
    delete sidebar_;
    sidebar_ = sidebar;
    applySidebarWidth(width);
    // A newly added child is stacked above its older siblings and would cover the overlay.
    if (hoverOverlay_)
        hoverOverlay_->raise();
}

void ContentView::placeHoverOverlay() {
    if (!hoverOverlay_)
        return;
    // The united rectangle also spans the handle between the two: a sidebar of 240, a handle of 6
    // and a column of 754 give an overlay 1000 wide. The resource bar stays outside it.
    hoverOverlay_->setGeometry(sidebar_->geometry().united(column_->geometry()));
    hoverOverlay_->raise();
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == sidebar_ || watched == column_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeHoverOverlay();
    // The event is only observed and goes on to the widget. Qt sends these events after the
    // geometry has changed, so the overlay gets the new values.
    return QWidget::eventFilter(watched, event);
}

// Takes over the bar and deletes the one before it; null leaves the window without a bar.
void ContentView::setResourceBar(QWidget* bar) {
    delete resourceBar_;
    resourceBar_ = bar;
    if (bar) {
        static_cast<QVBoxLayout*>(layout())->addWidget(bar);
        bar->setVisible(config_.showResourceBar());
    }
}

void ContentView::applySidebarWidth(double width) {
    // A fixed width leaves the rest of the row to the column. Fractions are rounded, so 239.6
    // becomes 240.
    sidebar_->setFixedWidth(static_cast<int>(std::lround(width)));
}

void ContentView::appear() {
    if (actions_.applyThemeAppearance)
        actions_.applyThemeAppearance();
    // Set before start(), so the monitor can ask for the current shells from the beginning.
    resources_->shellPids = [this] {
        const auto pids = parts_.terminals().shellPids();
        return std::vector<int32_t>(pids.begin(), pids.end());
    };
    if (config_.showResourceBar())
        resources_->start();
    // The new instance of a live update takes over a window the user has
    // already been shown: no first-run sheet.
    if (!actions_.firstRunSheets || parts_.handoffRole() != HandoffRole::none)
        return;
    // At most one sheet opens: the row layout intro has to wait until onboarding has been seen.
    if (!config_.onboardingSeen())
        store_.window().setOpen(Overlay::onboarding, true);
    else if (!config_.rowLayoutIntroSeen())
        store_.window().setOpen(Overlay::rowLayoutIntro, true);
}

void ContentView::settle() {
    if (settled_)
        return;
    settled_ = true;
    if (!layoutView_) {
        // Without a layout the key is "none" and already counts as shown, so sync() would build
        // nothing. structureKey() never returns an empty string, so clearing the stored key forces
        // the rebuild.
        shownKey_.clear();
        sync();
    }
}

void ContentView::settingChanged(SettingId id) {
    // The monitor runs only while its bar is wanted, so the setting starts and stops it as well as
    // showing or hiding the bar.
    if (id == SettingId::showResourceBar) {
        if (config_.showResourceBar())
            resources_->start();
        else
            resources_->stop();
        if (resourceBar_)
            resourceBar_->setVisible(config_.showResourceBar());
    } else if (id == SettingId::themeID) {
        applyTheme();
    }
}

void ContentView::applyTheme() {
    const Theme& theme = config_.theme();
    sidebarHandle_->setInk(theme.ink());
    column_->handle()->setInk(theme.ink());
    if (layoutView_)
        layoutView_->setTheme(theme);
    if (emptyState_)
        emptyState_->setTheme(theme);
    quickView_->setTheme(theme);
    pull_->setTheme(theme);
    // The bar can be any widget, or null; the cast gives null in both cases and the theme is
    // skipped.
    if (auto* bar = qobject_cast<StatusBarView*>(resourceBar_))
        bar->setTheme(theme);
    update();
}

// A session a beside a vertical split of b and c, where c has no session, gives "(h a+ (v b+
// c-))". A session that appears or goes flips its sign and so causes a rebuild; whatever is not in
// the key reaches the panes through refresh().
std::string ContentView::structureKey() const {
    std::string key;
    const auto& layout = store_.layout();
    if (!layout)
        return "none";
    // The tree's shape and its leaves, plus which leaves have a session.
    std::function<void(const Layout&)> walk = [&](const Layout& n) {
        if (n.isLeaf()) {
            key += n.sessionID();
            key += store_.session(n.sessionID()) ? "+" : "-";
            return;
        }
        key += n.orientation() == SplitOrientation::horizontal ? "(h " : "(v ";
        walk(n.first());
        key += ' ';
        walk(n.second());
        key += ')';
    };
    walk(*layout);
    return key;
}

void ContentView::sync() {
    const std::string key = structureKey();
    if (key != shownKey_) {
        shownKey_ = key;
        // The column lets go of the panes before they go: a window not yet
        // shown builds no empty state in their place, and the column would
        // otherwise place a deleted widget at its next layout.
        column_->setPaneArea(nullptr);
        delete layoutView_;
        layoutView_ = nullptr;
        delete emptyState_;
        emptyState_ = nullptr;
        const Theme& theme = config_.theme();
        if (const auto& layout = store_.layout()) {
            layoutView_ = new LayoutView(*layout, store_, actions_, layout->leaves().size() > 1, theme, column_);
            column_->setPaneArea(layoutView_);
        } else if (settled_) {
            emptyState_ = new EmptyStateView(actions_, column_);
            emptyState_->setTheme(theme);
            column_->setPaneArea(emptyState_);
        }
    } else if (layoutView_) {
        // The same structure keeps its widgets, so the terminals are not placed anew at every
        // change in the store.
        layoutView_->refresh();
    }
    // The open quick terminal in its panel, else the pull tab under a layout.
    const bool open = parts_.quickTerminals().isOpen();
    QWidget* quick = open && actions_.quickTerminalWidget ? actions_.quickTerminalWidget() : nullptr;
    if (quick != shownQuick_) {
        // The old terminal gives up the focus before it is replaced, while its pointer is still
        // known.
        applyTerminalFocus(shownQuick_, false);
        shownQuick_ = quick;
    }
    // The panel gets its terminal before the column shows it.
    quickView_->setTerminal(open ? parts_.quickTerminals().current() : nullptr, quick);
    column_->setQuickTerminal(open ? quickView_ : nullptr);
    column_->setPullTab(!open && store_.layout() ? pull_ : nullptr);
    // Comes last, once the panel is placed and shown, because a hidden widget cannot take the
    // keyboard focus.
    applyTerminalFocus(quick, store_.window().quickTerminalFocused());
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Theme& theme = config_.theme();
    p.fillRect(rect(), Theme::nsColor(theme.background));
    // Painted over the background fill, so the order of the two fills matters.
    p.fillRect(sidebar_->geometry(), theme.surface());
}

} // namespace zorvik
