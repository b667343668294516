#include "app/LaunchSettling.h"

#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "models/StateFile.h"
#include "terminal/SessionTerminalHost.h"
#include "terminal/SessionTerminalView.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace zorvik {

LaunchSettling::LaunchSettling(AppConfig& config, SessionStore& store, StateFile& stateFile, Options options,
                               QObject* parent)
    : QObject(parent), config_(config), store_(store), stateFile_(stateFile), options_(std::move(options)) {}

void LaunchSettling::awaitFirstFrame(QWindow* window) {
    if (frameDrawn_ || awaited_)
        return;
    awaited_ = true;
    // Nothing reads the settings or the session list from disk before the
    // launch has settled: their saves wait for it.
    holdSaves(true);
    window_ = window;
    if (window)
        window->installEventFilter(this);
    QTimer::singleShot(std::chrono::seconds(1), this, [this] { firstFrameDrawn(); });
}

LaunchSettling::~LaunchSettling() {
    if (window_)
        window_->removeEventFilter(this);
}

bool LaunchSettling::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && !frameDrawn_ && window_ && watched == window_ && window_->isExposed()) {
        // On the next turn: the exposure paints the window before it returns.
        QTimer::singleShot(0, this, [this] { firstFrameDrawn(); });
    }
    return QObject::eventFilter(watched, event);
}

// Once the main window has drawn its first frame, its first session's shell
// is usually still starting: the launch settles when a terminal the window
// shows has drawn its child's first output, or the wait's ceiling has
// passed. A launch that receives a live update, or shows no starting shell,
// waits for nothing.
void LaunchSettling::firstFrameDrawn() {
    if (frameDrawn_)
        return;
    frameDrawn_ = true;
    // Whichever came first, the exposure or the ceiling, the window is
    // watched no longer.
    if (window_)
        window_->removeEventFilter(this);
    std::vector<SessionTerminalView*> starting;
    if (options_.waitsForOutput)
        for (const auto& session : store_.sessions()) {
            SessionTerminalView* view = SessionTerminalHost::viewOf(session->terminal());
            if (view && view->isVisible() && session->terminal().isProcessRunning() && !view->outputDrawn())
                starting.push_back(view);
        }
    if (starting.empty()) {
        settle();
        return;
    }
    // Queued: the prompt's frame reaches the screen first.
    for (SessionTerminalView* view : starting)
        connect(view, &SessionTerminalView::firstOutputDrawn, this, &LaunchSettling::settle, Qt::QueuedConnection);
    QTimer::singleShot(options_.firstOutputWait, this, &LaunchSettling::settle);
}

void LaunchSettling::settle() {
    if (settled_)
        return;
    settled_ = true;
    holdSaves(false);
    std::vector<Waiter> waiting;
    waiting.swap(waiting_);
    for (auto& w : waiting)
        if (!w.hadContext || w.context)
            w.fn();
    if (options_.settled)
        options_.settled();
}

void LaunchSettling::afterSettles(QObject* context, std::function<void()> fn) {
    if (settled_)
        fn();
    else
        waiting_.push_back({context, context != nullptr, std::move(fn)});
}

void LaunchSettling::writeHeldSaves() {
    if (!awaited_ || settled_)
        return;
    holdSaves(false);
    // Asked for now; the quit's last saves wait for the disk, a bounded
    // time.
    stateFile_.flushPendingSave();
}

void LaunchSettling::holdSaves(bool held) {
    config_.holdSaves(held);
    stateFile_.holdSaves(held);
}

} // namespace zorvik
