#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zorvik {

// Per-file change events for a fixed list of folders (creation,
// modification, moves and deletion of entries), read from inotify on a
// thread of its own. Each batch of events read in one go is reported as
// one call to `onEvents`, on that thread; the callback decides where the
// work runs.
//
// A listed folder that does not exist (yet, or any more) is waited for
// without polling: its nearest existing ancestor is watched for the next
// path step appearing, and the folder is watched from the moment it is
// made — a batch is then reported so its contents are read. Events in
// such an ancestor are never reported themselves.
class FileEventStream {
public:
    using Callback = std::function<void()>;

    FileEventStream(std::vector<std::filesystem::path> folders, Callback onEvents);
    ~FileEventStream();
    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    // False when inotify could not be set up: the stream then reports nothing.
    bool isValid() const { return inotifyFd_ >= 0; }

    // Watches at once every listed folder that exists and has no watch,
    // for a caller that has just made one itself. True when one was added.
    bool watchMissing();

    // Stops reading; no callback runs after this returns. Idempotent.
    void stop();

    // Watches held (listed folders and ancestors waited on); for tests.
    size_t watchCount() const;

private:
    struct Watch {
        std::filesystem::path path;
        bool folder = false;   // one of the listed folders: its events are reported
        bool ancestor = false; // waited on for a missing folder's next step
    };

    void readLoop();
    bool refresh();                                           // mutex_ held; true when a folder watch was added
    bool watchFolder(const std::filesystem::path& folder);    // mutex_ held
    bool watchAncestor(const std::filesystem::path& ancestor); // mutex_ held
    int findWatch(const std::filesystem::path& path) const;   // mutex_ held; -1 when none
    bool leadsToMissingFolder(const Watch& watch, const char* name) const; // mutex_ held

    std::vector<std::filesystem::path> folders_;
    Callback onEvents_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::unordered_map<int, Watch> watches_; // descriptor → what it watches
    std::thread thread_;
};

} // namespace zorvik
