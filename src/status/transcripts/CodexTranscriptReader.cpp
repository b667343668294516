#include "status/transcripts/CodexTranscriptReader.h"

#include "status/transcripts/CodexTurnFailure.h"
#include "platform/InternetDate.h"
#include "platform/JsonField.h"
#include "status/transcripts/TranscriptFile.h"

namespace zorvik {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> kCodexLineKeys{"type", "payload", "timestamp"};

std::optional<std::string> nonEmptyString(const json& obj, std::string_view key) {
    const auto* s = JsonField::string(obj, key);
    if (!s || s->empty()) return std::nullopt;
    return *s;
}

std::optional<std::int64_t> positive(const json& obj, std::string_view key) {
    const auto v = JsonField::integer(obj, key);
    if (!v || *v < 1) return std::nullopt;
    return v;
}

void clearFailure(TranscriptInfo& found) {
    found.issue.reset();
    found.issueDetail.reset();
    found.issueAt.reset();
}

// Codex runs no hook after a request that failed; the turn's completion
// event in the rollout carries the failure, and the next turn clears it.
void turnFailure(const json& line, const json& payload, CodexTranscriptReader::Scan& scan) {
    const json* error = JsonField::member(payload, "error");
    const auto failure = error ? codexTurnFailure(*error) : std::nullopt;
    if (!failure) {
        clearFailure(scan.found);
        return;
    }
    scan.found.issue = failure->issue;
    scan.found.issueDetail = failure->detail;
    const auto* at = JsonField::string(line, "timestamp");
    const auto seconds = at ? InternetDate::parseSeconds(*at) : std::nullopt;
    scan.found.issueAt = seconds ? std::optional(WallTimes::fromSeconds(*seconds)) : std::nullopt;
}

void eventMessage(const json& line, const json& payload, CodexTranscriptReader::Scan& scan) {
    const auto* type = JsonField::string(payload, "type");
    if (!type) return;
    if (*type == "token_count") {
        const auto* info = JsonField::object(payload, "info");
        if (!info) return;
        if (const auto* last = JsonField::object(*info, "last_token_usage"))
            if (auto total = positive(*last, "total_tokens")) scan.tokens = total;
        if (auto window = positive(*info, "model_context_window")) scan.window = window;
    } else if (*type == "task_started") {
        if (auto window = positive(payload, "model_context_window")) scan.window = window;
        clearFailure(scan.found);
    } else if (*type == "task_complete") {
        turnFailure(line, payload, scan);
    }
}

void turnContext(const json& payload, CodexTranscriptReader::Scan& scan) {
    if (auto cwd = nonEmptyString(payload, "cwd")) scan.found.cwd = std::move(cwd);
    const auto* mode = JsonField::object(payload, "collaboration_mode");
    if (!mode) return;
    static const json kEmpty = json::object();
    const auto* settingsObject = JsonField::object(*mode, "settings");
    const json& settings = settingsObject ? *settingsObject : kEmpty;
    // A "model" key in the settings decides even when it holds null: the
    // mode's own model is only a fallback for a missing key.
    const json* candidate = JsonField::member(settings, "model");
    if (!candidate) candidate = JsonField::member(*mode, "model");
    if (candidate && candidate->is_string() && !candidate->get_ref<const std::string&>().empty())
        scan.found.modelID = candidate->get<std::string>();
    if (auto effort = nonEmptyString(settings, "reasoning_effort")) scan.found.effort = std::move(effort);
}

} // namespace

CodexTranscriptReader::Scan CodexTranscriptReader::parse(const std::vector<std::string_view>& lines) {
    Scan scan;
    for (std::string_view text : lines) {
        const json line = JsonField::parseObjectKeeping(text, kCodexLineKeys);
        const auto* payload = JsonField::object(line, "payload");
        const auto* type = JsonField::string(line, "type");
        if (!payload || !type) continue;
        if (*type == "event_msg") {
            eventMessage(line, *payload, scan);
        } else if (*type == "turn_context") {
            turnContext(*payload, scan);
        } else if (*type == "session_meta") {
            if (!scan.found.cwd)
                if (auto cwd = nonEmptyString(*payload, "cwd")) scan.found.cwd = std::move(cwd);
        }
    }
    return scan;
}

std::optional<TranscriptInfo> CodexTranscriptReader::read(const std::string& path) {
    const auto transcript = openNonEmpty(path);
    if (!transcript) return std::nullopt;

    Scan scan;
    scanTails(*transcript, [&](const TailText& tail) {
        scan = parse(tail.lines);
        return scan.tokens.has_value();
    });

    TranscriptInfo info = scan.found;
    info.modelName = info.modelID;
    if (scan.tokens && scan.window) info.ctxPct = contextPercent(*scan.tokens, *scan.window);
    return info;
}

} // namespace zorvik
