#pragma once

// The facts a transcript reader finds in one agent transcript: what the hook
// status records do not carry (model, context use, effort, branch, folder,
// an API or login failure, and the tool call the agent waits on).

#include "catalog/StatusSnapshot.h" // ClaudeIssue

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik {

struct TranscriptInfo {
    // Display name as the transcript states it; may be present and empty
    // when only the identifier is known.
    std::optional<std::string> modelName;
    std::optional<std::string> modelID;
    // Share of the context window in use, percent with one decimal.
    std::optional<double> ctxPct;
    std::optional<std::string> effort;
    std::optional<std::string> branch;
    std::optional<std::string> cwd;
    // A failure no later conversation turn has cleared.
    std::optional<ClaudeIssue> issue;
    // Short detail of an API error, at most 48 characters.
    std::optional<std::string> issueDetail;
    // When the failing line was written.
    std::optional<WallTime> issueAt;
    // The newest tool call without a result.
    std::optional<std::string> pendingTool;
    std::optional<std::string> pendingActivity;
    bool pendingPlanProposal = false;

    bool operator==(const TranscriptInfo&) const = default;
};

// tokens / window as a percentage rounded to one decimal, halves away from
// zero: 75,000 of 200,000 is 37.5, 500 of 200,000 is 0.3. A window below 1
// gives 0.
[[nodiscard]] double contextPercent(std::int64_t tokens, std::int64_t window);

} // namespace zorvik
