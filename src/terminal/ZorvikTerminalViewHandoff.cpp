// The view's side of the live handoff: its screen captured into a snapshot,
// and a snapshot replayed into a fresh view.
#include "terminal/ZorvikTerminalView.h"

#include <QResizeEvent>

#include "snapshot/ScreenSnapshot.h"

namespace zorvik {

ScreenSnapshot ZorvikTerminalView::handoffCapture(int64_t scrollback, std::optional<std::string> title) {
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

void ZorvikTerminalView::handoffReplay(const ScreenSnapshot& snapshot) {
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

}  // namespace zorvik
