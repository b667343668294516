#pragma once

#include "catalog/Theme.h"

#include <QDialog>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;

namespace zorvik {

class MissionTile;
class Session;
class SessionStore;

// The session overview: every session as a tile in a grid, in sidebar
// order, to see at a glance which agents work, which wait and what each
// last said, and to jump to one. A resizable window-modal sheet, shown
// while the window's `grid` flag is up. The tiles read their sessions
// again on every store or session change and every 1.5 s while the sheet
// is shown (transcripts on the preview worker: one read per tile at a
// time, an unchanged transcript answering from what was read before).
//
// A click on a tile, or Return or Space on the tile that has the keyboard,
// focuses its session and lowers the flag; the arrow keys move the
// keyboard from tile to tile; Escape and the "Session Overview" shortcut
// lower the flag. The sheet never closes itself: the presenter takes it
// down when the flag falls. Main thread only.
class MissionControl final : public QDialog {
    Q_OBJECT
public:
    static constexpr int minWidth = 940;
    static constexpr int minHeight = 560;
    static constexpr int idealWidth = 1040;
    static constexpr int idealHeight = 680;
    static constexpr int refreshMs = 1500;
    // The adaptive columns: as many of at least `minColumn` as fit, each
    // at most `maxColumn`, `gutter` apart; rows `gutter` apart; `padding`
    // around the grid.
    static constexpr double minColumn = 300;
    static constexpr double maxColumn = 460;
    static constexpr double gutter = 14;
    static constexpr double padding = 16;

    MissionControl(SessionStore& store, const Theme& theme, QWidget* window);
    ~MissionControl() override;

    // Columns for a grid area `width` wide (padding included), and their width.
    static int columnCount(double width);
    static double columnWidth(double width, int columns);

    const std::vector<MissionTile*>& tiles() const { return tiles_; }
    MissionTile* tile(const std::string& sessionID) const;
    QLabel* countLabel() const { return count_; }
    QLabel* hintLabel() const { return hint_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QTimer* refreshTimer() const { return timer_; }
    // Turns the spinners of working sessions; runs only while one is shown.
    QTimer* spinnerTimer() const { return spinner_; }
    int columns() const { return columns_; }

    // One refresh of every tile, as the timer does.
    void tick();
    // Jumps to the session and lowers the flag.
    void choose(const std::string& sessionID);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void storeChanged();
    void syncTiles();
    void refreshTile(MissionTile& tile, Session& session);
    void layOutTiles();
    void moveKeyboard(int step);
    void updateSpinner();

    SessionStore& store_;
    Theme theme_;
    QLabel* count_;
    QLabel* hint_;
    QScrollArea* scroll_;
    QWidget* grid_;
    QTimer* timer_;
    QTimer* spinner_;
    int spinnerPhase_ = 0;
    std::vector<MissionTile*> tiles_;
    std::map<std::string, MissionTile*> byID_;
    int columns_ = 1;
};

} // namespace zorvik
