#include "platform/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <pthread.h>
#include <thread>

namespace zorvik::FontConfigWarmUp {

namespace {

// Joined by finish() or, at the latest, when the process exits.
struct Reader {
    std::mutex mutex;
    std::thread thread;
    bool started = false;
    ~Reader() {
        if (thread.joinable())
            thread.join();
    }
};

Reader& reader() {
    static Reader r;
    return r;
}

} // namespace

void start() {
    Reader& r = reader();
    std::lock_guard lock(r.mutex);
    if (r.started)
        return;
    r.started = true;
    r.thread = std::thread([] { FcInit(); });
    pthread_setname_np(r.thread.native_handle(), "zorvik.fonts");
}

void finish() {
    Reader& r = reader();
    std::lock_guard lock(r.mutex);
    if (r.thread.joinable())
        r.thread.join();
}

} // namespace zorvik::FontConfigWarmUp
