#include "terminal/MemoryRelease.h"

#include "terminal/PtyProcess.h"

#include <QCoreApplication>
#include "platform/LongWork.h"
#include <QTimer>

#include <malloc.h>

#include <atomic>

namespace zorvik::memoryRelease {

namespace {

// The wait after a request: the frees that follow it (the rest of a closing
// group of sessions, the handoff's buffers freed on workers) join its trim.
constexpr int releaseDelayMs = 1000;
// Output handed to the sessions within one wait that counts as printing
// hard: what was freed is then soon taken again by their scrollback, and a
// trim would hold the allocator's locks against the busy main thread.
constexpr std::uint64_t floodBytes = 256 * 1024;
// Waits put off for printing sessions, at most, before the trim runs anyway.
constexpr int maxPostponed = 10;
// Arenas the allocator may make: enough that threads seldom wait for each
// other's allocations, few enough that what each keeps stays small.
constexpr int maxArenas = 4;

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> served{0};
std::uint64_t postponedWaits = 0; // main thread
std::atomic<int> holds{0};
std::atomic<bool> dueAfterHold{false};
std::uint64_t heldWaits = 0; // main thread

void trimOnWorker() {
    longWork::start([] {
        // Cleared first: a free made while trimming asks for another.
        armed = false;
        // A hold that began while this waited for a thread puts it off to
        // its end, as it does a trim that comes due meanwhile; a hold that
        // ended since took the request back and asks again itself.
        dueAfterHold = true;
        if (holds > 0 || !dueAfterHold.exchange(false))
            return;
        malloc_trim(0);
        ++served;
    });
}

void awaitQuiet(int postponed) {
    const std::uint64_t delivered = PtyProcess::bytesDelivered();
    QTimer::singleShot(releaseDelayMs, QCoreApplication::instance(), [postponed, delivered] {
        if (holds > 0) {
            ++heldWaits;
            dueAfterHold = true;
            return;
        }
        if (PtyProcess::bytesDelivered() - delivered >= floodBytes && postponed < maxPostponed) {
            ++postponedWaits;
            awaitQuiet(postponed + 1);
            return;
        }
        trimOnWorker();
    });
}

} // namespace

void soon() {
    if (armed.exchange(true))
        return;
    awaitQuiet(0);
}

Hold::Hold() { ++holds; }

// The last hold may go with an object let go on a worker: the wait starts
// on the main thread all the same.
Hold::~Hold() {
    if (--holds == 0 && dueAfterHold.exchange(false))
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { awaitQuiet(0); }, Qt::QueuedConnection);
}

bool held() { return holds > 0; }

void limitArenas() { mallopt(M_ARENA_MAX, maxArenas); }

std::uint64_t completed() { return served.load(); }

std::uint64_t postponed() { return postponedWaits; }

std::uint64_t deferred() { return heldWaits; }

} // namespace zorvik::memoryRelease
