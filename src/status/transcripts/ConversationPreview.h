#pragma once

#include "catalog/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

enum class ConversationKind { user, assistant, tool };

// One line of a conversation preview; `id` is fresh for every entry of
// every read, so views never mistake one read's entry for another's.
struct ConversationEntry {
    Uuid id;
    ConversationKind kind = ConversationKind::user;
    std::string text; // for tool entries, the tool names and call count
};

// Reads the tail of an agent's transcript (JSON Lines in the shape Claude
// Code writes) into a few cleaned entries for glance views. Pure reads; the
// file access blocks, so callers run it off the main thread.
namespace ConversationPreview {

// However long the conversation, only this much of its end is read.
inline constexpr std::size_t tailBytes = 120000;

// The entries of the transcript at `path`: its last `maxEntries`, or none
// when nothing can be read or nothing makes an entry.
std::optional<std::vector<ConversationEntry>> read(const std::string& path, int maxEntries);

// The entries one transcript tail makes (see read).
std::optional<std::vector<ConversationEntry>> fromTail(std::string_view tail, int maxEntries);

// At most the last `maxBytes` of a regular file, as UTF-8. When the read
// starts inside the file its partial first line is dropped. Anything that
// is not a regular file (a FIFO, a device) is not read and gives none, as
// does text that is not UTF-8.
std::optional<std::string> transcriptTail(const std::string& path, std::size_t maxBytes);

// Markdown decoration removed (code fences, backticks, bold markers,
// heading marks, runs of spaces), blank lines trimmed and folded, at most
// `maxLines` lines and `limit` characters; a cut is marked with "…".
std::string cleanText(std::string_view text, int maxLines, int limit);

} // namespace ConversationPreview
} // namespace zorvik
