#pragma once

#include "handoff/MovableTerminalHandle.h"
#include "snapshot/ScreenSnapshot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik {

// A pane's screen captured for a live update without holding the main
// thread however long its scrollback: a pane that lends its engine is read
// on a worker, and the engine goes back to it on the main thread as soon as
// it is read (let go on a worker when the pane is gone by then); any other
// pane is captured here, at once. `use` then runs on that worker with the
// snapshot, and owns everything it touches. `alone`: the capture shares no
// pieces out to helpers busy with other work. Called on the main thread.
void capturePane(MovableTerminal& pane, std::int64_t scrollback, std::optional<std::string> title, bool alone,
                 std::function<void(std::shared_ptr<ScreenSnapshot>)> use);

} // namespace zorvik
