#pragma once

// The one set of small text helpers every library above the engine uses:
// UTF-8 decoding and repair, trimming, case, grapheme clusters, controls.
// Pure functions on UTF-8 `std::string_view`s, safe on any thread.
//
// Malformed UTF-8 loses nothing and stops nothing: every function reads a
// malformed sequence as one U+FFFD per maximal subpart (the longest prefix
// of a well-formed sequence, at least one byte, as Unicode recommends) and
// goes on with the rest of the text. Functions that return new text write
// that U+FFFD; functions that return a part of their input (trims, cluster
// prefixes) keep the bytes as they are and treat them as content, never as
// space. So "a\xE2\x80" "b" is "a", U+FFFD, "b" to each of them: three
// characters, three clusters, nothing trimmed, nothing dropped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::text {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // U+2026

// ---- UTF-8

// Decodes one code point at `pos` and advances past it; a malformed
// sequence decodes as U+FFFD and advances past its maximal subpart.
char32_t decodeAt(std::string_view s, std::size_t& pos);
// Appends one code point; surrogates and values past U+10FFFF as U+FFFD.
void appendUtf8(std::string& out, char32_t c);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] bool isValidUtf8(std::string_view s);
// The text with every malformed sequence replaced by U+FFFD.
[[nodiscard]] std::string sanitizeUtf8(std::string_view bytes);

// ---- Blanks and white space

// Blank: a tab or a space separator (U+0020, no-break space, the U+2000
// block, ideographic space, ...), never a line break.
[[nodiscard]] bool isBlankCharacter(char32_t c);
// Unicode White_Space: the blanks plus the line breaks (LF, VT, FF, CR,
// U+0085, U+2028, U+2029).
[[nodiscard]] bool isWhitespace(char32_t c);

// Trims blanks from both ends; line breaks are content and stay.
[[nodiscard]] std::string_view trimBlanks(std::string_view s);
// Empty after trimming blanks.
[[nodiscard]] bool isBlank(std::string_view s);
// Trims white space and line breaks from both ends.
[[nodiscard]] std::string_view trimWhitespace(std::string_view s);
// Trims white space and line breaks from the end only.
[[nodiscard]] std::string_view trimTrailingWhitespace(std::string_view s);

// Splits at every white-space character, drops empty pieces and joins the
// rest with single blanks.
[[nodiscard]] std::string collapse(std::string_view s);
// The pieces between the separators, in order; empty pieces dropped unless
// `keepEmpty` ("a,,b," then gives "a", "", "b" and "").
[[nodiscard]] std::vector<std::string_view> split(std::string_view s, char separator, bool keepEmpty = false);
// The pieces between blanks (U+0020), empty pieces dropped.
[[nodiscard]] std::vector<std::string> blankWords(std::string_view s);
[[nodiscard]] std::string join(const std::vector<std::string>& words, std::string_view sep = " ");

// ---- Case

[[nodiscard]] constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Lower-cases A-Z only: byte offsets stay where they were, for names that
// are ASCII by definition (families, executables, switches).
[[nodiscard]] std::string asciiLower(std::string_view s);
// Unicode simple lower-case mapping, code point by code point.
[[nodiscard]] std::string lowercased(std::string_view s);
// Upper-cases the first code point only.
[[nodiscard]] std::string capitalizedFirst(std::string_view s);
// Whole-text comparison under Unicode simple case folding.
[[nodiscard]] bool equalsIgnoringCase(std::string_view a, std::string_view b);
// ASCII case-insensitive search for fixed English needles; npos when absent.
[[nodiscard]] std::size_t findIgnoringCase(std::string_view hay, std::string_view needle);
[[nodiscard]] std::size_t rfindIgnoringCase(std::string_view hay, std::string_view needle);

[[nodiscard]] bool isLetterOrDigit(char32_t c);
[[nodiscard]] bool isUppercase(char32_t c);

// ---- Grapheme clusters (user-perceived characters)

// Number of clusters. Counting stops once the count exceeds `stopAfter`, so
// asking "longer than N?" never walks a huge text to its end.
[[nodiscard]] std::size_t clusterCount(std::string_view s, std::size_t stopAfter = std::string_view::npos);
// The first `n` clusters of `s` (all of it when it has fewer).
[[nodiscard]] std::string_view clusterPrefix(std::string_view s, std::size_t n);

// ---- Controls

// Which characters withoutControls removes. `controls`: C0 and C1 controls
// and DEL. `controlsAndBidi`: those and the bidirectional embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069), with which one
// text can be drawn to look like another. `allFormat`: every control and
// format character, joiners included.
enum class ControlSet { controls, controlsAndBidi, allFormat };

// The text without those characters, malformed sequences as U+FFFD.
[[nodiscard]] std::string withoutControls(std::string_view s, ControlSet set);
void appendWithoutControls(std::string& out, std::string_view s, ControlSet set);
// True when the text holds a C0 control character or DEL.
[[nodiscard]] bool hasControlCharacters(std::string_view s);

} // namespace zorvik::text
