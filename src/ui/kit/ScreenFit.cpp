#include "ui/kit/ScreenFit.h"

#include "ui/kit/WindowGeometry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zorvik::ScreenFit {
namespace {

constexpr const char* selfPlaced = "zorvikPlacesItself";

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

// Fits each window as it is shown: after its size is settled and a
// dialog is placed over its parent, before the display server maps it.
class Fitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && !placedElsewhere(*w))
                fit(*w);
        }
        return false;
    }
};

} // namespace

QRect availableFor(const QWidget& window) {
    const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = owner && owner->isVisible() ? owner->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fitInto(QWidget& window, const QRect& available) {
    if (available.isEmpty())
        return;
    // A window the desktop sizes to the screen is its own business.
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // The frame the window manager draws around it, once known (none
    // before the window is first mapped, and none without a manager).
    const QRect client = window.geometry(), frame = window.frameGeometry();
    const QSize decoration(frame.width() - client.width(), frame.height() - client.height());
    const QSize most = (available.size() - decoration).expandedTo(QSize(1, 1));
    const QSize size = window.size().boundedTo(most);
    if (size != window.size()) {
        if (window.minimumSize() == window.maximumSize())
            window.setFixedSize(size);
        else {
            window.setMinimumSize(window.minimumSize().boundedTo(most));
            window.resize(size);
        }
    }
    const QRect placed = WindowGeometry::clampedFrame(QRect(window.pos(), size + decoration), available, {});
    if (placed.topLeft() != window.pos())
        window.move(placed.topLeft());
}

void fit(QWidget& window) { fitInto(window, availableFor(window)); }

void placesItself(QWidget& window) { window.setProperty(selfPlaced, true); }

void fitEveryWindow() {
    static Fitter* fitter = nullptr;
    if (fitter || !qApp)
        return;
    fitter = new Fitter(qApp);
    qApp->installEventFilter(fitter);
}

} // namespace zorvik::ScreenFit
