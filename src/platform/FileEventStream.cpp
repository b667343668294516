#include "platform/FileEventStream.h"

#include "platform/AltSignalStack.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvik {

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kEventMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// An ancestor only tells of entries made in it, and of going away itself.
// Added with IN_MASK_ADD so an ancestor that is also a listed folder keeps
// its full mask.
constexpr uint32_t kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// Steps down a path made while the stream looks: each one is seen and
// followed, so this bound is only against a path that keeps changing.
constexpr int kMaxDescents = 16;

bool isFolder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when `path` is `prefix` or lies below it, component by component.
bool startsWith(const fs::path& path, const fs::path& prefix) {
    auto [p, q] = std::mismatch(path.begin(), path.end(), prefix.begin(), prefix.end());
    return q == prefix.end();
}
} // namespace

FileEventStream::FileEventStream(std::vector<fs::path> folders, Callback onEvents)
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
        refresh();
    }
    thread_ = std::thread([this] { readLoop(); });
    pthread_setname_np(thread_.native_handle(), "zorvik.fsevents");
}

FileEventStream::~FileEventStream() {
    stop();
}

int FileEventStream::findWatch(const fs::path& path) const {
    for (const auto& [wd, watch] : watches_)
        if (watch.path == path)
            return wd;
    return -1;
}

bool FileEventStream::watchFolder(const fs::path& folder) {
    int wd = ::inotify_add_watch(inotifyFd_, folder.c_str(), kEventMask);
    if (wd < 0)
        return false;
    Watch& watch = watches_[wd];
    if (watch.folder)
        return false; // the same folder under another listed name
    watch.path = folder;
    watch.folder = true;
    return true;
}

bool FileEventStream::watchAncestor(const fs::path& ancestor) {
    if (int wd = findWatch(ancestor); wd >= 0) {
        watches_[wd].ancestor = true;
        return true;
    }
    int wd = ::inotify_add_watch(inotifyFd_, ancestor.c_str(), kAncestorMask);
    if (wd < 0)
        return false;
    Watch& watch = watches_[wd];
    if (watch.path.empty())
        watch.path = ancestor;
    watch.ancestor = true;
    return true;
}

// Every listed folder ends up watched, or waited for through its nearest
// existing ancestor; ancestors no longer waited on are let go.
bool FileEventStream::refresh() {
    bool added = false;
    std::vector<fs::path> waitedOn;
    for (const fs::path& folder : folders_) {
        if (int wd = findWatch(folder); wd >= 0 && watches_[wd].folder)
            continue;
        for (int descent = 0; descent < kMaxDescents; ++descent) {
            if (watchFolder(folder)) {
                added = true;
                break;
            }
            fs::path below = folder;
            fs::path at = folder.parent_path();
            bool waiting = false;
            while (!at.empty()) {
                if (watchAncestor(at)) {
                    waiting = true;
                    break;
                }
                if (at == at.parent_path())
                    break;
                below = at;
                at = at.parent_path();
            }
            if (!waiting)
                break;
            waitedOn.push_back(at);
            // The next step may have been made between the two calls,
            // before the ancestor's watch could see it: then go down again.
            if (!isFolder(below))
                break;
        }
    }
    for (auto it = watches_.begin(); it != watches_.end();) {
        Watch& watch = it->second;
        if (!watch.ancestor || std::find(waitedOn.begin(), waitedOn.end(), watch.path) != waitedOn.end()) {
            ++it;
        } else if (watch.folder) {
            watch.ancestor = false; // its own mask covers what an ancestor needs
            ++it;
        } else {
            ::inotify_rm_watch(inotifyFd_, it->first);
            it = watches_.erase(it);
        }
    }
    return added;
}

bool FileEventStream::leadsToMissingFolder(const Watch& watch, const char* name) const {
    const fs::path made = watch.path / name;
    for (const fs::path& folder : folders_) {
        int wd = findWatch(folder);
        if ((wd < 0 || !watches_.at(wd).folder) && startsWith(folder, made))
            return true;
    }
    return false;
}

bool FileEventStream::watchMissing() {
    if (inotifyFd_ < 0)
        return false;
    std::lock_guard lock(mutex_);
    return refresh();
}

size_t FileEventStream::watchCount() const {
    std::lock_guard lock(mutex_);
    return watches_.size();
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
        bool report = false; // something happened in a listed folder
        bool look = false;   // a watch went away, or a missing folder's next step was made
        for (;;) {
            ssize_t len = ::read(inotifyFd_, buffer, sizeof buffer);
            if (len <= 0)
                break;
            std::lock_guard lock(mutex_);
            for (char* p = buffer; p < buffer + len;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + ev->len;
                if (ev->mask & IN_Q_OVERFLOW) { // events were lost: read again, look again
                    report = look = true;
                    continue;
                }
                auto it = watches_.find(ev->wd);
                if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    // A moved folder's watch would follow it elsewhere: let it go.
                    if (ev->mask & IN_MOVE_SELF)
                        ::inotify_rm_watch(inotifyFd_, ev->wd);
                    if (it != watches_.end()) {
                        report = report || it->second.folder;
                        watches_.erase(it);
                    }
                    look = true;
                    continue;
                }
                if (it == watches_.end())
                    continue; // a watch let go whose last events were still queued
                report = report || it->second.folder;
                if (it->second.ancestor && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0 &&
                    leadsToMissingFolder(it->second, ev->name))
                    look = true;
            }
        }
        if (look) {
            std::lock_guard lock(mutex_);
            report = refresh() || report;
        }
        if (report && onEvents_)
            onEvents_();
    }
}

} // namespace zorvik
