/*
 * Captures one pane's screen and passes the snapshot to a callback on a worker. A lent engine is
 * read on that worker and then posted back to the main thread; without one, the snapshot is taken
 * before the worker starts, which then only delivers it. Whether the boxed engine pointer is null
 * selects the path in both places.
 */
#include "handoff/PaneCapture.h"

#include "handoff/ScreenRebuild.h"
#include "platform/MainQueue.h"
#include "platform/parallel/ParallelWork.h"
#include "terminal/MovableTerminal.h"

#include "platform/LongWork.h"

#include <utility>

namespace zorvik {

namespace {

// The scope, made only for `alone`, lasts until `capture` has returned, so it covers the whole
// capture on whichever thread runs it.
ScreenSnapshot captured(bool alone, const std::function<ScreenSnapshot()>& capture) {
    std::optional<ParallelWork::Alone> scope;
    if (alone)
        scope.emplace();
    return capture();
}

} // namespace

void capturePane(MovableTerminal& pane, std::int64_t scrollback, std::optional<std::string> title, bool alone,
                 std::function<void(std::shared_ptr<ScreenSnapshot>)> use) {
    // Boxed: the closures that carry it must be copyable.
    auto lent = std::make_shared<std::unique_ptr<vt::Terminal>>(pane.lendEngine());
    std::shared_ptr<ScreenSnapshot> taken;
    if (!*lent)
        taken = std::make_shared<ScreenSnapshot>(
            captured(alone, [&] { return pane.takeSnapshot(scrollback, title); }));
    longWork::start([lent, taken, scrollback, title = std::move(title), alone,
                                          handle = MovableTerminalHandle(&pane), use = std::move(use)]() mutable {
        std::shared_ptr<ScreenSnapshot> snapshot = std::move(taken);
        if (*lent) {
            snapshot = std::make_shared<ScreenSnapshot>(
                captured(alone, [&] { return captureEngine(**lent, scrollback, std::move(title)); }));
            // Back to the pane at once, whatever became of the live update
            // meanwhile: it shows what it held after it.
            MainQueue::post([handle, lent = std::move(lent)] {
                std::unique_ptr<vt::Terminal> left = std::move(*lent);
                if (MovableTerminal* pane = handle.get())
                    left = pane->returnEngine(std::move(left));
                // Still holds the engine if the pane is gone, otherwise whatever `returnEngine`
                // gave back; null is ignored.
                releaseOnWorker(std::shared_ptr<vt::Terminal>(std::move(left)));
            });
        }
        // Does not wait for the posted return, so the pane may still be without its engine here.
        use(std::move(snapshot));
    });
}

} // namespace zorvik
