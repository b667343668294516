#pragma once

#include <QMainWindow>

#include <functional>

class QTimer;

namespace zorvik {

class AppConfig;
class ContentView;
class SessionStore;
class StoreAssembly;
class SheetPresenter;
struct HandoffWindowPlace;
struct ShellActions;

// The main window "main". Its title names the focused session
// ("<title> — Zorvik"), so the taskbar and the window switcher tell windows
// apart. The close button asks `closeRequested` what to do; the window's
// frame comes back at the next launch, clamped to the screen it lands on.
// The store's window state hears whether the window is on screen (exposed),
// so a toast's time to read runs only while it can be read.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The store's parts outlive it; its content and sheets are handed the
    // parts they work over.
    MainWindow(StoreAssembly& parts, AppConfig& config, const ShellActions& actions, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView& content() const { return *content_; }
    // Shows the sheets while their window flags are up.
    SheetPresenter& sheets() const { return *sheets_; }
    // Called each time the window is shown, after its content's own set-up.
    std::function<void()> onAppear;
    // The close button: true lets the window hide (the application runs on),
    // false keeps it (the hook quits or asked and was refused). Unset: hide.
    std::function<bool()> closeRequested;

    // "<focused session's title> — Zorvik", or "Zorvik" without one.
    static QString titleFor(const SessionStore& store);
    // Writes the frame now (also done shortly after each move or resize).
    void saveFrame();
    // Shows the window (unminimised) and brings it forward with the keyboard.
    void bringForward();
    // Shows the window where a live update's other side had it (where the
    // desktop lets a window place itself): its client area when known, so
    // no hand-over adds the window manager's frame; forward when `activate`.
    void showAt(const HandoffWindowPlace& place, bool activate);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreFrame();
    void refreshTitle();

    SessionStore& store_;
    ContentView* content_;
    QTimer* frameSave_;
    SheetPresenter* sheets_ = nullptr;
};

} // namespace zorvik
