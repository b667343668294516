#include "ui/MainWindow.h"

#include "handoff/ReceivingHandoff.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "ui/ContentView.h"
#include "ui/SheetPresenter.h"
#include "ui/kit/ScreenFit.h"
#include "ui/WindowSheets.h"
#include "ui/WindowPrefs.h"
#include "ui/kit/WindowGeometry.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace zorvik {

MainWindow::MainWindow(StoreAssembly& parts, AppConfig& config, const ShellActions& actions, QWidget* parent)
    : QMainWindow(parent), store_(parts.store()), content_(new ContentView(parts, config, actions, this)),
      frameSave_(new QTimer(this)) {
    setObjectName("main");
    setMinimumSize(WindowGeometry::minWindowWidth, WindowGeometry::minWindowHeight);
    resize(WindowGeometry::defaultWindowWidth, WindowGeometry::defaultWindowHeight);
    setCentralWidget(content_);
    sheets_ = new SheetPresenter(store_.window(), this);
    WindowSheets::addAll(*sheets_, parts, config, actions);
    frameSave_->setSingleShot(true);
    frameSave_->setInterval(400);
    connect(frameSave_, &QTimer::timeout, this, &MainWindow::saveFrame);
    connect(&store_, &SessionStore::changed, this, &MainWindow::refreshTitle);
    refreshTitle();
    restoreFrame();
    // Not on screen until its platform window is exposed.
    store_.window().setOnScreen(false);
}

// The platform window outlives this part of the object (the widget base
// destroys it): it must stop reporting to a window that is going.
MainWindow::~MainWindow() {
    if (QWindow* handle = windowHandle())
        handle->removeEventFilter(this);
}

QString MainWindow::titleFor(const SessionStore& store) {
    const auto& id = store.focusedSessionID();
    const Session* s = id ? store.session(*id) : nullptr;
    if (!s)
        return "Zorvik";
    return QString::fromStdString(s->displayTitle()) + QString::fromUtf8(" \u2014 Zorvik");
}

void MainWindow::refreshTitle() {
    const QString title = titleFor(store_);
    if (title != windowTitle())
        setWindowTitle(title);
}

void MainWindow::restoreFrame() {
    // The frame the window manager drew last time counts before this
    // window is framed, so a remembered frame too tall for the screen now
    // keeps its title bar on it from the first frame.
    if (const auto decoration = WindowPrefs::windowDecoration())
        ScreenFit::expectDecoration(*decoration);
    const auto saved = WindowPrefs::windowFrame();
    if (saved) {
        setGeometry(*saved);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The first launch: the default size, centred on the primary screen.
        const QRect available = screen->availableGeometry();
        setGeometry(WindowGeometry::firstFrame(size(), available.center(), available, minimumSize()));
    }
    // Inside one screen, frame and all: the one it was on, else the primary
    // (a second monitor gone since); the showing fits it again.
    ScreenFit::fit(*this);
    if (saved && WindowPrefs::windowMaximized())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::bringForward() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::showAt(const HandoffWindowPlace& place, bool activate) {
    // The client area is restored as it was: the frame's size is known only
    // once the window shows, so a window placed by its frame would gain the
    // window manager's decorations at every hand-over.
    const std::optional<QRect> area =
        place.clientArea && place.clientArea->isValid() ? place.clientArea : std::nullopt;
    const std::optional<QRect> frame = !area && place.frame && place.frame->isValid() ? place.frame : std::nullopt;
    if (area) {
        setGeometry(*area);
    } else if (frame) {
        move(frame->topLeft());
        resize(frame->size());
    }
    // Exactly where the window it replaces stood, even partly off screen.
    ScreenFit::placesItself(*this, area || frame);
    if (isMinimized())
        showNormal();
    else
        show();
    ScreenFit::placesItself(*this, false);
    if (frame) {
        // The frame includes the window manager's decorations, known only
        // once shown.
        const QSize decorations = frameGeometry().size() - geometry().size();
        if (!decorations.isEmpty())
            resize(frame->size() - decorations);
    }
    raise();
    if (activate)
        activateWindow();
}

void MainWindow::saveFrame() {
    frameSave_->stop();
    // A maximised or full-screen window keeps the frame it returns to.
    const bool maximized = isMaximized() || isFullScreen();
    const QRect frame = maximized ? normalGeometry() : geometry();
    if (frame.isValid())
        WindowPrefs::setWindowFrame(frame);
    WindowPrefs::setWindowMaximized(maximized);
    if (const QWindow* handle = windowHandle(); handle && handle->isExposed())
        WindowPrefs::setWindowDecoration(handle->frameMargins());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveFrame();
    if (!closeRequested || closeRequested())
        event->accept();
    else
        event->ignore();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (QWindow* handle = windowHandle()) {
        handle->removeEventFilter(this); // installed once
        handle->installEventFilter(this);
        store_.window().setOnScreen(handle->isExposed());
    }
    if (event->spontaneous())
        return;
    content_->appear();
    if (onAppear)
        onAppear();
    content_->settle();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    store_.window().setOnScreen(false);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle())
        store_.window().setOnScreen(windowHandle()->isExposed() && isVisible());
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible())
        frameSave_->start();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible())
        frameSave_->start();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible())
        frameSave_->start();
}

} // namespace zorvik
