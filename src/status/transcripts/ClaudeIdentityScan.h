#pragma once

// The model a Claude Code conversation runs on, found in the identity lines
// anywhere in its transcript. The whole file is scanned once, at most 4 MiB
// a call (a bigger transcript is finished over the following calls); later
// calls read only what was appended since, unless the file was replaced.

#include "status/transcripts/TranscriptFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

struct ClaudeModelIdentity {
    std::string id;
    std::string name; // empty when the line has no display name
    bool operator==(const ClaudeModelIdentity&) const = default;
};

// The newest identity in the file at `path`, opened as `file`, of `size`
// bytes. Updates the process-wide per-path scan position. `reachedEnd`,
// when given, tells whether the scan has now read the whole file.
[[nodiscard]] std::optional<ClaudeModelIdentity> newestClaudeIdentity(const TranscriptFile& file,
                                                                     const std::string& path,
                                                                     std::uint64_t size,
                                                                     bool* reachedEnd = nullptr);

// The last identity in a block of whole lines.
[[nodiscard]] std::optional<ClaudeModelIdentity> lastClaudeIdentity(std::string_view block);

} // namespace zorvik
