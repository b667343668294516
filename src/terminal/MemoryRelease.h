#pragma once

#include <cstdint>

namespace zorvik::memoryRelease {

// Hands the memory the allocator keeps free back to the system a moment
// after a large free: a session's engine and scrollback gone, a scrollback
// cleared, a handed-over screen in place. The C library keeps freed heap
// for reuse, so after dozens of busy sessions close the process would go on
// holding hundreds of megabytes nobody uses. Requests made within a second
// of each other are served by one trim, run on the global thread pool so
// the main thread never waits for it.
//
// Call on the main thread (it arms a timer there); needs a QCoreApplication.
void soon();

// Trims served so far (for tests and benchmarks).
[[nodiscard]] std::uint64_t completed();

} // namespace zorvik::memoryRelease
