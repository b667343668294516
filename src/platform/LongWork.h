#pragma once

#include <functional>

namespace zorvik::longWork {

// The threads for work that takes a while off the main thread: a long
// screen captured, encoded or rebuilt for a live update, a large document
// let go, the allocator's free memory handed back. Not Qt's global thread
// pool: Qt's raster engine cuts a large fill or blend of the main thread's
// paint into pieces it runs on that pool and waits for every one, so a job
// of seconds holding a thread there holds the paint, and with it the main
// thread, until it ends (all the longer with few processors, where the pool
// has as few threads). As many threads as that pool; jobs beyond them wait
// their turn in order. The threads live until the process ends. Any thread.
void start(std::function<void()> job);

// How many jobs run at once.
[[nodiscard]] int threads();

} // namespace zorvik::longWork
