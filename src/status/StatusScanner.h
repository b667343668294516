#pragma once

#include "catalog/StatusSnapshot.h"
#include "status/ClaudeExit.h"
#include "status/StatusSources.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// Builds, from scratch on every run, the status of every terminal session
// from the records the hook scripts left in the state folders, joined with
// the facts of each agent's transcript. Between runs it keeps only two
// caches: facts per transcript (with the file signature they were read
// at) and relocated transcript paths per agent session. Not thread-safe:
// the watcher runs it on its one serial queue.
class StatusScanner {
public:
    struct Result {
        std::map<std::string, StatusSnapshot> snapshots; // by terminal session id
        std::vector<ClaudeExit> exits;                   // in the order their files were met
    };

    explicit StatusScanner(StatusSources sources);

    Result scan();

    // True when some cached transcript's signature changed since it was read.
    bool cachedTranscriptChanged() const;

    // "<size>-<whole seconds of mtime>"; "0-0" for a missing file.
    static std::string signature(const std::string& path);

    std::size_t cachedTranscriptCount() const { return transcriptCache_.size(); }
    std::size_t relocatedCount() const { return relocated_.size(); }

private:
    struct CachedFacts {
        std::string signature;
        TranscriptInfo info;
    };

    std::optional<std::string> transcriptPath(const std::optional<std::string>& recorded,
                                              const std::string& sessionID,
                                              const AgentTranscriptSource* agent);
    std::optional<TranscriptInfo> transcriptInfo(const std::string& path, const AgentTranscriptSource* agent);

    StatusSources sources_;
    std::map<std::string, CachedFacts> transcriptCache_;
    std::map<std::string, std::string> relocated_;
    // End records that could not be deleted: reported once, then remembered
    // (by path and end time) until their reporting window has passed.
    std::map<std::pair<std::string, WallTime>, WallTime> undeletableEnds_;
};

} // namespace zorvik
