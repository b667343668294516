#pragma once

#include "handoff/MovableTerminalHandle.h"
#include "snapshot/ScreenSnapshot.h"

#include <memory>
#include <optional>
#include <string>

namespace zorvik {

// A screen rebuilt on a worker: decoded there and, when its terminal gave a
// blank engine for it, replayed into that engine there too, so that the
// main thread only puts the engine in place. Made on the main thread, run
// on one worker, then applied on the main thread; shared between them.
struct ScreenRebuild {
    std::unique_ptr<vt::Terminal> engine;   // blank, then the replayed screen
    std::optional<ScreenSnapshot> snapshot; // decoded, when not replayed here

    // On the main thread: a blank engine of `terminal` (none: decoded only).
    static std::shared_ptr<ScreenRebuild> forTerminal(MovableTerminal* terminal);
    // On the worker: `data` decoded and, with an engine, replayed into it.
    void run(const std::string& data);
    // On the main thread: the terminal shows the screen (nothing when it
    // could not be decoded). Whatever is left is let go on a worker. True
    // when the screen was put in place.
    static bool apply(std::shared_ptr<ScreenRebuild> rebuild, MovableTerminal& terminal);

    // An encoded screen decoded (on any thread).
    static ScreenSnapshot::Decoded decode(const std::string& data);
};

// A decoded screen is tens of thousands of small allocations: once used, it
// is let go on a worker instead of the main thread.
void releaseOnWorker(std::shared_ptr<void> held);

} // namespace zorvik
