#pragma once

#include <QObject>
#include <QDialog>
#include <QPointer>

#include "models/WindowState.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace zorvik {

// Shows the window's sheets while their flags are up: a fresh sheet each
// time a flag rises (once the window is shown), taken down when its flag
// falls. One sheet at a time: a flag that rises while another sheet shows
// waits until that one has gone, then the first raised flag in the order of
// `add` is presented. A sheet that closes by itself lowers its flag. A
// hidden window keeps its sheets back, and held ones wait. A sheet that had
// the keyboard hands it back to the window when it goes and none follows
// (the window's terminal gets it again): without a window manager nothing
// else would, and the keyboard would be left with nobody.
// Main thread only.
class SheetPresenter final : public QObject {
    Q_OBJECT
public:
    struct Sheet {
        Overlay overlay;
        // Makes the sheet over the window; the presenter opens it.
        std::function<QDialog*(QWidget* window)> make;
        // Takes it down because its flag fell; unset: it is closed.
        std::function<void(QDialog*)> withdraw;
    };

    SheetPresenter(WindowState& state, QWidget* window);

    void add(Sheet sheet);
    // The given sheets wait while their flags are up, as for a hidden
    // window, and the others go on; letting go (an empty list) presents the
    // first raised one. A launch holds its first-run sheets until the window
    // and its first prompt are on screen.
    void holdBack(std::vector<Overlay> overlays);
    // The sheet now shown and what it shows.
    QDialog* shown() const { return shown_; }
    std::optional<Overlay> shownOverlay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void takeDown();
    // The sheet is going: when it has the keyboard, the window takes it back.
    void noteGoing(QDialog* sheet);

    WindowState& state_;
    QWidget* window_;
    std::deque<Sheet> sheets_; // stable addresses: the shown one is pointed at
    QPointer<QDialog> shown_;
    const Sheet* shownSheet_ = nullptr;
    bool syncing_ = false;
    std::vector<Overlay> held_;
    bool handBack_ = false;
};

} // namespace zorvik
