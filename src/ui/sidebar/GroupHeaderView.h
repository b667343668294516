#pragma once

#include "models/SessionGroup.h"
#include "ui/kit/RenameField.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <string>

class QLineEdit;
class QMenu;
class QTimer;

namespace zorvik {

class AppConfig;
class SessionStore;
class SidebarCommands;

// The line above a group's rows: chevron, the name in capitals, the number
// of sessions, all in the group's colour. A click collapses or expands the
// group; a double click on the name renames it in place (Return or leaving
// the field keeps the name, Escape drops it); a right or Control click
// opens the group's menu. While a dragged row would land in the group the
// header is tinted.
class GroupHeaderView final : public QWidget {
    Q_OBJECT
public:
    GroupHeaderView(SessionStore& store, AppConfig& config, SidebarCommands& commands, QWidget* parent = nullptr);
    ~GroupHeaderView() override;

    void setGroup(const SessionGroup& group, int count);
    const SessionGroup& group() const { return group_; }
    int count() const { return count_; }
    void setHighlighted(bool highlighted);
    bool highlighted() const { return highlighted_; }

    bool collapsed() const;
    // The group's colour, or the muted foreground for an uncoloured group.
    QColor groupColor() const;
    QColor countColor() const;
    // "BACKEND", as drawn.
    QString shownName() const;
    QRectF chevronRect() const;
    QRectF nameRect() const;
    QRectF backgroundRect() const;

    // ---- renaming ----
    bool isEditing() const { return rename_.editing(); }
    QLineEdit* renameField() const { return rename_.field(); }
    void startEditing();
    void commit();
    void cancelEditing();

    // A new menu for this group built from the present state; the caller
    // owns it.
    QMenu* groupMenu();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showMenuAt(const QPoint& globalPos);
    void toggle();

    SessionStore& store_;
    AppConfig& config_;
    SidebarCommands& commands_;
    SessionGroup group_;
    int count_ = 0;
    bool highlighted_ = false;
    bool pressed_ = false;
    // A click on the name waits for a possible second one, which renames.
    QTimer* nameClick_ = nullptr;
    RenameField rename_; // last: a rename under way ends first
};

} // namespace zorvik
