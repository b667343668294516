#pragma once

// Reads a Claude Code conversation transcript (JSON Lines, appended as the
// conversation goes on, often many megabytes) into `TranscriptInfo`.
// Blocking file input: call it off the main thread.

#include "status/transcripts/TranscriptInfo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik {

class ClaudeTranscriptReader {
public:
    // Absent when the file cannot be opened, is not a regular file, its size
    // cannot be found or it is empty.
    [[nodiscard]] static std::optional<TranscriptInfo> read(const std::string& path);
};

} // namespace zorvik
