#pragma once

#include "catalog/Theme.h"
#include "ui/overlays/SheetRows.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace zorvik {

// The frame the overlays share: a search field over a divider, an optional
// message line and a scrolling list of rows, in a frameless window-modal
// sheet near the top of its window, in the theme's colours. The field has
// the keyboard from the moment the sheet shows. Return runs `onSubmit`;
// Escape runs `onEscape`. The sheet never closes itself: its owner lowers
// its window flag and the presenter takes it down.
class OverlaySheet : public QDialog {
    Q_OBJECT
public:
    // Below the window's top edge.
    static constexpr int topOffset = 40;

    OverlaySheet(QWidget* window, const Theme& theme, int width, const QString& placeholder, SheetRows::Look look);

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
    void setRows(std::vector<SheetRow> rows, bool highlightFirst);

    std::function<void()> onSubmit;
    std::function<void()> onEscape;
    // A row was clicked.
    std::function<void(int)> onChoose;

    void reject() override;

signals:
    void queryChanged(const QString& query);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitList();
    void placeOverWindow();

    Theme theme_;
    QLineEdit* field_;
    QLabel* message_;
    QScrollArea* scroll_;
    SheetRows* rows_;
    int fixedListHeight_ = 0;
    int maxListHeight_ = 0;
};

} // namespace zorvik
