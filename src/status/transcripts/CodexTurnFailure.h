#pragma once
// What a failed Codex turn means for the row: the "error" object of the
// turn's completion event in its rollout file, as an API or login problem
// with a short detail in the words Claude Code's failures get. Stateless.

#include "catalog/StatusSnapshot.h" // ClaudeIssue

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace zorvik {

struct CodexTurnFailure {
    ClaudeIssue issue = ClaudeIssue::apiError;
    // "429 Too Many Requests", "Usage limit reached"; at most 48 characters.
    std::optional<std::string> detail;

    bool operator==(const CodexTurnFailure&) const = default;
};

// `error` is the completion event's "error" member; none when it is no
// failure (absent, null, not an object).
[[nodiscard]] std::optional<CodexTurnFailure> codexTurnFailure(const nlohmann::json& error);

} // namespace zorvik
