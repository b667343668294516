#pragma once

namespace zorvik::FontConfigWarmUp {

// Reading the system's font configuration (every configuration file and
// font cache) costs a fresh process several milliseconds, and the first
// window needs it. start() does that reading on a thread of its own while
// the main thread connects to the display; Qt's font database then finds
// it done. Reading it twice at once (Qt asking before the thread is done)
// is safe: the library keeps one and drops the other.
//
// start: main thread, once, before the GUI application is made; later
// calls do nothing. finish: any thread, waits for the reading to end (at
// once when it never started); the process waits for it at exit too.
void start();
void finish();

} // namespace zorvik::FontConfigWarmUp
