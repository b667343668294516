#include "platform/FileEventStream.h"

#include "platform/AltSignalStack.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvik {

namespace {
constexpr uint32_t kEventMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

FileEventStream::FileEventStream(std::vector<std::filesystem::path> folders, Callback onEvents)
    : folders_(std::move(folders)), onEvents_(std::move(onEvents)) {
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0)
        return;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        ::close(inotifyFd_);
        inotifyFd_ = -1;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (const auto& f : folders_)
            addWatch(f);
    }
    thread_ = std::thread([this] { readLoop(); });
    pthread_setname_np(thread_.native_handle(), "zorvik.fsevents");
}

FileEventStream::~FileEventStream() {
    stop();
}

bool FileEventStream::addWatch(const std::filesystem::path& folder) {
    for (const auto& [wd, path] : watches_)
        if (path == folder)
            return false;
    int wd = ::inotify_add_watch(inotifyFd_, folder.c_str(), kEventMask);
    if (wd < 0)
        return false;
    watches_[wd] = folder;
    return true;
}

bool FileEventStream::watchMissing() {
    if (inotifyFd_ < 0)
        return false;
    std::lock_guard lock(mutex_);
    bool added = false;
    for (const auto& f : folders_)
        added = addWatch(f) || added;
    return added;
}

void FileEventStream::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (inotifyFd_ >= 0) {
        ::close(inotifyFd_);
        inotifyFd_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void FileEventStream::readLoop() {
    const AltSignalStack crashStack; // a stack overflow here is still caught
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        bool any = false;
        for (;;) {
            ssize_t len = ::read(inotifyFd_, buffer, sizeof buffer);
            if (len <= 0)
                break;
            any = true;
            for (char* p = buffer; p < buffer + len;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // A watched folder that went away loses its watch; it is
                // watched again when it reappears (watchMissing).
                if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    std::lock_guard lock(mutex_);
                    if (ev->mask & IN_MOVE_SELF)
                        ::inotify_rm_watch(inotifyFd_, ev->wd);
                    watches_.erase(ev->wd);
                }
                p += sizeof(inotify_event) + ev->len;
            }
        }
        if (any && onEvents_)
            onEvents_();
    }
}

} // namespace zorvik
