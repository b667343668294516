#pragma once

#include "handoff/MovableTerminalHandle.h"
#include "snapshot/ScreenSnapshot.h"

#include <memory>
#include <cstdint>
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
    std::string error;                      // why it could not be decoded
    std::int64_t linesCut = 0;              // oldest lines the running version could not send

    // On the main thread: a blank engine of `terminal` (none: decoded only).
    static std::shared_ptr<ScreenRebuild> forTerminal(MovableTerminal* terminal);
    // On the worker: `data` decoded and, with an engine, replayed into it.
    void run(const std::string& data);
    // Whether the screen comes whole: decoded, and none of its lines cut.
    [[nodiscard]] bool whole() const { return error.empty() && linesCut == 0; }
    // On the main thread: the terminal shows the screen (nothing when it
    // could not be decoded: `error` says why). Whatever is left is let go
    // on a worker. True when the screen was put in place.
    static bool apply(std::shared_ptr<ScreenRebuild> rebuild, MovableTerminal& terminal);
    // The terminal's note for a screen of the running version that could
    // not be decoded.
    [[nodiscard]] static std::string lostNote(const std::string& error);

    // An encoded screen decoded (on any thread).
    static ScreenSnapshot::Decoded decode(const std::string& data);
};

// A decoded screen is tens of thousands of small allocations: once used, it
// is let go on a worker instead of the main thread.
void releaseOnWorker(std::shared_ptr<void> held);

} // namespace zorvik
