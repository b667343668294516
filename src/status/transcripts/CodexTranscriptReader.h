#pragma once

// Reads a Codex session transcript (JSON Lines, oldest first) for the model,
// reasoning effort, working folder, context use and a failed last turn. Stateless; blocking
// file input.

#include "status/transcripts/TranscriptInfo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class CodexTranscriptReader {
public:
    static constexpr std::array<std::uint64_t, 3> kTailWindows{131'072, 1'048'576, 8'388'608};

    // What one pass over a piece of transcript found.
    struct Scan {
        std::optional<std::int64_t> tokens; // last turn, at least 1
        std::optional<std::int64_t> window; // at least 1
        std::optional<std::string> model;
        std::optional<std::string> effort;
        std::optional<std::string> cwd;
        // The last finished turn failed and no turn has started since.
        std::optional<ClaudeIssue> issue;
        std::optional<std::string> issueDetail;
        std::optional<WallTime> issueAt;
    };

    // Absent when the file cannot be opened, is not a regular file, its size
    // cannot be found or it is empty.
    [[nodiscard]] static std::optional<TranscriptInfo> read(const std::string& path);

    [[nodiscard]] static Scan parse(const std::vector<std::string_view>& lines);
};

} // namespace zorvik
