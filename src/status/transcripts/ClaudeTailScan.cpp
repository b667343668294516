#include "status/transcripts/ClaudeTailScan.h"

#include "text/Text.h"
#include "platform/InternetDate.h"
#include "platform/JsonField.h"

#include <array>
#include <limits>

namespace zorvik {

namespace {

using nlohmann::json;

constexpr double kLowestTime = -std::numeric_limits<double>::infinity();
constexpr std::string_view kPlansFolder = "/.claude/plans/";
// The only top-level keys a tail line is read for.
constexpr std::array<std::string_view, 7> kClaudeLineKeys{"cwd",          "gitBranch",         "effort",   "isSidechain",
                                                    "isApiErrorMessage", "timestamp", "message"};

std::optional<double> lineTime(const json& line) {
    const auto* ts = JsonField::string(line, "timestamp");
    return ts ? InternetDate::parseSeconds(*ts) : std::nullopt;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

// Tokens in context: the four counts summed; a count that is not an integer
// counts as 0.
std::int64_t tokenTotal(const json& usage) {
    std::int64_t total = 0;
    for (const char* key :
         {"input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens"})
        total = saturatingAdd(total, JsonField::integer(usage, key).value_or(0));
    return total;
}

// "no\s+response\s+requested", ignoring case, anywhere in the text.
bool saysNoResponseRequested(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto word = [&](std::size_t& i, std::string_view w) {
        if (i + w.size() > s.size() || text::findIgnoringCase(s.substr(i, w.size()), w) != 0) return false;
        i += w.size();
        return true;
    };
    auto spaces = [&](std::size_t& i) {
        const std::size_t start = i;
        while (i < s.size() && isSpace(s[i])) ++i;
        return i > start;
    };
    for (std::size_t at = text::findIgnoringCase(s, "no"); at != std::string_view::npos;) {
        std::size_t i = at;
        if (word(i, "no") && spaces(i) && word(i, "response") && spaces(i) && word(i, "requested")) return true;
        const auto next = text::findIgnoringCase(s.substr(at + 1), "no");
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return false;
}

// The usage object of a main-chain assistant message that counts toward
// context use, or null.
const json* mainChainUsage(const json& line) {
    if (JsonField::isTrue(line, "isSidechain") || JsonField::isTrue(line, "isApiErrorMessage")) return nullptr;
    const auto* message = JsonField::object(line, "message");
    if (!message) return nullptr;
    const auto* role = JsonField::string(*message, "role");
    const auto* usage = JsonField::object(*message, "usage");
    if (!role || *role != "assistant" || !usage) return nullptr;
    if (const auto* model = JsonField::string(*message, "model"))
        if (text::lowercased(*model).find("synthetic") != std::string::npos) return nullptr;
    if (tokenTotal(*usage) == 0) return nullptr;
    if (const auto* content = JsonField::array(*message, "content")) {
        for (const auto& item : *content) {
            const auto* type = JsonField::string(item, "type");
            const auto* t = JsonField::string(item, "text");
            if (type && *type == "text" && t && saysNoResponseRequested(*t)) return nullptr;
        }
    }
    return usage;
}

// The message's text: its "content" when that is a text, else the "text"
// items of its content list joined with one blank.
std::optional<std::string> messageText(const json& message) {
    if (const auto* content = JsonField::string(message, "content")) return *content;
    const auto* list = JsonField::array(message, "content");
    if (!list) return std::nullopt;
    std::optional<std::string> joined;
    for (const auto& item : *list) {
        const auto* type = JsonField::string(item, "type");
        const auto* t = JsonField::string(item, "text");
        if (!type || *type != "text" || !t) continue;
        if (joined)
            *joined += " " + *t;
        else
            joined = *t;
    }
    return joined;
}

struct Failure {
    ClaudeIssue issue;
    std::optional<std::string> detail;
};

std::optional<Failure> apiFailure(const json& line) {
    if (!JsonField::isTrue(line, "isApiErrorMessage") || JsonField::isTrue(line, "isSidechain")) return std::nullopt;
    const auto* message = JsonField::object(line, "message");
    if (!message) return std::nullopt;
    const auto raw = messageText(*message);
    if (!raw) return std::nullopt;
    const std::string_view trimmed = text::trimWhitespace(*raw);
    if (trimmed.empty()) return std::nullopt;
    const std::string lowered = text::lowercased(trimmed);
    if (lowered.find("/login") != std::string::npos || lowered.find("api key") != std::string::npos ||
        lowered.find("oauth") != std::string::npos)
        return Failure{ClaudeIssue::loginRequired, std::nullopt};
    return Failure{ClaudeIssue::apiError, claudeErrorDetail(trimmed)};
}

bool isConversationTurn(const json& line) {
    if (JsonField::isTrue(line, "isSidechain")) return false;
    const auto* message = JsonField::object(line, "message");
    if (!message) return false;
    const auto* role = JsonField::string(*message, "role");
    return role && (*role == "user" || *role == "assistant");
}

void collectToolCalls(const json& line, ClaudeTailScan& scan) {
    const auto* message = JsonField::object(line, "message");
    const auto* content = message ? JsonField::array(*message, "content") : nullptr;
    if (!content) return;
    static const json kEmptyInput = json::object();
    for (const auto& item : *content) {
        const auto* type = JsonField::string(item, "type");
        if (!type) continue;
        if (*type == "tool_result") {
            if (const auto* id = JsonField::string(item, "tool_use_id")) scan.answered.insert(*id);
        } else if (*type == "tool_use") {
            const auto* id = JsonField::string(item, "id");
            if (!id) continue;
            const auto* name = JsonField::string(item, "name");
            const auto* input = JsonField::object(item, "input");
            const json& in = input ? *input : kEmptyInput;
            const std::string tool = name ? *name : std::string();
            const auto* filePath = JsonField::string(in, "file_path");
            const bool plan = tool == "ExitPlanMode" ||
                              (filePath && filePath->find(kPlansFolder) != std::string::npos);
            scan.calls.push_back({*id, ActivityLabel::Call(tool, in), plan});
        }
    }
}

} // namespace

std::optional<std::string> claudeErrorDetail(std::string_view s) {
    constexpr std::string_view kMarker = "API Error:";
    if (const auto at = text::findIgnoringCase(s, kMarker); at != std::string_view::npos)
        s = s.substr(at + kMarker.size());
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    s = s.substr(0, s.find_first_of(".\n"));
    s = text::trimBlanks(s);
    if (s.empty()) return std::nullopt;
    constexpr std::size_t kMax = 48;
    if (text::clusterCount(s, kMax) <= kMax) return std::string(s);
    return std::string(text::clusterPrefix(s, kMax - 1)) + std::string(text::kEllipsis);
}

ClaudeTailScan parseClaudeTail(const std::vector<std::string_view>& lines) {
    ClaudeTailScan scan;
    double bestTime = kLowestTime;
    bool noUsageYet = true;

    for (std::string_view text : lines) {
        const json line = JsonField::parseObjectKeeping(text, kClaudeLineKeys);
        if (!line.is_object()) continue;

        if (const auto* cwd = JsonField::string(line, "cwd"); cwd && !cwd->empty()) scan.partial.cwd = *cwd;
        if (const auto* branch = JsonField::string(line, "gitBranch"); branch && !branch->empty())
            scan.partial.branch = *branch;
        if (const auto* effort = JsonField::string(line, "effort"); effort && !effort->empty())
            scan.partial.effort = *effort;

        if (!JsonField::isTrue(line, "isSidechain")) collectToolCalls(line, scan);

        if (auto failure = apiFailure(line)) {
            scan.partial.issue = failure->issue;
            scan.partial.issueDetail = failure->detail;
            const auto seconds = lineTime(line);
            scan.partial.issueAt = seconds ? std::optional(WallTimes::fromSeconds(*seconds)) : std::nullopt;
        } else if (isConversationTurn(line)) {
            scan.partial.issue.reset();
            scan.partial.issueDetail.reset();
            scan.partial.issueAt.reset();
        }

        if (const json* usage = mainChainUsage(line)) {
            const std::int64_t total = tokenTotal(*usage);
            const double time = lineTime(line).value_or(kLowestTime);
            const bool take = time > bestTime ||
                              (time == bestTime && ((noUsageYet && total > 0) || total > scan.tokens.value_or(0)));
            if (take) {
                scan.tokens = total;
                const auto* model = JsonField::string(*JsonField::object(line, "message"), "model");
                scan.usageModel = model ? std::optional<std::string>(*model) : std::nullopt;
                bestTime = time;
                noUsageYet = false;
            }
        }
    }
    return scan;
}

} // namespace zorvik
