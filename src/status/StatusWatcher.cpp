#include "status/StatusWatcher.h"

#include "platform/MainQueue.h"

#include <cerrno>
#include <sys/stat.h>

namespace zorvik {

namespace {
// mkdir -p with 0700 for each level made; existing folders are left alone.
void makePrivateChain(const std::filesystem::path& dir) {
    std::filesystem::path path;
    for (const auto& part : dir) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}
} // namespace

StatusWatcher::StatusWatcher(OnChange onChange, OnClaudeExit onClaudeExit, StatusSources sources)
    : onChange_(std::move(onChange)), onClaudeExit_(std::move(onClaudeExit)), sources_(sources),
      scanner_(std::move(sources)) {}

StatusWatcher::~StatusWatcher() {
    stop();
    alive_.reset();
}

void StatusWatcher::start() {
    auto stateDirs = sources_.stateDirs();
    if (!stateDirs.empty())
        makePrivateChain(stateDirs.front());
    std::vector<std::filesystem::path> watched = stateDirs;
    if (sources_.sessionsDirs)
        for (auto& dir : sources_.sessionsDirs())
            watched.push_back(std::move(dir));
    auto stream = std::make_unique<FileEventStream>(std::move(watched), [this] {
        queue_.async([this] { scheduleScan(); });
    });
    if (!stream->isValid())
        return; // no events: the watcher stays quiet until it is replaced
    stream_ = std::move(stream);
    // The first request goes through the queue so it cannot race an early event's.
    queue_.async([this] { scheduleScan(); });
}

void StatusWatcher::pollTranscripts() {
    queue_.async([this] {
        if (scanner_.cachedTranscriptChanged())
            scan();
    });
}

void StatusWatcher::stop() {
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
}

void StatusWatcher::scheduleScan() {
    if (debounce_)
        debounce_->cancel();
    debounce_ = queue_.asyncAfter(debounceDelay, [this] { scan(); });
}

void StatusWatcher::scan() {
    ++scans_;
    auto result = scanner_.scan();
    std::weak_ptr<int> alive = alive_;
    MainQueue::post([alive, onChange = onChange_, snapshots = std::move(result.snapshots)] {
        if (alive.lock() && onChange)
            onChange(snapshots);
    });
    if (!result.exits.empty())
        MainQueue::post([alive, onExit = onClaudeExit_, exits = std::move(result.exits)] {
            if (alive.lock() && onExit)
                onExit(exits);
        });
}

} // namespace zorvik
