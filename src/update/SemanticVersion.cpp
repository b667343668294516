/*
 * Turns version texts into three numbers and a list of prerelease identifiers, and orders the
 * results. parse() is the lenient reader the rest builds on: parseFolderSafe() narrows what it
 * accepts, and same() compares two of its results. Texts are cut up as views into one trimmed
 * copy, and only what is kept becomes a string. The functions share no state.
 */
#include "update/SemanticVersion.h"

#include <QString>

#include <algorithm>
#include <charconv>

namespace zorvik {
namespace {

// n separators give n + 1 pieces, empty ones included: "1..2" gives "1", "" and "2", and "" gives
// one empty piece. The pieces are views, so they must not outlive the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

// The whole text as a decimal integer with an optional "-", when it fits
// in 64 bits. ("+" never reaches here: it starts build metadata.)
std::optional<std::int64_t> wholeInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool folderSafe(std::string_view identifier) {
    return std::all_of(identifier.begin(), identifier.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view input) {
    const std::string trimmed = QString::fromUtf8(input.data(), qsizetype(input.size())).trimmed().toStdString();
    std::string_view text = trimmed;

    // Build metadata: the first non-empty piece between "+" signs stays.
    if (const auto start = text.find_first_not_of('+'); start != std::string_view::npos) {
        text.remove_prefix(start);
        text = text.substr(0, text.find('+'));
    }

    // The cut at "+" comes first, so a "-" inside build metadata starts no prerelease: "1.5.0+a-b"
    // is 1.5.0.
    const auto dash = text.find('-');
    const std::string_view core = text.substr(0, dash);
    const auto numbers = split(core, '.');
    if (numbers.size() != 3)
        return std::nullopt;
    SemanticVersion version;
    std::int64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = wholeInteger(numbers[i]);
        // A number past 64 bits, an empty piece or stray letters refuse the whole text: "1..0" and
        // "1.5x.0" are no versions.
        if (!value || *value < 0)
            return std::nullopt;
        *fields[i] = *value;
    }
    if (dash == std::string_view::npos)
        return version;
    for (std::string_view identifier : split(text.substr(dash + 1), '.')) {
        // A trailing "-" ends here too: "1.0.0-" splits into one empty identifier.
        if (identifier.empty())
            return std::nullopt;
        version.prerelease.emplace_back(identifier);
    }
    return version;
}

std::optional<SemanticVersion> SemanticVersion::parseFolderSafe(std::string_view text) {
    auto version = parse(text);
    if (!version || !std::all_of(version->prerelease.begin(), version->prerelease.end(), folderSafe) ||
        version->description().size() > maxDescriptionBytes)
        return std::nullopt;
    return version;
}

bool SemanticVersion::same(std::string_view a, std::string_view b) {
    // Compared as text first, so two equal texts that are no versions, such as "nightly", still
    // match.
    if (a == b)
        return true;
    const auto x = parse(a);
    const auto y = parse(b);
    return x && y && *x == *y;
}

std::string SemanticVersion::description() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < prerelease.size(); ++i)
        text += (i == 0 ? "-" : ".") + prerelease[i];
    return text;
}

bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    if (a.patch != b.patch)
        return a.patch < b.patch;
    // The numbers are equal from here on. A release is not below anything that shares them,
    // another release included.
    if (a.prerelease.empty())
        return false;
    if (b.prerelease.empty())
        return true;
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        if (x == y)
            continue;
        const auto nx = wholeInteger(x);
        const auto ny = wholeInteger(y);
        // By value 2 comes before 10, so beta.2 is below beta.10, where characters would put it
        // above. A run of digits too long for 64 bits is no integer here and compares by
        // character.
        if (nx && ny)
            return *nx < *ny;
        if (nx || ny)
            return nx.has_value();
        // UTF-8 compared byte by byte orders as the characters do.
        return x < y;
    }
    return a.prerelease.size() < b.prerelease.size();
}

} // namespace zorvik
