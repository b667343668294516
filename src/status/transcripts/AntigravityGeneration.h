#pragma once

// What a generation record of an Antigravity conversation tells: the tokens
// in use and the model's context window. The record is a Protocol Buffers
// message of the agent's own schema; only a few field numbers are relied on
// and everything else is opaque.

#include "status/transcripts/KnownWindows.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace zorvik::AntigravityGeneration {

// Where the usage message usually sits: fields 1 -> 9 -> 10.
inline constexpr std::array<std::uint64_t, 3> kKnownPath{1, 9, 10};
// Deepest level below the record that the usage search tests.
inline constexpr int kSearchDepth = 6;
// Deepest level below the record that the model search reads.
inline constexpr int kStringDepth = 8;

inline constexpr std::array<ModelWindow, 6> kKnownWindows{{
    {"gemini-3.8-flash", 1'048'576},
    {"gemini-3.8-pro", 1'048'576},
    {"gemini-3-flash", 1'048'576},
    {"gemini-3-pro", 1'048'576},
    {"gemini-2.5-flash", 1'048'576},
    {"gemini-2.5-pro", 1'048'576},
}};

// The total of a usage message: field 1 is the total, and the varint fields
// 4 of the messages in fields 3 -> 1 are its parts, which must add up to it
// exactly. Absent for any other message.
[[nodiscard]] std::optional<std::int64_t> usage(std::string_view message);

// The bytes at the end of a path of length-delimited field numbers, taking
// the first field of each number.
[[nodiscard]] std::optional<std::string_view> descend(std::string_view message,
                                                      const std::uint64_t* path, std::size_t length);

// The tokens in use: at the known path, else the record itself, else the
// first usage message found below it.
[[nodiscard]] std::optional<std::int64_t> usedTokens(std::string_view record);

// The context window of the model named by the record's strings.
[[nodiscard]] std::optional<std::int64_t> window(std::string_view record);

} // namespace zorvik::AntigravityGeneration
