#pragma once

#include "ui/kit/RenameField.h"
#include "ui/row/RowParts.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QTimer;
class QVariantAnimation;

namespace zorvik {

class AppConfig;
class Session;
class SessionStore;
class SidebarCommands;

// One session's row in the sidebar: accent lane, status indicator, the
// user's row layout of parts, the mute bell and, under the pointer, a close
// button. Double-clicking the title renames in place; a right click or a
// Control click opens the row's menu, built afresh each time.
//
// The row redraws itself when its session changes; what depends on the
// store as a whole (focus, the group's colour, a drag) the sidebar hands
// in, so a change of one session repaints only that session's row.
class SessionRowView final : public QWidget {
    Q_OBJECT
public:
    SessionRowView(Session& session, SessionStore& store, AppConfig& config, SidebarCommands& commands,
                   QWidget* parent = nullptr);
    ~SessionRowView() override;

    const std::string& sessionID() const { return id_; }
    Session* session() const;

    // ---- state the sidebar hands in ----
    void setFocusedRow(bool focused);
    bool isFocusedRow() const { return focused_; }
    void setInColouredGroup(bool coloured);
    void setAnyDragging(bool dragging);

    // 0 unfocused … 1 focused, following the focus with a short animation.
    double focusAmount() const { return focusAmount_; }

    // A press that travels this far (in points) is a drag, not a click.
    static constexpr double dragThreshold = 8;
    bool isPressDragging() const { return pressDragging_; }

    // ---- what is drawn ----
    QColor accentColor() const;
    const std::vector<RowLinePlan>& linePlan() const;
    bool isHovering() const { return hovering_; }
    // The hover card is asked for once the pointer has rested a moment.
    bool previewPending() const;
    bool closeButtonShown() const { return hovering_ && !anyDragging_; }
    QRectF closeButtonRect() const;
    QRectF titleRect() const;
    QRectF indicatorRect() const;
    // The spinner turns while the agent works; the sidebar's one timer
    // advances it, repainting only the indicator.
    bool spins() const;
    void advanceSpinner(int phase);
    // The waited time is re-read every 10 seconds while shown.
    bool showsWaitedTime() const;
    void refreshWaitedTime();
    // The session changed, or a setting that shapes rows.
    void refresh();

    // ---- the row-layout editor's sample ----
    // A working layout drawn in place of the setting's; none: the setting.
    void setLayoutOverride(std::optional<RowLayout> layout);
    const std::optional<RowLayout>& layoutOverride() const { return layoutOverride_; }
    // Applied to the row's content before it is laid out; empty: nothing.
    void setContentAdjuster(std::function<void(RowContent&)> adjust);
    int paintCount() const { return paintCount_; }

    // ---- renaming ----
    bool isEditing() const { return rename_.editing(); }
    QLineEdit* renameField() const { return rename_.field(); }
    void startEditing();
    void commitEditing();
    void cancelEditing();

    // A new menu for this row, reflecting the present state; the caller
    // owns it.
    QMenu* rowMenu();

    // Whether rows show the agent part: decided once per process from the
    // agent integrations in use; tests may set it.
    static bool multipleAgents();
    static void setMultipleAgents(std::optional<bool> value);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked(const std::string& sessionID);
    // Pointer rested on an unfocused row for 0.6 s (no drag under way).
    void hoverPreviewRequested(const std::string& sessionID);
    void hoverPreviewHidden(const std::string& sessionID);
    // The pointer pressed on this row moved past the threshold and is now
    // at `globalPos`; then, when released, where it ended.
    void dragMoved(const std::string& sessionID, QPointF globalPos);
    void dragEnded(const std::string& sessionID, QPointF globalPos);
    void focusAmountChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Placed {
        size_t line = 0;
        size_t part = 0;
        QRectF rect;
    };
    struct Geometry {
        int width = -1;
        bool closeShown = false;
        bool muted = false;
        std::vector<Placed> parts;
        double linesHeight = 0;
        int height = 0;
    };

    RowEnvironment environment() const;
    void ensurePlan() const;
    const Geometry& geometry(int width) const;
    Geometry computeGeometry(int width) const;
    double verticalPadding() const;
    void invalidate();
    void setHovering(bool hovering);
    void cancelPreview();
    // Stops a pending hover card and takes down a shown one.
    void dropPreview();
    void showMenuAt(const QPoint& globalPos);
    void paintPart(QPainter& p, const RowPart& part, const QRectF& rect) const;

    QPointer<Session> session_;
    std::string id_;
    SessionStore& store_;
    AppConfig& config_;
    SidebarCommands& commands_;

    bool focused_ = false;
    bool inColouredGroup_ = false;
    bool anyDragging_ = false;
    bool hovering_ = false;
    bool menuOpen_ = false; // the row's right-click menu is up
    bool pressed_ = false;
    bool pressDragging_ = false;
    QPointF pressAt_;    // global
    QPointF lastDragAt_; // global
    int spinnerPhase_ = 0;
    int paintCount_ = 0;
    double focusAmount_ = 0; // 0 unfocused … 1 focused, animated
    QVariantAnimation* focusAnimation_ = nullptr;
    QTimer* previewWork_ = nullptr;
    std::optional<RowLayout> layoutOverride_;
    std::function<void(RowContent&)> adjustContent_;

    mutable bool planDirty_ = true;
    mutable std::vector<RowLinePlan> plan_;
    mutable Geometry geometry_;
    RenameField rename_; // last: a rename under way ends first
};

} // namespace zorvik
