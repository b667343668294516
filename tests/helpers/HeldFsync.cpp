// A disk whose flushes a test holds: loaded ahead of the C library (linked
// into a test program, or LD_PRELOAD into the application), it stands in
// front of fsync and fdatasync. While the file "hold" exists in the folder
// ZORVIK_TEST_FSYNC_GATE names, every flush stops there, as on a hung
// network mount or a dying USB stick: it first leaves "held-N" in the
// folder, holding the path of the file being flushed, then waits (on an
// inotify watch of the folder, no polling) until "hold" is gone, and then
// flushes for real. Without the variable, or without "hold", it is the C
// library's call unchanged. The test side is tests/support/HeldDisk.h.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Flush = int (*)(int);

std::atomic<unsigned> heldSoFar{0};

// Waits while "hold" exists in `gate`; announces itself first.
void waitWhileHeld(const char* gate, int fd) {
    const std::string hold = std::string(gate) + "/hold";
    if (::access(hold.c_str(), F_OK) != 0)
        return;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch >= 0)
        ::inotify_add_watch(watch, gate, IN_DELETE | IN_MOVED_FROM);
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    const std::string marker = std::string(gate) + "/held-" + std::to_string(::getpid()) + "-" +
                               std::to_string(heldSoFar.fetch_add(1));
    const std::string partial = marker + ".part";
    if (const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); out >= 0) {
        if (length > 0) {
            [[maybe_unused]] auto n = ::write(out, target, std::size_t(length));
        }
        ::close(out);
        ::rename(partial.c_str(), marker.c_str());
    }
    // Watched before the marker was made: a removal after the check above
    // is seen by the read below, or by the check after it.
    char events[4096];
    while (::access(hold.c_str(), F_OK) == 0) {
        if (watch < 0) {
            ::usleep(1000);
            continue;
        }
        if (::read(watch, events, sizeof events) < 0 && errno != EINTR)
            break;
    }
    if (watch >= 0)
        ::close(watch);
}

int flushThrough(const char* name, int fd) {
    static std::atomic<Flush> real[2];
    const int which = name[1] == 's' ? 0 : 1; // "fsync", "fdatasync"
    Flush call = real[which].load();
    if (!call) {
        call = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name));
        real[which] = call;
    }
    const int saved = errno;
    if (const char* gate = std::getenv("ZORVIK_TEST_FSYNC_GATE"); gate && *gate)
        waitWhileHeld(gate, fd);
    errno = saved;
    return call ? call(fd) : (errno = ENOSYS, -1);
}

} // namespace

extern "C" int fsync(int fd) { return flushThrough("fsync", fd); }
extern "C" int fdatasync(int fd) { return flushThrough("fdatasync", fd); }
