#pragma once

#include "catalog/Theme.h"
#include "ui/overlays/SheetRows.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace zorvik {

class SessionStore;
enum class Overlay;

// The frame the overlays share: a search field over a divider, an optional
// message line and a scrolling list of rows, on a panel inside its window
// (a child widget, not a window of its own, so that it sits over the
// window on every display server: Wayland lets no program place its
// windows), centred near the top of its room (the panes beside the
// sidebar, so it never covers the sidebar's own controls; narrower there
// when the panes are, down to a readable width, else the whole window),
// in the theme's colours. A
// press of the pointer anywhere outside it lowers its flag, and when it
// goes the widget that had the keyboard before it gets it back. The field has
// the keyboard from the moment the sheet shows. In a list that selects,
// Up and Down move the selection (a new query starts it at the first row
// again); Return runs `onSubmit`. Each keystroke lists afresh (`refresh`);
// Escape lowers the sheet's window `flag`. The sheet never closes itself:
// its flag falls and the presenter takes it down.
class OverlaySheet : public QDialog {
    Q_OBJECT
public:
    // Below the window's top edge.
    static constexpr int topOffset = 40;
    // Between the sheet and the sides of its room.
    static constexpr int sideMargin = 16;
    // The narrowest a sheet gets to stay in its room.
    static constexpr int narrowest = 360;

    OverlaySheet(SessionStore& store, Overlay flag, QWidget* window, const Theme& theme, int width,
                 const QString& placeholder, SheetRows::Look look);
    // A sheet destroyed while shown stops watching the application first.
    ~OverlaySheet() override;

    // The part of the window the sheet centres in, in the window's
    // coordinates; unset: the whole window.
    void setRoom(std::function<QRect()> room);

    QLineEdit* field() const { return field_; }
    SheetRows* list() const { return rows_; }
    QLabel* message() const { return message_; }
    QString query() const;

    // The list is exactly this high (0: it grows with its rows up to
    // `setMaxListHeight`).
    void setListHeight(int height);
    void setMaxListHeight(int height);
    // Shown above the rows; empty hides it.
    void setMessage(const QString& text);
    // "No matches" above an empty list while a query is typed, so an empty
    // result never reads as a blank sheet; nothing otherwise.
    void sayWhetherAnyMatch(bool anyRow);
    void setRows(std::vector<SheetRow> rows, bool selecting);
    // The row Return chooses in a list that selects: the selected one, else
    // the first.
    int selectedRow() const;

    std::function<void()> onSubmit;
    // A row was clicked.
    std::function<void(int)> onChoose;

    void reject() override;

signals:
    void queryChanged(const QString& query);

protected:
    SessionStore& store() const { return store_; }
    // Lowers the sheet's window flag.
    void lowerFlag();
    // Lists the rows for the present query afresh.
    virtual void refresh() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitList();
    // Takes the size its content asks for; once shown, at its place over
    // the window, stated with every change of size, so a window manager
    // that honours a size change literally never moves it.
    void fitSize();
    QPoint placeFor(const QSize& size) const;
    // The room the sheet stands in now, and its width there.
    QRect room() const;
    int widthIn(const QRect& room) const;

    SessionStore& store_;
    Overlay flag_;
    Theme theme_;
    QLineEdit* field_;
    QLabel* message_;
    QScrollArea* scroll_;
    SheetRows* rows_;
    QPointer<QWidget> focusBefore_; // had the keyboard when the sheet showed
    int fixedListHeight_ = 0;
    int maxListHeight_ = 0;
    int designWidth_;
    std::function<QRect()> room_;
};

} // namespace zorvik
