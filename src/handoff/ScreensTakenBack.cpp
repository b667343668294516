/*
 * Rebuilds the screens that came back with a reclaim and puts them into their terminals. Decoding
 * runs on a worker for each waiting terminal, and the result returns through the main queue, where
 * the terminal is reached through its handle because it may be gone by then.
 */
#include "handoff/ScreensTakenBack.h"

#include "handoff/ScreenRebuild.h"
#include "platform/MainQueue.h"

#include "platform/LongWork.h"

#include <memory>
#include <utility>

namespace zorvik::ScreensTakenBack {

namespace {

// The terminal shows its screen, else asks its program to redraw and says
// what was lost; then what it held since the take-back.
void putInPlace(MovableTerminal& terminal, std::shared_ptr<ScreenRebuild> rebuild) {
    if (!ScreenRebuild::apply(std::move(rebuild), terminal)) {
        terminal.nudgeRedraw();
        terminal.showNote(HandoffReclaim::lostNote);
    }
    terminal.releaseHeldOutput();
}

} // namespace

void restore(const std::map<std::string, MovableTerminal*>& terminals, const HandoffReclaim& reclaim) {
    for (const auto& [id, bytes] : reclaim.screens) {
        const auto found = terminals.find(id);
        MovableTerminal* terminal = found == terminals.end() ? nullptr : found->second;
        if (!terminal || !terminal->awaitsScreen())
            continue;
        MovableTerminalHandle handle(terminal);
        auto work = ScreenRebuild::forTerminal(terminal);
        // A copy of its own, since the worker may still read the bytes when the caller's reclaim
        // has ended.
        auto data = std::make_shared<const std::string>(bytes);
        longWork::start([handle, work, data]() mutable {
            work->run(*data);
            data.reset();
            MainQueue::post([handle, work = std::move(work)]() mutable {
                // The terminal may have stopped waiting while the worker ran, so this is asked
                // again.
                if (MovableTerminal* terminal = handle.get(); terminal && terminal->awaitsScreen())
                    putInPlace(*terminal, std::move(work));
                releaseOnWorker(std::move(work));
            });
        });
    }
}

} // namespace zorvik::ScreensTakenBack
