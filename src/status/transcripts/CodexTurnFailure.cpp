#include "status/transcripts/CodexTurnFailure.h"

#include "status/transcripts/ClaudeTailScan.h" // claudeErrorDetail
#include "platform/JsonField.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace zorvik {

namespace {

using nlohmann::json;

constexpr std::array<std::pair<int, std::string_view>, 13> kReasons{{
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {408, "Request Timeout"},
    {413, "Payload Too Large"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {520, "Unknown Error"},
    {529, "Overloaded"},
}};

// Codex's own names for failures that carry no HTTP status.
struct Named {
    std::string_view info;
    ClaudeIssue issue;
    std::string_view detail; // empty: the message's first sentence
};
constexpr std::array<Named, 6> kNamed{{
    {"unauthorized", ClaudeIssue::loginRequired, ""},
    {"internal_server_error", ClaudeIssue::apiError, "500 Internal Server Error"},
    {"server_overloaded", ClaudeIssue::apiError, "Overloaded"},
    {"usage_limit_exceeded", ClaudeIssue::apiError, "Usage limit reached"},
    {"context_window_exceeded", ClaudeIssue::apiError, "Context window full"},
    {"response_stream_disconnected", ClaudeIssue::apiError, "Stream disconnected"},
}};

// The HTTP status somewhere in the failure's details, as
// {"response_too_many_failed_attempts": {"http_status_code": 429}} gives it.
std::optional<int> httpStatus(const json& info) {
    if (!info.is_object())
        return std::nullopt;
    if (auto code = JsonField::integer(info, "http_status_code"); code && *code >= 100 && *code <= 599)
        return static_cast<int>(*code);
    for (const auto& [key, value] : info.items())
        if (auto code = httpStatus(value))
            return code;
    return std::nullopt;
}

std::string statusDetail(int code) {
    for (const auto& [known, reason] : kReasons)
        if (known == code)
            return std::to_string(code) + " " + std::string(reason);
    return std::to_string(code);
}

} // namespace

std::optional<CodexTurnFailure> codexTurnFailure(const json& error) {
    if (!error.is_object())
        return std::nullopt;
    const auto* message = JsonField::string(error, "message");
    const std::optional<std::string> sentence = message ? claudeErrorDetail(*message) : std::nullopt;
    const json* info = JsonField::member(error, "codex_error_info");
    if (info) {
        if (auto code = httpStatus(*info)) {
            if (*code == 401 || *code == 403)
                return CodexTurnFailure{ClaudeIssue::loginRequired, std::nullopt};
            return CodexTurnFailure{ClaudeIssue::apiError, statusDetail(*code)};
        }
        if (info->is_string()) {
            const auto& name = info->get_ref<const std::string&>();
            for (const Named& n : kNamed) {
                if (name != n.info)
                    continue;
                if (n.issue == ClaudeIssue::loginRequired)
                    return CodexTurnFailure{n.issue, std::nullopt};
                return CodexTurnFailure{n.issue, n.detail.empty() ? sentence : std::string(n.detail)};
            }
        }
    }
    return CodexTurnFailure{ClaudeIssue::apiError, sentence};
}

} // namespace zorvik
