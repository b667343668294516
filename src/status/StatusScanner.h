#pragma once

#include "catalog/StatusSnapshot.h"
#include "status/ClaudeExit.h"
#include "status/StatusSources.h"
#include "catalog/StatusRecords.h"

#include <map>
#include <optional>
#include <set>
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

    // The name Claude Code keeps for one of its sessions.
    struct ClaudeName {
        std::string name;
        bool userSet = true;
        std::optional<WallTime> since;
    };

private:
    // What the state folders hold for one record key.
    struct Stem {
        std::optional<RawState> raw;
        std::optional<AgentsInfo> agents;
        WallTime writtenAt{};
        std::filesystem::path folder; // where the record was read
    };
    using Entries = std::vector<std::pair<std::string, std::filesystem::path>>;
    using EndIdent = std::pair<std::string, WallTime>;

    // The steps of a scan, in order.
    std::optional<Entries> listStateFolders() const;
    std::map<std::string, Stem> readRecords(const Entries& entries, WallTime now, std::vector<ClaudeExit>& exits);
    void takeEnd(const std::filesystem::path& full, const std::string& bytes, WallTime now,
                 std::vector<ClaudeExit>& exits, std::set<EndIdent>& endsSeen);
    static void keepNewerState(Stem& stem, const std::string& bytes, WallTime modifiedAt,
                               const std::filesystem::path& folder);
    void forgetPastEnds(const std::set<EndIdent>& endsSeen, WallTime now);
    static std::map<std::string, std::pair<std::string, const Stem*>> pickWinners(const std::map<std::string, Stem>& stems);
    StatusSnapshot snapshotOf(const std::string& agentSessionID, const Stem& stem, WallTime now,
                              const std::map<std::string, ClaudeName>& names, std::set<std::string>& usedTranscripts);
    void trimCaches(const std::set<std::string>& usedTranscripts, const std::map<std::string, Stem>& stems);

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
    std::map<EndIdent, WallTime> undeletableEnds_;
};

} // namespace zorvik
