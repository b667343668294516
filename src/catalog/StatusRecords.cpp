/*
 * Turns the small JSON files of a state folder into one record per session. `scan` sorts the files
 * by name with `classify`, decodes the state files, keeps the winner of `isPreferred` for each
 * session id, and only then looks up the sub-agent count under the winner's key. Reading goes from
 * bytes to a parsed object to a struct of optional fields, and `encoded` goes back with the same
 * keys. `snapshot` takes the last step, from a raw record to the `StatusSnapshot` that labels are
 * computed from.
 */
#include "catalog/StatusRecords.h"

#include "platform/JsonField.h"
#include "platform/OwnFile.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zorvik {
namespace {

using json = nlohmann::json;

template <typename T>
void put(nlohmann::ordered_json& obj, const char* key, const std::optional<T>& v) {
    // Tests presence, not truth: a stored false or empty text is still written, so only an unset
    // field loses its key.
    if (v)
        obj[key] = *v;
}

std::optional<json> parseObject(std::string_view bytes) {
    // The final false turns exceptions off, so malformed JSON comes back as a discarded value and
    // is caught by the test below, together with valid JSON that is not an object, such as "[1]".
    json v = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return std::nullopt;
    return v;
}

} // namespace

std::optional<RawState> RawState::fromJson(const json& value) {
    return JsonField::strictRecord(value, [](const json& v) {
        RawState r;
        r.state = JsonField::strictText(v, "state");
        r.extra = JsonField::strictText(v, "extra");
        r.mode = JsonField::strictText(v, "mode");
        r.zorvikSession = JsonField::strictText(v, "zorvikSession");
        r.prPending = JsonField::strictFlag(v, "prPending");
        r.unconfirmed = JsonField::strictFlag(v, "unconfirmed");
        r.transcriptPath = JsonField::strictText(v, "transcriptPath");
        r.cwd = JsonField::strictText(v, "cwd");
        r.agent = JsonField::strictText(v, "agent");
        r.activity = JsonField::strictText(v, "activity");
        r.model = JsonField::strictText(v, "model");
        return r;
    });
}

std::optional<RawState> RawState::decode(std::string_view bytes) {
    auto v = parseObject(bytes);
    return v ? fromJson(*v) : std::nullopt;
}

std::string RawState::encoded() const {
    // An ordered object keeps the declaration order of the keys.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    put(o, "state", state);
    put(o, "extra", extra);
    put(o, "mode", mode);
    put(o, "zorvikSession", zorvikSession);
    put(o, "prPending", prPending);
    put(o, "unconfirmed", unconfirmed);
    put(o, "transcriptPath", transcriptPath);
    put(o, "cwd", cwd);
    put(o, "agent", agent);
    put(o, "activity", activity);
    put(o, "model", model);
    return o.dump();
}

std::optional<SessionState> RawState::sessionState() const {
    // An unknown text gives none just as a missing one does, so the snapshot then reads as a plain
    // shell.
    return state ? sessionStateFromString(*state) : std::nullopt;
}

AgentKind RawState::agentKind() const {
    if (agent)
        if (auto k = agentKindFromString(*agent))
            return *k;
    // Reached both when the key is absent and when its text names no known agent.
    return AgentKind::claude;
}

StatusSnapshot RawState::snapshot(WallTime writtenAt, int64_t agentCount) const {
    StatusSnapshot s;
    s.state = sessionState();
    s.extra = extra;
    s.mode = mode;
    s.activity = activity;
    s.agent = agentKind();
    s.unconfirmed = unconfirmed.value_or(false);
    s.modelID = model;
    s.cwd = cwd;
    s.transcriptPath = transcriptPath;
    s.writtenAt = writtenAt;
    // Keeps the snapshot's promise that the count is never negative, whatever the caller passes.
    s.agentCount = std::max<int64_t>(agentCount, 0);
    return s;
}

std::optional<AgentsInfo> AgentsInfo::fromJson(const json& value) {
    return JsonField::strictRecord(value, [](const json& v) {
        AgentsInfo a;
        a.count = JsonField::strictInteger(v, "count");
        a.names = JsonField::strictTexts(v, "names");
        if (auto ms = JsonField::strictNumber(v, "ts"))
            a.ts = WallTimes::fromMilliseconds(*ms);
        return a;
    });
}

