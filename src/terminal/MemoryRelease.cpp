#include "terminal/MemoryRelease.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

#include <atomic>

namespace zorvik::memoryRelease {

namespace {

// The wait after a request: the frees that follow it (the rest of a closing
// group of sessions, the handoff's buffers freed on workers) join its trim.
constexpr int releaseDelayMs = 1000;

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> served{0};

} // namespace

void soon() {
    if (armed.exchange(true))
        return;
    QTimer::singleShot(releaseDelayMs, QCoreApplication::instance(), [] {
        QThreadPool::globalInstance()->start([] {
            // Cleared first: a free made while trimming asks for another.
            armed = false;
            malloc_trim(0);
            ++served;
        });
    });
}

std::uint64_t completed() { return served.load(); }

} // namespace zorvik::memoryRelease
