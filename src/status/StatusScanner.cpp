#include "status/StatusScanner.h"

#include "catalog/StatusRecords.h"
#include "status/StateFolderFile.h"
#include "text/Text.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// An agent's end is reported while its record is younger than this.
constexpr std::chrono::seconds kEndReportedFor{120};

// An end hook's record: every key optional, a key of the wrong type fails it.
struct RawEnd {
    std::optional<std::string> zorvikSession;
    std::optional<std::string> reason;
    std::optional<double> ts; // "ts": milliseconds since 1970

    static std::optional<RawEnd> decode(const std::string& bytes) {
        json j = json::parse(bytes, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return std::nullopt;
        RawEnd end;
        auto text = [&](const char* key, std::optional<std::string>& out) {
            auto it = j.find(key);
            if (it == j.end() || it->is_null())
                return true;
            if (!it->is_string())
                return false;
            out = it->get<std::string>();
            return true;
        };
        if (!text("zorvikSession", end.zorvikSession) || !text("reason", end.reason))
            return std::nullopt;
        if (auto it = j.find("ts"); it != j.end() && !it->is_null()) {
            if (!it->is_number())
                return std::nullopt;
            end.ts = it->get<double>();
        }
        return end;
    }
};

struct Stem {
    std::optional<RawState> raw;
    std::optional<AgentsInfo> agents;
    WallTime writtenAt{};
    fs::path folder; // where the record was read
};

// The agent process its hooks recorded beside the record ("pid" of
// "<key>.meta.json"): a whole number above 0; none otherwise.
std::optional<int32_t> writerPid(const fs::path& metaFile) {
    const auto content = StateFolderFile::read(metaFile, 64 * 1024);
    if (!content)
        return std::nullopt;
    const json j = json::parse(content->bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto it = j.find("pid");
    if (it == j.end() || !it->is_number_integer())
        return std::nullopt;
    const auto pid = it->get<int64_t>();
    if (pid <= 0 || pid > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(pid);
}

struct ClaudeName {
    std::string name;
    bool userSet = true;
    std::optional<WallTime> since;
};

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::pair<std::string, fs::path>> listFolder(const fs::path& dir, bool& listed) {
    std::vector<std::pair<std::string, fs::path>> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    listed = !ec;
    if (ec)
        return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        entries.emplace_back(it->path().filename().string(), it->path());
    }
    return entries;
}

std::map<std::string, ClaudeName> readClaudeNames(const std::vector<fs::path>& sessionsDirs) {
    std::map<std::string, ClaudeName> names;
    for (const auto& dir : sessionsDirs) {
        bool listed = false;
        for (const auto& [file, full] : listFolder(dir, listed)) {
            if (!file.ends_with(".json"))
                continue;
            auto content = StateFolderFile::read(full);
            if (!content)
                continue;
            json j = json::parse(content->bytes, nullptr, false);
            if (j.is_discarded() || !j.is_object())
                continue;
            auto id = j.find("sessionId");
            auto name = j.find("name");
            if (id == j.end() || !id->is_string() || name == j.end() || !name->is_string())
                continue;
            std::string trimmed(text::trimBlanks(name->get<std::string>()));
            if (trimmed.empty())
                continue;
            ClaudeName entry;
            entry.name = std::move(trimmed);
            auto source = j.find("nameSource");
            entry.userSet = !(source != j.end() && source->is_string() && *source == "derived");
            if (auto since = j.find("nameSince"); since != j.end() && since->is_number())
                entry.since = WallTimes::fromMilliseconds(since->get<double>());
            names[id->get<std::string>()] = std::move(entry);
        }
    }
    return names;
}

} // namespace

StatusScanner::StatusScanner(StatusSources sources) : sources_(std::move(sources)) {}

std::string StatusScanner::signature(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "0-0";
    return std::to_string((long long)st.st_size) + "-" + std::to_string((long long)st.st_mtim.tv_sec);
}

bool StatusScanner::cachedTranscriptChanged() const {
    for (const auto& [path, cached] : transcriptCache_)
        if (signature(path) != cached.signature)
            return true;
    return false;
}

std::optional<std::string> StatusScanner::transcriptPath(const std::optional<std::string>& recorded,
                                                         const std::string& sessionID,
                                                         const AgentTranscriptSource* agent) {
    // A record may name only a transcript of its agent's own folders, never
    // any file (a device, a huge file elsewhere), nor climb out of them.
    if (recorded && !recorded->empty() && agent && fs::path(*recorded).is_absolute() &&
        fs::path(*recorded).lexically_normal() == fs::path(*recorded) && agent->isTranscript(*recorded))
        return recorded;
    if (auto it = relocated_.find(sessionID); it != relocated_.end() && isRegularFile(it->second))
        return it->second;
    if (agent) {
        if (auto found = agent->relocatedTranscript(sessionID)) {
            relocated_[sessionID] = *found;
            return found;
        }
    }
    return std::nullopt;
}

std::optional<TranscriptInfo> StatusScanner::transcriptInfo(const std::string& path,
                                                            const AgentTranscriptSource* agent) {
    // The signature is taken before reading, so a transcript that grows
    // during the read is read again at the next poll.
    const std::string sig = signature(path);
    if (auto it = transcriptCache_.find(path); it != transcriptCache_.end() && it->second.signature == sig)
        return it->second.info;
    if (!agent || !isRegularFile(path))
        return std::nullopt;
    auto info = agent->transcriptInfo(path);
    if (info)
        transcriptCache_[path] = CachedFacts{sig, *info};
    return info;
}

StatusScanner::Result StatusScanner::scan() {
    Result result;
    const WallTime now = sources_.now();

    // 1–2. List the state folders, the current one first.
    std::vector<std::pair<std::string, fs::path>> entries;
    bool anyListed = false;
    for (const auto& dir : sources_.stateDirs()) {
        bool listed = false;
        auto list = listFolder(dir, listed);
        anyListed = anyListed || listed;
        entries.insert(entries.end(), list.begin(), list.end());
    }
    if (!anyListed)
        return result;

    // 3. Read the records.
    std::map<std::string, Stem> stems;
    std::set<std::pair<std::string, WallTime>> endsSeen;
    for (const auto& [file, full] : entries) {
        auto kind = StatusRecords::classify(file);
        if (!kind || kind->first == StatusRecords::FileKind::meta)
            continue;
        auto content = StateFolderFile::read(full);
        if (!content)
            continue;
        const std::string& key = kind->second;
        switch (kind->first) {
        case StatusRecords::FileKind::agents:
            stems[key].agents = AgentsInfo::decode(content->bytes);
            break;
        case StatusRecords::FileKind::end: {
            auto end = RawEnd::decode(content->bytes);
            const WallTime at = end && end->ts ? WallTimes::fromMilliseconds(*end->ts) : WallTime{};
            const auto ident = std::pair{full.string(), at};
            const bool alreadyReported = undeletableEnds_.count(ident) > 0;
            if (end && end->zorvikSession && now - at < kEndReportedFor && !alreadyReported)
                result.exits.push_back(ClaudeExit{*end->zorvikSession, end->reason.value_or("other"), at});
            if (::unlink(full.c_str()) != 0 && errno != ENOENT) {
                undeletableEnds_[ident] = at;
                endsSeen.insert(ident);
            }
            break;
        }
        case StatusRecords::FileKind::state: {
            auto raw = RawState::decode(content->bytes);
            if (!raw)
                break;
            Stem& stem = stems[key];
            if (stem.raw && stem.writtenAt > content->modifiedAt)
                break;
            stem.raw = std::move(raw);
            stem.writtenAt = content->modifiedAt;
            stem.folder = full.parent_path();
            break;
        }
        case StatusRecords::FileKind::meta:
            break;
        }
    }
    // An undeletable end is remembered only while it could still be reported.
    for (auto it = undeletableEnds_.begin(); it != undeletableEnds_.end();) {
        if (!endsSeen.count(it->first) || now - it->second >= kEndReportedFor)
            it = undeletableEnds_.erase(it);
        else
            ++it;
    }

    // 4. The names Claude Code keeps for its sessions.
    const auto names = readClaudeNames(sources_.sessionsDirs ? sources_.sessionsDirs() : std::vector<fs::path>{});

    // 5–6. One record per terminal session: newest file, then greater key.
    std::map<std::string, std::pair<std::string, const Stem*>> winners;
    for (const auto& [key, stem] : stems) {
        if (!stem.raw || !stem.raw->zorvikSession)
            continue;
        auto [it, inserted] = winners.try_emplace(*stem.raw->zorvikSession, key, &stem);
        if (inserted)
            continue;
        const Stem& best = *it->second.second;
        if (best.writtenAt < stem.writtenAt || (best.writtenAt == stem.writtenAt && it->second.first < key))
            it->second = {key, &stem};
    }

    // 7. One snapshot per winner.
    std::set<std::string> usedTranscripts;
    for (const auto& [sid, winner] : winners) {
        const auto& [csid, stem] = winner;
        const RawState& raw = *stem->raw;
        StatusSnapshot snap;
        snap.state = raw.sessionState();
        snap.extra = raw.extra;
        snap.mode = raw.mode;
        snap.activity = raw.activity;
        snap.agent = raw.agentKind();
        snap.unconfirmed = raw.unconfirmed.value_or(false);
        snap.writtenAt = stem->writtenAt;
        snap.agentPid = writerPid(stem->folder / (csid + ".meta.json"));

        const AgentTranscriptSource* agent = sources_.integration ? sources_.integration(*snap.agent) : nullptr;
        std::optional<TranscriptInfo> facts;
        snap.transcriptPath = transcriptPath(raw.transcriptPath, csid, agent);
        if (snap.transcriptPath) {
            facts = transcriptInfo(*snap.transcriptPath, agent);
            if (facts)
                usedTranscripts.insert(*snap.transcriptPath);
        }
        // A prompt the hook could not name is confirmed from the transcript.
        if (snap.unconfirmed && facts && facts->pendingTool &&
            (snap.state == SessionState::perm || snap.state == SessionState::ask)) {
            if (*facts->pendingTool == "AskUserQuestion")
                snap.state = SessionState::ask;
            else if (facts->pendingPlanProposal)
                snap.state = SessionState::plan;
            else
                snap.state = SessionState::perm;
            snap.unconfirmed = false;
        }
        snap.agentCount = stem->agents ? stem->agents->agentCount(now) : 0;
        if (facts) {
            snap.modelName = facts->modelName;
            snap.ctxPct = facts->ctxPct;
            snap.effort = facts->effort;
            snap.branch = facts->branch;
            snap.pendingActivity = facts->pendingActivity;
            snap.issue = facts->issue;
            snap.issueDetail = facts->issueDetail;
            snap.issueAt = facts->issueAt;
        }
        snap.modelID = facts && facts->modelID && !facts->modelID->empty() ? facts->modelID : raw.model;
        snap.cwd = facts && facts->cwd && !facts->cwd->empty() ? facts->cwd : raw.cwd;
        if (auto name = names.find(csid); name != names.end()) {
            snap.claudeName = name->second.name;
            snap.claudeNameUserSet = name->second.userSet;
            snap.claudeNameSince = name->second.since;
        }
        result.snapshots[sid] = std::move(snap);
    }

    // 8. Keep the caches to what this scan used.
    std::erase_if(transcriptCache_, [&](const auto& e) { return !usedTranscripts.count(e.first); });
    std::erase_if(relocated_, [&](const auto& e) { return !stems.count(e.first); });
    return result;
}

} // namespace zorvik