std::optional<AgentsInfo> AgentsInfo::decode(std::string_view bytes) {
    auto v = parseObject(bytes);
    return v ? fromJson(*v) : std::nullopt;
}

std::string AgentsInfo::encoded() const {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    put(o, "count", count);
    put(o, "names", names);
    // The file holds milliseconds, so the time is converted here and back in `fromJson`; an unset
    // time stays none and its key is left out.
    put(o, "ts", ts ? std::optional<double>(WallTimes::milliseconds(*ts)) : std::nullopt);
    return o.dump();
}

int64_t AgentsInfo::agentCount(WallTime now) const {
    if (!ts || !count || *count <= 0)
        return 0;
    // The limit is exclusive: an age of 11 s still gives the count, exactly 12 s gives 0. A `ts`
    // later than `now` makes the difference negative and counts as fresh.
    return now - *ts < freshFor ? *count : 0;
}

namespace StatusRecords {
namespace {

// Records are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

// A record file as the hooks left it: a link is followed, but only a
// regular file is read, without blocking.
OwnFile::Read readRecord(const std::filesystem::path& path) {
    return OwnFile::readThroughLinks(path, kMaxRecordBytes);
}

} // namespace

std::optional<std::pair<FileKind, std::string>> classify(std::string_view name) {
    // The order matters, because ".json" also ends the three longer names. "a.agents.json" must
    // give agents with key "a"; with ".json" first it would give state with key "a.agents".
    static const std::pair<std::string_view, FileKind> endings[] = {
        {".agents.json", FileKind::agents}, {".end.json", FileKind::end}, {".meta.json", FileKind::meta},
        {".json", FileKind::state}};
    for (const auto& [ending, kind] : endings)
        if (name.ends_with(ending))
            return std::make_pair(kind, std::string(name.substr(0, name.size() - ending.size())));
    return std::nullopt;
}

bool isPreferred(const Record& candidate, const Record& current) {
    if (candidate.writtenAt != current.writtenAt)
        return candidate.writtenAt > current.writtenAt;
    // Directory order is unspecified, so the key settles equal times and the same files give the
    // same winner on each scan.
    return candidate.key > current.key;
}

std::map<std::string, Record> scan(const std::filesystem::path& stateDir, WallTime now) {
    std::map<std::string, Record> chosen;
    std::error_code ec;
    std::filesystem::directory_iterator it(stateDir, ec);
    // A folder that cannot be opened, for instance before it exists, gives an empty map.
    if (ec)
        return chosen;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        auto kind = classify(name);
        if (!kind || kind->first != FileKind::state || !entry.is_regular_file(ec))
            continue;
        const auto file = readRecord(entry.path());
        if (!file.ok())
            continue;
        auto state = RawState::decode(file.bytes);
        // The map below is keyed by session id, so a record without one has no place in it.
        if (!state || !state->zorvikSession)
            continue;
        // The key comes from the file name and the session id from the content, so several files
        // can name one session. The count stays 0 until the second loop.
        Record rec{kind->second, file.modifiedAt, std::move(*state), 0};
        auto [pos, inserted] = chosen.try_emplace(*rec.state.zorvikSession, rec);
        // On a known session `try_emplace` changes nothing and `pos` is the earlier record, which
        // gives way only to a preferred one.
        if (!inserted && isPreferred(rec, pos->second))
            pos->second = std::move(rec);
    }
    // Only the chosen records need their sub-agent files.
    for (auto& [session, rec] : chosen) {
        // Looked up by the record's key, not its session id. A file that is missing or does not
        // decode leaves the count at 0.
        if (const auto file = readRecord(stateDir / (rec.key + ".agents.json")); file.ok())
            if (auto info = AgentsInfo::decode(file.bytes))
                rec.agentCount = info->agentCount(now);
    }
    return chosen;
}

} // namespace StatusRecords
} // namespace zorvik
