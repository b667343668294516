#pragma once

#include "catalog/Theme.h"

#include <QPointer>
#include <QWidget>

#include <string>

namespace zorvik {

class AppConfig;
enum class SettingId;
class EmptyStateView;
class HoverPreview;
class HoverPreviewOverlay;
class LayoutView;
class ResizeHandle;
class QuickTerminalPull;
class QuickTerminalView;
class ResourceMonitor;
class SessionStore;
class StoreAssembly;
struct ShellActions;

// The pane column: the focused session's panes (or the empty state) above
// the quick terminal's slot and its divider, or above the pull tab while
// the quick terminal is closed. The slot's height follows the stored
// fraction within its bounds. Both bottom pieces are the column's children
// and are only hidden when not in use.
class PaneColumn : public QWidget {
    Q_OBJECT
public:
    explicit PaneColumn(QWidget* parent);
    // The focused session's panes or the empty state; none: the column's top
    // stays bare. The column only places the area: whoever made it deletes
    // it, after handing the column another one (or none).
    void setPaneArea(QWidget* area);
    QWidget* paneArea() const { return area_; }
    // The open quick terminal; none: no quick terminal shown.
    void setQuickTerminal(QWidget* panel);
    QWidget* quickTerminal() const { return quick_; }
    // The strip shown at the foot while no quick terminal is; none: nothing.
    void setPullTab(QWidget* pull);
    QWidget* pullTab() const { return pull_; }
    ResizeHandle* handle() const { return handle_; }
    double fraction = 0.32;
    void relayout();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // Puts `widget` in `slot` as the column's child, not yet shown (it is
    // placed first); a different widget the slot held is hidden.
    void adopt(QPointer<QWidget>& slot, QWidget* widget);

    QPointer<QWidget> area_;
    QPointer<QWidget> quick_;
    QPointer<QWidget> pull_;
    ResizeHandle* handle_;
};

// The main window's content: the sidebar, its divider, the pane column
// and, when switched on, the resource bar. It owns the window's resource
// monitor and follows the store: the panes are rebuilt only when the
// layout, the headers rule or the set of shown sessions changes, and
// otherwise refreshed in place.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // The store's parts outlive it; each child view is handed the parts it
    // works over.
    ContentView(StoreAssembly& parts, AppConfig& config, const ShellActions& actions, QWidget* parent = nullptr);
    ~ContentView() override;

    // The sidebar goes here; until it exists a plain panel holds its place.
    void setSidebar(QWidget* sidebar);
    QWidget* sidebar() const { return sidebar_; }
    ResizeHandle* sidebarHandle() const { return sidebarHandle_; }
    PaneColumn* paneColumn() const { return column_; }
    LayoutView* layoutView() const { return layoutView_; }
    QuickTerminalView* quickTerminalView() const { return quickView_; }
    QuickTerminalPull* quickTerminalPull() const { return pull_; }
    EmptyStateView* emptyState() const { return emptyState_; }
    ResourceMonitor& resources() { return *resources_; }
    // The window's one hover-card holder, which the sidebar's rows open and
    // close, and the layer over the content row that draws the card.
    HoverPreview& hoverPreview() const { return *hoverPreview_; }
    HoverPreviewOverlay* hoverOverlay() const { return hoverOverlay_; }
    // Shown below everything while the resource bar is switched on; the
    // view makes its own `StatusBarView` fed by its monitor.
    void setResourceBar(QWidget* bar);
    QWidget* resourceBar() const { return resourceBar_; }

    // Each time the window is shown: theme, resource monitor wiring, the
    // store's way back to the window and the first-run sheets.
    void appear();
    // After the window's first appearance has had its chance to open a
    // session: only now does a column without a layout get its empty state.
    // Until then it stays bare, so a launch that opens its first session as
    // the window appears never builds a view nobody sees.
    void settle();
    // Reads the store again.
    void sync();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();
    // The hover layer covers the sidebar, its divider and the pane column.
    void placeHoverOverlay();
    void applySidebarWidth(double width);
    void settingChanged(SettingId id);
    std::string structureKey() const;

    StoreAssembly& parts_;
    SessionStore& store_;
    AppConfig& config_;
    const ShellActions& actions_;
    ResourceMonitor* resources_;
    QWidget* sidebar_ = nullptr;
    ResizeHandle* sidebarHandle_;
    PaneColumn* column_;
    QWidget* resourceBar_ = nullptr;
    LayoutView* layoutView_ = nullptr;
    EmptyStateView* emptyState_ = nullptr;
    HoverPreview* hoverPreview_;
    HoverPreviewOverlay* hoverOverlay_ = nullptr;
    QuickTerminalView* quickView_;
    QuickTerminalPull* pull_;
    std::string shownKey_;
    bool settled_ = false;
    QPointer<QWidget> shownQuick_;
};

} // namespace zorvik
