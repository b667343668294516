// The view's side of the live handoff: its screen captured into a snapshot,
// a snapshot replayed into a fresh view, output held while that happens,
// and the redraw nudge.
#include "terminal/SessionTerminalView.h"

#include <QResizeEvent>
#include <QTimer>

#include "snapshot/ScreenSnapshot.h"
#include "terminal/PtyFork.h"

namespace zorvik {

ScreenSnapshot SessionTerminalView::handoffCapture(std::int64_t scrollback, std::optional<std::string> title) {
    handoffRebuildNow();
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

void SessionTerminalView::handoffReplay(const ScreenSnapshot& snapshot) {
    replyInterceptor = [](std::string_view) {};
    replayScreen(terminal(), snapshot, [this](std::string_view bytes) { feed(bytes); });
    replyInterceptor = nullptr;
    // The scrollbar and the shown rows follow the restored scroll position.
    scrollToLine(terminal().displayTop());
    update();
    // The view's own size wins again: the emulator and the pseudo-terminal
    // take it, and full-screen programs redraw for it.
    if (width() > 0 && height() > 0) {
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }
    flushRepaint();
}

void SessionTerminalView::handoffHoldOutput() {
    if (!heldOutput)
        heldOutput.emplace();
}

void SessionTerminalView::handoffReleaseOutput() {
    if (!heldOutput)
        return;
    std::string held = std::move(*heldOutput);
    heldOutput.reset();
    feed(held);
}

void SessionTerminalView::handoffRebuildLater(std::function<void()> rebuild) {
    if (isVisible()) {
        rebuild();
        return;
    }
    pendingRebuild_ = std::move(rebuild);
}

void SessionTerminalView::handoffRebuildNow() {
    if (!pendingRebuild_)
        return;
    // Taken first: the rebuild shows the view's content, which asks again.
    auto rebuild = std::move(pendingRebuild_);
    pendingRebuild_ = nullptr;
    rebuild();
}

void SessionTerminalView::handoffNudgeRedraw() {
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
