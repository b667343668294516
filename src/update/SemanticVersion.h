#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// A release version: three numbers and the dot-separated identifiers
// after the first "-". Build metadata (from "+") is read past and never
// kept. Every comparison the updater makes goes through this value. A
// plain value, any thread.
struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::vector<std::string> prerelease;

    // Blanks and line breaks around the text are ignored; the numbers may
    // carry leading zeros; identifiers hold any characters but may not be
    // empty. None when the text is not a version.
    static std::optional<SemanticVersion> parse(std::string_view text);

    // The longest description the updater takes: a folder's name, a line
    // of the update banner.
    static constexpr std::size_t maxDescriptionBytes = 64;

    // The form the updater accepts from a feed: the text parses (blanks,
    // leading zeros and build metadata read past, so "1.5.0+build.7" and
    // "01.5.0" are 1.5.0), its identifiers use only letters, digits and
    // "-", and its description is at most maxDescriptionBytes long, so that
    // it can name a folder and be shown whole.
    static std::optional<SemanticVersion> parseFolderSafe(std::string_view text);

    // Whether two texts name one version: the same text, or both parse to
    // equal versions ("1.5.0+build.7" is 1.5.0).
    static bool same(std::string_view a, std::string_view b);

    // "1.2.3" or "1.2.3-beta.1".
    std::string description() const;

    bool operator==(const SemanticVersion&) const = default;
};

// Precedence: numbers first; a prerelease below its release; identifiers
// compared in turn, numeric ones by value and below any other, the rest by
// character; a shorter list of equal identifiers is lower.
bool operator<(const SemanticVersion& a, const SemanticVersion& b);

} // namespace zorvik
