#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace zorvik {

// Gives the keyboard back when a window of the application that has it
// goes away (a question, Settings, the summon panel, a file chooser): the
// window of ours it was taken from is activated again and the widget that
// had the keyboard there gets it back. Without a window manager nobody
// else would: the X server leaves the keyboard on the root window, where
// the application's shortcuts match nothing and keys reach whatever window
// lies under the pointer. A window that took the keyboard from another
// program hands nothing back. Watches every window of the application
// from the start; main thread; one per application, owned by the caller.
class FocusReturn final : public QObject {
    Q_OBJECT
public:
    explicit FocusReturn(QObject* parent = nullptr);
    ~FocusReturn() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the keyboard came from when `window` took it.
    struct Opener {
        QPointer<QWidget> window;
        QPointer<QWidget> from;
        QPointer<QWidget> focus;
    };
    void activated(QWidget* window);
    void hidden(QWidget* window);
    void prune();

    QPointer<QWidget> active_; // the window with the keyboard; none while another program has it
    // The window that last lost the keyboard to no window of ours. A
    // window that is closing often loses it before its hiding is seen.
    QPointer<QWidget> lost_;
    std::vector<Opener> openers_;
};

} // namespace zorvik
