/*
 * Turns the files of the state folders into one snapshot per terminal session and a list of agent
 * exits. A scan lists the folders, groups the records by key, picks one winning record per
 * terminal session and joins it with transcript facts and session names. Reading is not free of
 * side effects: end records are deleted as they are met. The transcript cache, the relocated paths
 * and the undeletable ends carry over from one scan to the next, and each is pruned near the end
 * of the step that fills it or of the scan. When no folder can be listed, the scan stops before it
 * touches them.
 */
#include "status/StatusScanner.h"

#include "catalog/StatusRecords.h"
#include "platform/JsonField.h"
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
        return JsonField::strictRecord(JsonField::parseObject(bytes), [](const json& j) {
            RawEnd end;
            end.zorvikSession = JsonField::strictText(j, "zorvikSession");
            end.reason = JsonField::strictText(j, "reason");
            end.ts = JsonField::strictNumber(j, "ts");
            return end;
        });
    }
};

// The agent process its hooks recorded beside the record ("pid" of
// "<key>.meta.json"): a whole number above 0; none otherwise.
std::optional<int32_t> writerPid(const fs::path& metaFile) {
    const auto content = StateFolderFile::read(metaFile, 64 * 1024);
    if (!content)
        return std::nullopt;
    const auto pid = JsonField::integer(JsonField::parseObject(content->bytes), "pid");
    // The upper bound is tested before the cast, so that a value such as 4294967297 is refused and
    // not cut down to process 1.
    if (!pid || *pid <= 0 || *pid > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*pid);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file passes; a missing path gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `listed` separates a folder that could not be opened from an empty one, as both give no entries.
// An error midway ends the listing but keeps the entries gathered so far, with `listed` still
// true. The entries come in directory order, which is unspecified, so callers must not rely on it.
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

std::map<std::string, StatusScanner::ClaudeName> readClaudeNames(const std::vector<fs::path>& sessionsDirs) {
    std::map<std::string, StatusScanner::ClaudeName> names;
    for (const auto& dir : sessionsDirs) {
        bool listed = false;
        for (const auto& [file, full] : listFolder(dir, listed)) {
            if (!file.ends_with(".json"))
                continue;
            auto content = StateFolderFile::read(full);
            if (!content)
                continue;
            const json j = JsonField::parseObject(content->bytes);
            const std::string* id = JsonField::string(j, "sessionId");
            const std::string* name = JsonField::string(j, "name");
            if (!id || !name)
                continue;
            std::string trimmed(text::trimBlanks(*name));
            if (trimmed.empty())
                continue;
            StatusScanner::ClaudeName entry;
            entry.name = std::move(trimmed);
            const std::string* source = JsonField::string(j, "nameSource");
            // Only the source "derived" marks a name as not set by the user; a missing source
            // counts as set by the user.
            entry.userSet = !(source && *source == "derived");
            if (const auto since = JsonField::number(j, "nameSince"))
                entry.since = WallTimes::fromMilliseconds(*since);
            // When several files name the same session, the last one read holds, so a later folder
            // overrides an earlier one.
            names[*id] = std::move(entry);
        }
    }
    return names;
}

// A prompt the hook could not name is confirmed from the transcript.
void confirmPrompt(StatusSnapshot& snap, const TranscriptInfo& facts) {
    // Only a permission or question state still marked unconfirmed is changed, and only when the
    // transcript shows a pending tool. Otherwise the state from the hook stands and stays
    // unconfirmed.
    if (!snap.unconfirmed || !facts.pendingTool ||
        (snap.state != SessionState::perm && snap.state != SessionState::ask))
        return;
    // The question tool is tested first, so it wins over a pending plan proposal. For example, an
    // unconfirmed perm with "AskUserQuestion" pending becomes ask, and with any other tool and no
    // plan it stays perm but is now confirmed.
    if (*facts.pendingTool == "AskUserQuestion")
        snap.state = SessionState::ask;
    else if (facts.pendingPlanProposal)
        snap.state = SessionState::plan;
    else
        snap.state = SessionState::perm;
    snap.unconfirmed = false;
}

} // namespace

StatusScanner::StatusScanner(StatusSources sources) : sources_(std::move(sources)) {}

std::string StatusScanner::signature(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "0-0";
    // A file of 2048 bytes modified at 1700000000.9 gives "2048-1700000000": the fraction of the
    // second is dropped.
    return std::to_string((long long)st.st_size) + "-" + std::to_string((long long)st.st_mtim.tv_sec);
}

