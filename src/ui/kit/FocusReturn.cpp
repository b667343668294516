#include "ui/kit/FocusReturn.h"

#include "platform/X11Windows.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>

namespace zorvik {

namespace {

// Windows that hold the keyboard: not menus, tool tips or splash screens.
bool holdsKeyboard(const QObject* o) {
    const auto* w = qobject_cast<const QWidget*>(o);
    if (!w || !w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

} // namespace

FocusReturn::FocusReturn(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
    active_ = QApplication::activeWindow();
}

FocusReturn::~FocusReturn() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (holdsKeyboard(watched))
            activated(static_cast<QWidget*>(watched));
        break;
    case QEvent::WindowDeactivate:
        // To another program (or nobody): the next window of ours to take
        // the keyboard takes it from there.
        if (watched == active_ && !QApplication::activeWindow()) {
            lost_ = active_;
            active_ = nullptr;
        }
        break;
    case QEvent::ApplicationDeactivate:
        if (watched == qApp && active_) {
            lost_ = active_;
            active_ = nullptr;
        }
        break;
    case QEvent::Hide:
        if (holdsKeyboard(watched))
            hidden(static_cast<QWidget*>(watched));
        break;
    default:
        break;
    }
    return false;
}

void FocusReturn::activated(QWidget* window) {
    if (window == active_)
        return;
    lost_ = nullptr;
    prune();
    std::erase_if(openers_, [window](const Opener& o) { return o.window == window; });
    if (active_)
        openers_.push_back({window, active_, active_->focusWidget()});
    active_ = window;
}

void FocusReturn::hidden(QWidget* window) {
    // A closing window loses the keyboard as it unmaps, which Qt may
    // report before the hiding; one that lost it earlier, to another
    // program, hands nothing back (checked below, once the hiding is over).
    const bool lostFirst = !active_ && window == lost_;
    if (window != active_ && !lostFirst)
        return; // it did not have the keyboard
    active_ = nullptr;
    lost_ = nullptr;
    const auto it = std::find_if(openers_.begin(), openers_.end(), [window](const Opener& o) { return o.window == window; });
    if (it == openers_.end())
        return;
    const Opener opener = *it;
    openers_.erase(it);
    // After the hiding has run its course: a window manager, or Qt for a
    // modal dialog's parent, may have given the keyboard on already.
    QTimer::singleShot(0, this, [opener, lostFirst, gone = QPointer<QWidget>(window)] {
        QWidget* back = opener.from;
        if (!back || back == gone || !back->isVisible() || back->isMinimized())
            return;
        QWidget* now = QApplication::activeWindow();
        if (now && now != gone && now->isVisible())
            return;
        // Where it went when it was lost: to no window at all (the X server
        // left it on the root window) is ours to take back, another
        // program's is not.
        if (lostFirst && !X11Windows::keyboardOnNoWindow())
            return;
        back->raise();
        back->activateWindow();
        if (opener.focus && opener.focus->window() == back && opener.focus->isVisible())
            opener.focus->setFocus(Qt::ActiveWindowFocusReason);
    });
}

void FocusReturn::prune() {
    std::erase_if(openers_, [](const Opener& o) { return !o.window || !o.from; });
}

} // namespace zorvik
