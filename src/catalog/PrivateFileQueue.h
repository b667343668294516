#pragma once

#include "catalog/PrivateFile.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik {

// One file kept up to date through PrivateFile::write on a worker thread,
// so that the thread asking (the main thread) never waits for the disk.
// Writes land in the order asked and the last data asked wins: data asked
// for while an earlier write still waits replaces it. Anyone may wait for
// what was asked so far, by blocking (quit) or by a callback (a reply that
// acknowledges a change), and learns whether what it waited for reached
// the disk. A write that fails leaves the file as it was and is reported to
// the next asker (takeFailure). Any thread; destroying it finishes the
// writes asked for first.
class PrivateFileQueue {
public:
    // Writes `data` to `path` as PrivateFile::write does, throwing when it
    // cannot (tests pass their own); empty: PrivateFile::write.
    using Writer = std::function<void(std::string_view data, const std::filesystem::path& path,
                                      const PrivateFile::StillCurrent& stillCurrent)>;

    PrivateFileQueue(std::filesystem::path path, std::string label, Writer write = {});
    ~PrivateFileQueue();
    PrivateFileQueue(const PrivateFileQueue&) = delete;
    PrivateFileQueue& operator=(const PrivateFileQueue&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Asks for the file to hold `data`.
    void write(std::string data);
    // The same for a file reached through a link, whose writer read it
    // first: written to `to` (where the link leads now), and replacing it
    // only while `stillCurrent` says so. A write its check stops ends
    // without a failure: the check's owner knows it stopped it.
    void write(std::string data, std::filesystem::path to, PrivateFile::StillCurrent stillCurrent);
    // Why the data asked for last is not on disk, as a sentence; none
    // when it is.
    using Outcome = std::optional<std::string>;
    // Runs `then` once every write asked for so far has ended, with the
    // outcome of the last of them: at once on this thread when none is
    // waiting, otherwise on the worker thread.
    void afterWrites(std::function<void(const Outcome&)> then);
    // Blocks until every write asked for so far has ended.
    void wait() const;
    // Whether a write failed since the last call.
    bool takeFailure() { return failed_.exchange(false); }

private:
    void writeWaiting();

    const std::filesystem::path path_;
    const Writer write_;
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    struct Waiting {
        std::string data;
        std::filesystem::path to;
        PrivateFile::StillCurrent stillCurrent;
    };
    std::optional<Waiting> waiting_; // the write to make next
    std::uint64_t asked_ = 0;            // writes asked for, in all
    std::uint64_t done_ = 0;             // of those, ended (written or failed)
    Outcome lastOutcome_;                // of the write that ended last
    std::vector<std::pair<std::uint64_t, std::function<void(const Outcome&)>>> callbacks_; // run once done_ reaches theirs
    std::atomic<bool> failed_{false};
    // Last: destroyed first, so that its thread finishes with the rest in
    // place.
    SerialQueue queue_;
};

} // namespace zorvik