// Costs one stat per cached transcript, up to the first difference, and reads no contents. A
// transcript with content that has since been deleted now signs as "0-0" and so counts as changed.
// The cache itself is left alone; the next scan refreshes it.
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
    // A remembered path is used only while it is still a regular file; after that the agent is
    // asked again and the new answer replaces it.
    if (auto it = relocated_.find(sessionID); it != relocated_.end() && isRegularFile(it->second))
        return it->second;
    if (agent) {
        if (auto found = agent->relocatedTranscript(sessionID)) {
            // Only a hit is remembered. A session whose transcript was not found is looked up
            // again on the next scan.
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
    // A failed read is not cached, so it is tried again on the next scan. The signature stored is
    // the one taken before the read.
    if (info)
        transcriptCache_[path] = CachedFacts{sig, *info};
    return info;
}

// The entries of the state folders, the current one first; none when no
// folder could be listed.
std::optional<StatusScanner::Entries> StatusScanner::listStateFolders() const {
    Entries entries;
    bool anyListed = false;
    for (const auto& dir : sources_.stateDirs()) {
        bool listed = false;
        auto list = listFolder(dir, listed);
        anyListed = anyListed || listed;
        entries.insert(entries.end(), list.begin(), list.end());
    }
    // Nullopt is kept apart from an empty list: with no folder readable the scan leaves its caches
    // as they are, while readable but empty folders let it clear them.
    if (!anyListed)
        return std::nullopt;
    return entries;
}

std::map<std::string, StatusScanner::Stem>
StatusScanner::readRecords(const Entries& entries, WallTime now, std::vector<ClaudeExit>& exits) {
    std::map<std::string, Stem> stems;
    std::set<EndIdent> endsSeen;
    for (const auto& [file, full] : entries) {
        auto kind = StatusRecords::classify(file);
        // Meta files are passed over here because snapshotOf opens the one it needs, beside the
        // winning record.
        if (!kind || kind->first == StatusRecords::FileKind::meta)
            continue;
        auto content = StateFolderFile::read(full);
        if (!content)
            continue;
        const std::string& key = kind->second;
        switch (kind->first) {
        case StatusRecords::FileKind::agents:
            // This may create a stem that never gets a state record; pickWinners skips such a
            // stem.
            stems[key].agents = AgentsInfo::decode(content->bytes);
            break;
        case StatusRecords::FileKind::end:
            takeEnd(full, content->bytes, now, exits, endsSeen);
            break;
        case StatusRecords::FileKind::state:
            keepNewerState(stems[key], content->bytes, content->modifiedAt, full.parent_path());
            break;
        case StatusRecords::FileKind::meta:
            break;
        }
    }
    // Runs after the whole loop, since an end not in `endsSeen` is taken as gone and forgotten.
    forgetPastEnds(endsSeen, now);
    return stems;
}

// An end record is reported while it is young and not reported before, then
// deleted; one that cannot be deleted is remembered so that it is reported
// only once.
void StatusScanner::takeEnd(const fs::path& full, const std::string& bytes, WallTime now,
                            std::vector<ClaudeExit>& exits, std::set<EndIdent>& endsSeen) {
    auto end = RawEnd::decode(bytes);
    // A record without a time, or one that cannot be decoded, gets the clock's epoch, which is far
    // too old to be reported. The file is deleted all the same.
    const WallTime at = end && end->ts ? WallTimes::fromMilliseconds(*end->ts) : WallTime{};
    // The time is part of the identity, so a new end written later to the same path is reported
    // again.
    const auto ident = std::pair{full.string(), at};
    const bool alreadyReported = undeletableEnds_.count(ident) > 0;
    // An end 119 s old is reported and one 120 s old is not. A time ahead of `now` gives a
    // negative age and passes.
    if (end && end->zorvikSession && now - at < kEndReportedFor && !alreadyReported)
        exits.push_back(ClaudeExit{*end->zorvikSession, end->reason.value_or("other"), at});
    // ENOENT means the file is already gone and cannot be met again, so there is nothing to
    // remember.
    if (::unlink(full.c_str()) != 0 && errno != ENOENT) {
        undeletableEnds_[ident] = at;
        endsSeen.insert(ident);
    }
}

// Of two state records with the same key, the one written last holds.
void StatusScanner::keepNewerState(Stem& stem, const std::string& bytes, WallTime modifiedAt,
                                   const fs::path& folder) {
    // A record that cannot be decoded leaves the one already held in place, even if it was written
    // later.
    auto raw = RawState::decode(bytes);
    if (!raw)
        return;
    // On equal times the record read later replaces the earlier one.
    if (stem.raw && stem.writtenAt > modifiedAt)
        return;
    stem.raw = std::move(raw);
    stem.writtenAt = modifiedAt;
    // Kept so that the meta file is looked for beside the record that won, not in the other state
    // folder.
    stem.folder = folder;
}

// An undeletable end is remembered only while it could still be reported.
void StatusScanner::forgetPastEnds(const std::set<EndIdent>& endsSeen, WallTime now) {
    for (auto it = undeletableEnds_.begin(); it != undeletableEnds_.end();) {
        // The first test drops an end whose file is gone or now carries another time; the second
        // drops one too old to be reported anyway.
        if (!endsSeen.count(it->first) || now - it->second >= kEndReportedFor)
            it = undeletableEnds_.erase(it);
        else
            ++it;
    }
}

// One record per terminal session: the newest file, then the greater key.
std::map<std::string, std::pair<std::string, const StatusScanner::Stem*>>
StatusScanner::pickWinners(const std::map<std::string, Stem>& stems) {
    // The winners point into `stems`, which must therefore outlive them and stay unchanged; scan()
    // holds it until the snapshots are built.
    std::map<std::string, std::pair<std::string, const Stem*>> winners;
    for (const auto& [key, stem] : stems) {
        if (!stem.raw || !stem.raw->zorvikSession)
            continue;
        auto [it, inserted] = winners.try_emplace(*stem.raw->zorvikSession, key, &stem);
        if (inserted)
            continue;
        const Stem& best = *it->second.second;
        // With equal times, keys "a" and "b" give "b". The tie rule makes the choice independent
        // of the order in which the files were listed.
        if (best.writtenAt < stem.writtenAt || (best.writtenAt == stem.writtenAt && it->second.first < key))
            it->second = {key, &stem};
    }
    return winners;
}

// The snapshot of one winning record, joined with its transcript's facts
// and the name Claude Code keeps for the session. A transcript read is
// added to `usedTranscripts`.
StatusSnapshot StatusScanner::snapshotOf(const std::string& agentSessionID, const Stem& stem, WallTime now,
                                         const std::map<std::string, ClaudeName>& names,
                                         std::set<std::string>& usedTranscripts) {
    // The record must be present; pickWinners lets through only stems that have one.
    const RawState& raw = *stem.raw;
    StatusSnapshot snap = raw.snapshot(stem.writtenAt, stem.agents ? stem.agents->agentCount(now) : 0);
    snap.agentPid = writerPid(stem.folder / (agentSessionID + ".meta.json"));

    const AgentTranscriptSource* agent = sources_.integration ? sources_.integration(*snap.agent) : nullptr;
    std::optional<TranscriptInfo> facts;
    snap.transcriptPath = transcriptPath(raw.transcriptPath, agentSessionID, agent);
    if (snap.transcriptPath) {
        facts = transcriptInfo(*snap.transcriptPath, agent);
        // Only a transcript that gave facts counts as used, so trimCaches drops a cached entry
        // whose file could no longer be read.
        if (facts)
            usedTranscripts.insert(*snap.transcriptPath);
    }
    if (facts) {
        confirmPrompt(snap, *facts);
        snap.modelName = facts->modelName;
        snap.ctxPct = facts->ctxPct;
        snap.effort = facts->effort;
        snap.branch = facts->branch;
        snap.pendingActivity = facts->pendingActivity;
        snap.issue = facts->issue;
        snap.issueDetail = facts->issueDetail;
        snap.issueAt = facts->issueAt;
    }
    // The transcript's model and folder take precedence over the hook's record, which fills in
    // when the transcript has none or an empty text.
    snap.modelID = facts && facts->modelID && !facts->modelID->empty() ? facts->modelID : raw.model;
    snap.cwd = facts && facts->cwd && !facts->cwd->empty() ? facts->cwd : raw.cwd;
    if (auto name = names.find(agentSessionID); name != names.end()) {
        snap.claudeName = name->second.name;
        snap.claudeNameUserSet = name->second.userSet;
        snap.claudeNameSince = name->second.since;
    }
    return snap;
}

StatusScanner::Result StatusScanner::scan() {
    Result result;
    // One reading of the clock serves the whole scan, so the age of every end and every agent
    // count is measured against the same moment.
    const WallTime now = sources_.clock->now();
    const auto entries = listStateFolders();
    if (!entries)
        return result;
    const auto stems = readRecords(*entries, now, result.exits);
    const auto names = readClaudeNames(sources_.sessionsDirs ? sources_.sessionsDirs() : std::vector<fs::path>{});
    std::set<std::string> usedTranscripts;
    // `sid` is the terminal session, while the winner's first member is the record key, used from
    // here on as the agent's session id.
    for (const auto& [sid, winner] : pickWinners(stems))
        result.snapshots[sid] = snapshotOf(winner.first, *winner.second, now, names, usedTranscripts);
    // Must follow the loop, because the snapshots fill `usedTranscripts`; run earlier, it would
    // empty the transcript cache.
    trimCaches(usedTranscripts, stems);
    return result;
}

// The caches keep only what this scan used.
void StatusScanner::trimCaches(const std::set<std::string>& usedTranscripts, const std::map<std::string, Stem>& stems) {
    std::erase_if(transcriptCache_, [&](const auto& e) { return !usedTranscripts.count(e.first); });
    // Relocated paths are keyed by agent session id, which is the record key, so they last as long
    // as some state or agents record with that key is read.
    std::erase_if(relocated_, [&](const auto& e) { return !stems.count(e.first); });
}

} // namespace zorvik
