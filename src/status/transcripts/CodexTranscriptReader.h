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
    // What one pass over a piece of transcript found.
    struct Scan {
        std::optional<std::int64_t> tokens; // last turn, at least 1
        std::optional<std::int64_t> window; // at least 1
        // The model (as modelID), effort and folder, and the failure of the
        // last finished turn when no turn has started since.
        TranscriptInfo found;
    };

    // Absent when the file cannot be opened, is not a regular file, its size
    // cannot be found or it is empty.
    [[nodiscard]] static std::optional<TranscriptInfo> read(const std::string& path);

    [[nodiscard]] static Scan parse(const std::vector<std::string_view>& lines);
};

} // namespace zorvik
