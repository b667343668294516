#pragma once

#include <cstdint>

namespace zorvik::memoryRelease {

// Hands the memory the allocator keeps free back to the system a moment
// after a large free: a session's engine and scrollback gone, a scrollback
// cleared, a handed-over screen in place. The C library keeps freed heap
// for reuse, so after dozens of busy sessions close the process would go on
// holding hundreds of megabytes nobody uses. Requests made within a second
// of each other are served by one trim, run on a thread of longWork.
// While sessions print hard the trim waits (up to ten seconds): the memory
// freed is what their scrollback takes next, and trimming holds the
// allocator's locks, which stalls the main thread's own allocations for as
// long as it runs.
//
// Call on the main thread (it arms a timer there); needs a QCoreApplication.
void soon();

// Keeps the allocator to a few arenas. Each thread that allocates gets an
// arena of its own while there are fewer than eight per core, and every
// arena holds on to a few hundred KiB at its top that a trim cannot give
// back: after dozens of sessions, each with a reading thread, have closed,
// that alone is over ten megabytes. Call once at start, on the main thread,
// before the sessions' threads run (later it has no effect).
void limitArenas();

// While one lives, no trim starts: one due waits until the last hold
// ends. A trim holds the allocator's locks for as long as it walks the
// free memory, hundreds of milliseconds after a long screen was let go,
// and every allocation of the main thread waits meanwhile: a live update
// holds it from its start to its end on either side, when megabytes are
// freed on workers while the main thread must answer at once. Made on the
// main thread; may end on any.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};
// Whether a hold lives now (for tests).
[[nodiscard]] bool held();

// Trims served so far, and waits put off because sessions were printing
// hard (for tests and benchmarks).
[[nodiscard]] std::uint64_t completed();
[[nodiscard]] std::uint64_t postponed();
// Trims that came due while a hold lived, and waited for its end.
[[nodiscard]] std::uint64_t deferred();

} // namespace zorvik::memoryRelease
