#pragma once

#include "catalog/PrivateFile.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
// writes asked for first, unless a bound on the waits was set (quit) and
// has passed: a write still held by the disk then is left to end on its
// own, its thread with the process (held in a process-wide list meanwhile,
// never joined).
class PrivateFileQueue {
public:
    using Clock = std::chrono::steady_clock;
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
    // Blocks until every write asked for so far has ended, or until the
    // bound set by waitNoLaterThan has passed: true when they ended.
    bool wait() const;
    // From now on no wait for this file, the end's included, lasts past
    // `deadline` (the quit's bound; a later call moves it).
    void waitNoLaterThan(Clock::time_point deadline);
    // Whether a write failed since the last call.
    bool takeFailure() { return state_->failed.exchange(false); }

private:
    // What the worker thread works on: shared with its jobs, so that a
    // write the disk still holds when this object goes finds it in place.
    struct State {
        std::filesystem::path path;
        Writer write;
        std::mutex mutex;
        std::condition_variable ended;
        struct Waiting {
            std::string data;
            std::filesystem::path to;
            PrivateFile::StillCurrent stillCurrent;
        };
        std::optional<Waiting> waiting; // the write to make next
        std::uint64_t asked = 0;        // writes asked for, in all
        std::uint64_t done = 0;         // of those, ended (written or failed)
        Outcome lastOutcome;            // of the write that ended last
        std::vector<std::pair<std::uint64_t, std::function<void(const Outcome&)>>> callbacks; // run once done reaches theirs
        std::atomic<bool> failed{false};
        Clock::time_point waitsEndBy = Clock::time_point::max();
        bool left = false; // this object went with a write unfinished: no one is told how it ends
    };
    static void writeWaiting(const std::shared_ptr<State>& state);

    const std::filesystem::path path_;
    std::shared_ptr<State> state_;
    // Its thread finishes with the state in place; handed to the process's
    // list of queues left behind, without a join, when a write outlives
    // the bound on the waits.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace zorvik
