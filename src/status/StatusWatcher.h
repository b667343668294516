#pragma once

#include "platform/FileEventStream.h"
#include "platform/SerialQueue.h"
#include "status/StatusFeed.h"
#include "status/StatusScanner.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorvik {

// Turns changes in the status folders into fresh status for every
// terminal session. File events (and the store's 2-second poll of cached
// transcripts) lead to scans on the watcher's own serial queue; each scan
// hands the complete session → snapshot map, then any agent exits, to the
// main thread. A burst of events costs one scan, 50 ms after the last.
class StatusWatcher final : public StatusFeed {
public:

    static constexpr auto debounceDelay = std::chrono::milliseconds(50);

    StatusWatcher(OnChange onChange, OnClaudeExit onClaudeExit, StatusSources sources = StatusSources::standard());
    ~StatusWatcher() override; // stops the stream and joins the queue before anything it uses goes away
    StatusWatcher(const StatusWatcher&) = delete;
    StatusWatcher& operator=(const StatusWatcher&) = delete;

    // Creates the state folder, opens the event stream over the state
    // folders and the Claude Code session folders, asks for a first scan.
    void start() override;

    // Returns at once; on the queue, scans now when a cached transcript
    // changed. (Folders that appear later are picked up by the stream.)
    void pollTranscripts() override;

    // Closes the event stream; no scan is requested by file events after it.
    void stop() override;

    bool hasStream() const { return stream_ != nullptr; }
    int scanCount() const { return scans_.load(); }

private:
    void scheduleScan(); // on the queue
    void scan();         // on the queue

    OnChange onChange_;
    OnClaudeExit onClaudeExit_;
    StatusSources sources_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // deliveries check it on the main thread
    std::unique_ptr<FileEventStream> stream_;               // main thread
    StatusScanner scanner_;                                 // the queue only
    std::shared_ptr<QueuedWork> debounce_;                  // the queue only
    std::atomic<int> scans_{0};
    SerialQueue queue_{"com.zorvik.statuswatcher"}; // last: joined first on destruction
};

} // namespace zorvik
