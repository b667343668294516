#pragma once

#include "catalog/StatusSnapshot.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// "state/<key>.json": what an agent's hook script reports. Every key is
// optional; a key that is absent or null gives none.
struct RawState {
    std::optional<std::string> state;
    std::optional<std::string> extra;
    std::optional<std::string> mode;
    std::optional<std::string> zorvikSession;
    std::optional<bool> prPending;
    std::optional<bool> unconfirmed;
    std::optional<std::string> transcriptPath;
    std::optional<std::string> cwd;
    std::optional<std::string> agent;
    std::optional<std::string> activity;
    std::optional<std::string> model;

    bool operator==(const RawState&) const = default;

    // One JSON object, each known key of its JSON type; a value of any
    // other type fails the whole record. Unknown keys are ignored; texts
    // are kept as they are.
    static std::optional<RawState> decode(std::string_view bytes);
    static std::optional<RawState> fromJson(const nlohmann::json& value);
    // Keys in declaration order, absent fields left out.
    std::string encoded() const;

    // The reported state, when it is one of the known values.
    std::optional<SessionState> sessionState() const;
    // The agent that wrote the record; anything unknown means Claude Code.
    AgentKind agentKind() const;

    // The snapshot this record gives before the transcript adds to it.
    StatusSnapshot snapshot(WallTime writtenAt, int64_t agentCount) const;
};

// "state/<key>.agents.json": an agent's running sub-agents.
struct AgentsInfo {
    std::optional<int64_t> count;
    std::optional<std::vector<std::string>> names;
    std::optional<WallTime> ts; // "ts": milliseconds since 1970 in the file

    bool operator==(const AgentsInfo&) const = default;

    static std::optional<AgentsInfo> decode(std::string_view bytes);
    static std::optional<AgentsInfo> fromJson(const nlohmann::json& value);
    std::string encoded() const;

    // A file older than this counts as no sub-agents: a script that keeps
    // sub-agents alive rewrites it more often.
    static constexpr std::chrono::seconds freshFor{12};
    // `count` when it is positive and `ts` lies less than 12 s before
    // `now`; otherwise 0.
    int64_t agentCount(WallTime now) const;
};

namespace StatusRecords {

enum class FileKind { agents, end, meta, state };

// Which record a file in the state folder holds, and its key; the
// endings are tried in the order ".agents.json", ".end.json",
// ".meta.json", ".json". None for other files.
std::optional<std::pair<FileKind, std::string>> classify(std::string_view fileName);

// One session's chosen record.
struct Record {
    std::string key;
    WallTime writtenAt{}; // the file's modification time
    RawState state;
    int64_t agentCount = 0;
};

// Among records naming the same session, the newer file wins; at equal
// times the greater key. Records without a session are ignored.
bool isPreferred(const Record& candidate, const Record& current);

// Reads every "<key>.json" of the state folder and gives, per session id,
// the preferred record with the sub-agent count of its key's agents file.
// Files that do not decode are skipped; a missing folder gives nothing.
std::map<std::string, Record> scan(const std::filesystem::path& stateDir, WallTime now);

} // namespace StatusRecords
} // namespace zorvik
