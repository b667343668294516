#pragma once

#include "ui/sidebar/DropPlan.h"
#include "ui/row/SidebarItems.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace zorvik {

class OverlayScroller;

class AppConfig;
enum class SettingId;
class CountBadge;
class DecorationLayer;
class GroupHeaderView;
class NewSessionButton;
class SessionRowView;
class AgentSetupState;
class SessionStore;
class StoreAssembly;
class SidebarCommands;
class SidebarListLayout;
class ToastView;

// The main window's left column: a header with the count badge and the
// new-session control, then the scrolling list of groups and session rows.
// A right click (or Control click) on the list's empty space opens the
// background menu. The list follows the store: a change inside one session
// repaints only that session's row; rows are kept by identity, so a row
// that moves keeps its widget.
//
// Dragging a row reorders live: each pointer position becomes a drop plan,
// and the store is moved only when the plan's slot changes, while the
// other rows slide out of the way; the end of the drag saves once. The
// sidebar paints the bands and lanes of coloured groups itself, so they
// follow the rows as they slide, and shows the store's toast over the foot of the list.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    SidebarView(StoreAssembly& parts, AppConfig& config, QWidget* parent = nullptr);
    // With the commands its clicks and menus run (tests pass a double).
    SidebarView(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                std::unique_ptr<SidebarCommands> commands, QWidget* parent = nullptr);
    ~SidebarView() override;

    SidebarCommands& commands() { return *commands_; }
    CountBadge* countBadge() const { return badge_; }
    NewSessionButton* newSessionButton() const { return newSession_; }
    QScrollArea* list() const { return scroll_; }

    // The entries as now shown.
    const std::vector<SidebarItem>& items() const { return items_; }
    SessionRowView* row(const std::string& sessionID) const;
    // The session's row in this view's coordinates while it is on screen;
    // none when it has no row (its group is collapsed) or the list is
    // scrolled past it.
    std::optional<QRect> rowAnchor(const std::string& sessionID) const;
    std::vector<SessionRowView*> rows() const;
    GroupHeaderView* header(const std::string& groupID) const;
    // The view of an entry by its identity ("zone:none", "strip:<group>", …).
    QWidget* entry(const std::string& identity) const;
    QWidget* listContent() const { return listContent_; }
    ToastView* toast() const { return toast_; }
    // Puts `banner` at the foot of the column, under the set-up banner (the
    // window gives the update banner); the sidebar owns it from then on.
    void addFootBanner(QWidget* banner);

    // A new background menu built from the present state; the caller owns it.
    QMenu* backgroundMenu();

    // The session whose row is being dragged; the drag sets it while under
    // way so drop targets appear and rows hold back their hover cards.
    const std::optional<std::string>& dragID() const { return dragID_; }
    void setDragID(std::optional<std::string> id);
    bool showNoGroupZone() const;
    // The slot of the last plan applied, and the key of the header or zone
    // drawn highlighted; both only during a drag.
    const std::optional<std::string>& lastSlot() const { return lastSlot_; }
    const std::optional<std::string>& dropTarget() const { return dropTarget_; }
    // Where the entries stand, in list coordinates.
    const DropPositions& targetMidY() const { return targetMidY_; }
    std::optional<DropPlan> dropPlan(const std::string& sessionID, double y) const;
    // Plans for the height and, when the slot changed, moves the session.
    void applyDrop(const std::string& sessionID, double y);

    // The spinner timer runs only while a working row is shown.
    bool spinnerRunning() const;

signals:
    void hoverPreviewRequested(const std::string& sessionID);
    void hoverPreviewHidden(const std::string& sessionID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void storeChanged();
    void followStore();
    void rebuildEntries();
    void syncRowStates();
    void updateTimers();
    void applyTheme();
    void configChanged(SettingId id);
    void advanceSpinners();
    QWidget* entryWidget(const SidebarItem& item);
    void rowDragMoved(const std::string& sessionID, QPointF globalPos);
    void rowDragEnded(const std::string& sessionID, QPointF globalPos);
    double listY(QPointF globalPos) const;
    // Whether the pointer is over the list (its visible part).
    bool overList(QPointF globalPos) const;
    // Where the dragged row stood when its drag began, and putting it back
    // there: a row dragged out of the list and let go stays where it was.
    struct DragOrigin {
        std::optional<std::string> groupID;
        std::optional<std::string> nextID; // the row after it in its section
    };
    DragOrigin originOf(const std::string& sessionID) const;
    void putBack(const std::string& sessionID);
    void collectPositions();
    void updateHighlights();
    void restack();
    void paintBands(QPainter& p);
    void paintLanes(QPainter& p);
    QColor liftedCardColour() const;

    SessionStore& store_;
    AppConfig& config_;
    std::unique_ptr<SidebarCommands> commands_;
    CountBadge* badge_ = nullptr;
    NewSessionButton* newSession_ = nullptr;
    OverlayScroller* scroller_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* listContent_ = nullptr;
    SidebarListLayout* listLayout_ = nullptr;
    DecorationLayer* bandLayer_ = nullptr;
    DecorationLayer* laneLayer_ = nullptr;
    ToastView* toast_ = nullptr;
    std::vector<SidebarItem> items_;
    std::vector<std::string> identities_;
    std::map<std::string, QWidget*> entries_; // by identity
    std::optional<std::string> dragID_;
    std::optional<std::string> lastSlot_;
    std::optional<DragOrigin> dragOrigin_; // while a row is dragged
    std::optional<std::string> dropTarget_;
    DropPositions targetMidY_;
    std::map<std::string, SidebarItems::Band> bands_; // by session id
    std::pair<std::optional<std::string>, std::optional<std::string>> stackedFor_; // focused, dragged
    bool restackNeeded_ = true;
    bool rebuilding_ = false;
    bool following_ = false;   // storeChanged is under way
    bool followAgain_ = false; // and the store changed again meanwhile
    QTimer* spinner_ = nullptr;
    QTimer* waitedClock_ = nullptr;
    int spinnerPhase_ = 0;
};

} // namespace zorvik
