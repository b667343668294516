#pragma once

#include <functional>

namespace zorvik::QuitSignals {

// SIGTERM, SIGINT and SIGHUP end the application the ordinary way (the
// session list saved, every session's processes ended) instead of killing
// it mid-write: each runs `quit` on the main thread. Call once, with the
// application object alive.
void install(std::function<void()> quit);

} // namespace zorvik::QuitSignals
