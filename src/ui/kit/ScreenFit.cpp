#include "ui/kit/ScreenFit.h"

#include "ui/kit/WindowGeometry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace zorvik::ScreenFit {
namespace {

constexpr const char* selfPlaced = "zorvikPlacesItself";

QMargins& lastDecoration() {
    static QMargins margins;
    return margins;
}

// Qt keeps these on the screen itself, beside what opened them; a window
// that places itself does so.
bool placedElsewhere(const QWidget& w) {
    if (w.property(selfPlaced).toBool())
        return true;
    switch (w.windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop: return true;
    default: return false;
    }
}

bool frameless(const QWidget& w) { return w.windowFlags().testFlag(Qt::FramelessWindowHint); }

// The frame around `window`: the window manager's own once the window is
// on screen (none without a manager), else the one last seen.
QMargins decorationOf(const QWidget& window) {
    if (frameless(window))
        return {};
    const QWindow* handle = window.windowHandle();
    if (handle && handle->isExposed())
        return handle->frameMargins();
    // A platform that draws its own frame knows it before the window is
    // first on screen; a window manager's is known only after.
    if (handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    return lastDecoration();
}

QWidget* widgetOf(const QWindow* handle) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == handle)
            return w;
    return nullptr;
}

// Fits each window as its platform window is shown: after the widget's own
// show handling (where a dialog centres itself over its parent), before
// the display server maps it. Then, when it first comes on screen, the
// frame the window manager put around it is known: it is remembered for
// the next windows and the window is fitted again with it.
class Fitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWindowType())
            return false;
        auto* handle = static_cast<QWindow*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            if (QWidget* w = widgetOf(handle); w && !placedElsewhere(*w)) {
                fit(*w);
                forget(handle);
                awaiting_.push_back(handle);
            }
            break;
        case QEvent::Hide: forget(handle); break;
        case QEvent::Expose:
            if (handle->isExposed() && forget(handle))
                if (QWidget* w = widgetOf(handle)) {
                    if (!frameless(*w))
                        expectDecoration(handle->frameMargins());
                    fit(*w);
                }
            break;
        default: break;
        }
        return false;
    }

private:
    // Whether `handle` was waiting to come on screen; it no longer is.
    bool forget(const QWindow* handle) {
        bool was = false;
        std::erase_if(awaiting_, [&](const QPointer<QWindow>& w) {
            if (w == handle)
                was = true;
            return !w || w == handle;
        });
        return was;
    }

    std::vector<QPointer<QWindow>> awaiting_; // shown, not yet on screen
};

const QScreen* screenFor(const QWidget& window) {
    const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (owner && owner->isVisible())
        return owner->screen();
    const QRect at = window.geometry();
    if (const QScreen* holding = QGuiApplication::screenAt(at.center()))
        return holding;
    const QScreen* most = nullptr;
    long long mostArea = 0;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(at);
        const long long area = static_cast<long long>(common.width()) * common.height();
        if (!common.isEmpty() && area > mostArea) {
            most = s;
            mostArea = area;
        }
    }
    return most ? most : QGuiApplication::primaryScreen();
}

} // namespace

QRect availableFor(const QWidget& window) {
    const QScreen* screen = screenFor(window);
    return screen ? screen->availableGeometry() : QRect();
}

QRect fittedClient(QRect client, QMargins decoration, QRect available) {
    if (available.isEmpty())
        return client;
    const QSize extra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
    const QPoint inset(decoration.left(), decoration.top());
    const QSize size = client.size().boundedTo((available.size() - extra).expandedTo(QSize(1, 1)));
    const QRect frame = WindowGeometry::clampedFrame(QRect(client.topLeft() - inset, size + extra), available, {});
    return {frame.topLeft() + inset, size};
}

void fitInto(QWidget& window, const QRect& available) {
    if (available.isEmpty())
        return;
    // A window the desktop sizes to the screen is its own business.
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect client = window.geometry();
    const QRect fitted = fittedClient(client, decorationOf(window), available);
    if (fitted.size() != client.size()) {
        if (window.minimumSize() == window.maximumSize())
            window.setFixedSize(fitted.size());
        else {
            window.setMinimumSize(window.minimumSize().boundedTo(fitted.size()));
            window.resize(fitted.size());
        }
    }
    // Placed by its client area: a window not yet shown and moved would
    // have its frame put at the point instead, once it has one.
    if (fitted.topLeft() != client.topLeft())
        window.setGeometry(QRect(fitted.topLeft(), window.size()));
}

void fit(QWidget& window) { fitInto(window, availableFor(window)); }

void placesItself(QWidget& window, bool itself) { window.setProperty(selfPlaced, itself); }

QMargins expectedDecoration() { return lastDecoration(); }

void expectDecoration(QMargins decoration) {
    // What no window manager draws (a stray value read back from a file).
    constexpr int most = 200;
    const auto sane = [](int m) { return m >= 0 && m <= most; };
    if (sane(decoration.left()) && sane(decoration.top()) && sane(decoration.right()) && sane(decoration.bottom()))
        lastDecoration() = decoration;
}

void fitEveryWindow() {
    static Fitter* fitter = nullptr;
    if (fitter || !qApp)
        return;
    fitter = new Fitter(qApp);
    qApp->installEventFilter(fitter);
}

} // namespace zorvik::ScreenFit
