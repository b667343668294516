// The view carried to another process and back: its screen taken into a
// snapshot, a snapshot restored into a fresh view, output held while that
// happens, and the redraw nudge.
#include "terminal/SessionTerminalView.h"

#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "snapshot/ScreenSnapshot.h"
#include "terminal/MemoryRelease.h"
#include "terminal/PtyFork.h"

namespace zorvik {

ScreenSnapshot SessionTerminalView::takeSnapshot(std::int64_t scrollback, std::optional<std::string> title) {
    restoreNow();
    // The mode probe's answers come back through the interceptor and never
    // reach the child; an interceptor set before is dropped.
    auto exchange = [this](std::string_view bytes) {
        std::string answers;
        replyInterceptor = [&answers](std::string_view b) { answers.append(b); };
        feed(bytes);
        replyInterceptor = nullptr;
        return answers;
    };
    return captureScreen(terminal(), scrollback, std::move(title), exchange);
}

void SessionTerminalView::restoreSnapshot(const ScreenSnapshot& snapshot) {
    replyInterceptor = [](std::string_view) {};
    replayScreen(terminal(), snapshot, [this](std::string_view bytes) { feed(bytes); });
    replyInterceptor = nullptr;
    showReplayed();
}

void SessionTerminalView::adoptRestoredEngine(std::unique_ptr<vt::Terminal> engine) {
    adoptEngine(std::move(engine));
    showReplayed();
    // The blank engine it replaced and the replay's buffers are gone.
    memoryRelease::soon();
}

void SessionTerminalView::showReplayed() {
    // The scrollbar and the shown rows follow the restored scroll position.
    scrollToLine(terminal().displayTop());
    update();
    // The view's own size wins again once it shows: the emulator and the
    // pseudo-terminal take it, and full-screen programs redraw for it. A
    // view out of sight has no size of its own yet: it keeps the grid the
    // screen was captured in, and so does its program, until it shows.
    if (isVisible() && width() > 0 && height() > 0) {
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }
    flushRepaint();
}

void SessionTerminalView::holdOutput() {
    if (!heldOutput)
        heldOutput.emplace();
}

void SessionTerminalView::releaseHeldOutput() {
    screenToCome_ = false;
    if (heldOutput) {
        std::string held = std::move(*heldOutput);
        heldOutput.reset();
        if (clearInHeldOutput_) {
            // The clear asked while the screen was still to come lands where
            // it was asked: after what had been held until then.
            const std::size_t at = std::min(*clearInHeldOutput_, held.size());
            feed(std::string_view(held).substr(0, at));
            feed("\x1b[3J");
            feed(std::string_view(held).substr(at));
        } else {
            feed(held);
        }
    }
    clearInHeldOutput_.reset();
    // Run after the state is settled: a waiter may read or clear again.
    auto waiters = std::exchange(screenWaiters_, {});
    for (auto& then : waiters)
        then();
}

void SessionTerminalView::restoreWhenNeeded(std::function<void()> rebuild) {
    // Shown, or awaited by a reader: the screen is needed now.
    if (isVisible() || !screenWaiters_.empty()) {
        rebuild();
        return;
    }
    pendingRebuild_ = std::move(rebuild);
}

void SessionTerminalView::screenComesLater() {
    if (heldOutput)
        screenToCome_ = true;
}

void SessionTerminalView::whenScreenWhole(std::function<void()> then) {
    restoreNow(); // a screen that is here already is rebuilt now
    if (screenToCome_) {
        screenWaiters_.push_back(std::move(then));
        return;
    }
    then();
}

void SessionTerminalView::clearScrollback() {
    restoreNow();
    if (screenToCome_ && heldOutput) {
        clearInHeldOutput_ = heldOutput->size();
        return;
    }
    feed("\x1b[3J");
    memoryRelease::soon();
}

void SessionTerminalView::restoreNow() {
    if (!pendingRebuild_)
        return;
    // Taken first: the rebuild shows the view's content, which asks again.
    auto rebuild = std::move(pendingRebuild_);
    pendingRebuild_ = nullptr;
    rebuild();
}

void SessionTerminalView::showNote(const std::string& text) {
    // On a line of its own, faint; the program's pen is otherwise kept.
    const bool midLine = terminal().cursor().col > 0;
    feed(std::string(midLine ? "\r\n" : "") + "\x1b[2m" + text + "\x1b[22m\r\n");
}

void SessionTerminalView::nudgeRedraw() {
    if (!process_.running())
        return;
    PtyWindowSize size = ptyWindowSize();
    if (size.rows < 2)
        return;
    if (process_.childfd() >= 0) {
        PtyWindowSize smaller = size;
        smaller.rows = std::uint16_t(size.rows - 1);
        setPtyWindowSize(process_.childfd(), smaller);
    }
    // The timer's context is the view: gone with it, nothing runs.
    QTimer::singleShot(nudgeRestoreDelay, this, [this] {
        if (!process_.running() || process_.childfd() < 0)
            return;
        setPtyWindowSize(process_.childfd(), ptyWindowSize());
    });
}

}  // namespace zorvik
