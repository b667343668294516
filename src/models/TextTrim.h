#pragma once

#include <string>
#include <string_view>

namespace zorvik::text {

// Trims white space and line breaks, Unicode spaces included (no-break
// space, the U+2000 block, line and paragraph separators, ideographic
// space), from both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view s);

// Cuts trailing white space (ASCII and Unicode spaces).
std::string_view trimTrailingWhitespace(std::string_view s);

// The first `count` user-perceived characters (extended grapheme
// clusters) of UTF-8 text, and whether anything was left over.
struct ClusterPrefix {
    std::string_view prefix;
    bool truncated = false;
};
ClusterPrefix firstClusters(std::string_view s, std::size_t count);

// Which characters withoutControls removes. `controlsAndBidi`: C0 and C1
// controls, DEL, and the bidirectional embeddings, overrides and isolates
// (U+202A–U+202E, U+2066–U+2069), with which one text can be drawn to look
// like another. `allFormat`: every control and format character, joiners
// included.
enum class ControlSet { controlsAndBidi, allFormat };

// The text without those characters; a malformed byte becomes U+FFFD.
std::string withoutControls(std::string_view s, ControlSet set);

// A session name or title as it is kept: at most 1,024 user-perceived
// characters and 8 KiB (cut, never refused), without controls or bidi
// overrides, trimmed. Empty when nothing is left.
inline constexpr std::size_t maxSessionTitleClusters = 1024;
inline constexpr std::size_t maxSessionTitleBytes = 8192;
std::string sessionTitleText(std::string_view s);

// True when the text holds a C0 control character or DEL.
bool hasControlCharacters(std::string_view s);

} // namespace zorvik::text
