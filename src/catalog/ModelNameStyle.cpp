/*
 * Turns a model's name and id into the label a chosen style asks for. label trims both texts,
 * answers the full-name and id styles directly, and for the others looks for a known family and
 * then a version. The version comes from the name if it has a digit, otherwise from the id parts
 * after the family. One table supplies the styles' stored values and titles.
 */
#include "catalog/ModelNameStyle.h"

#include "telemetry/CaseNames.h"
#include "text/Text.h"

#include <array>

namespace zorvik {
namespace {

struct StyleInfo {
    ModelNameStyle style;
    std::string_view value;
    std::string_view title;
};

// info indexes this table by the enum's numeric value, so the rows must stay in the enum's order.
constexpr std::array<StyleInfo, 5> kStyles{{
    {ModelNameStyle::initials, "initials", "Initials"},
    {ModelNameStyle::family, "family", "Family"},
    {ModelNameStyle::familyVersion, "familyVersion", "Family and version"},
    {ModelNameStyle::fullName, "fullName", "Full name"},
    {ModelNameStyle::modelID, "modelID", "Model ID"},
}};

// Searched in this order, so "Opus" wins over a later family that might
// also occur in a long id.
constexpr std::array<std::string_view, 6> kFamilies{"Opus", "Sonnet", "Haiku", "Fable", "Gemini", "GPT"};

const StyleInfo& info(ModelNameStyle style) {
    return kStyles[static_cast<size_t>(style)];
}

std::optional<std::string_view> family(std::string_view name, std::string_view id) {
    // The space keeps a family from matching across the join, as "Op" and "us" otherwise would.
    std::string haystack = text::asciiLower(name);
    haystack += ' ';
    haystack += text::asciiLower(id);
    for (std::string_view f : kFamilies)
        if (haystack.find(text::asciiLower(f)) != std::string::npos)
            return f;
    return std::nullopt;
}

// First match of [0-9]+(\.[0-9]+)? in the name.
std::optional<std::string> versionInName(std::string_view name) {
    size_t i = 0;
    while (i < name.size() && !text::isAsciiDigit(name[i]))
        ++i;
    if (i == name.size())
        return std::nullopt;
    size_t end = i;
    while (end < name.size() && text::isAsciiDigit(name[end]))
        ++end;
    // A dot counts only with a digit after it: "Opus 4." gives "4", and "4.5.1" gives "4.5".
    if (end + 1 < name.size() && name[end] == '.' && text::isAsciiDigit(name[end + 1])) {
        end += 1;
        while (end < name.size() && text::isAsciiDigit(name[end]))
            ++end;
    }
    return std::string(name.substr(i, end - i));
}

// The whole part is ^[0-9]{1,3}\.[0-9]{1,3}$.
bool isDottedIDVersion(std::string_view part) {
    size_t dot = part.find('.');
    if (dot == std::string_view::npos)
        return false;
    // Any second dot lands in minor, where the digit test refuses it, so "1.2.3" is no match.
    std::string_view major = part.substr(0, dot), minor = part.substr(dot + 1);
    auto digits = [](std::string_view s) {
        if (s.empty() || s.size() > 3)
            return false;
        for (char c : s)
            if (!text::isAsciiDigit(c))
                return false;
        return true;
    };
    return digits(major) && digits(minor);
}

// Reads the version from the id parts after the family: "opus-4-5-20251101"
// gives 4.5, while a date-length run never joins it.
std::optional<std::string> versionInID(std::string_view id, std::string_view fam) {
    // Lowering ASCII letters keeps the length, so fam.size() is also the length of the match. The
    // parts and runs below are views into this string, and the result is copied out before it
    // goes.
    std::string lowerID = text::asciiLower(id);
    size_t at = lowerID.find(text::asciiLower(fam));
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(lowerID).substr(at + fam.size());

    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        size_t dash = rest.find('-');
        std::string_view part = rest.substr(0, dash);
        // Empty parts, such as the one before the leading dash in "-4-5", are dropped.
        if (!part.empty())
            parts.push_back(part);
        if (dash == std::string_view::npos)
            break;
        rest.remove_prefix(dash + 1);
    }

    std::vector<std::string_view> runs;
    for (std::string_view part : parts) {
        // A dotted part is already a whole version: "gemini-2.5-pro" gives "2.5" at once.
        if (isDottedIDVersion(part))
            return std::string(part);
        size_t n = 0;
        while (n < part.size() && text::isAsciiDigit(part[n]))
            ++n;
        // A part without leading digits, or with more than three, ends the search:
        // "sonnet-4-20250514" stops at the date and gives "4".
        if (n == 0 || n > 3)
            break;
        // Only the leading digits are kept, so "4o" adds "4".
        runs.push_back(part.substr(0, n));
        if (runs.size() == 2)
            break;
    }
    if (runs.empty())
        return std::nullopt;
    std::string v(runs[0]);
    if (runs.size() == 2) {
        v += '.';
        v += runs[1];
    }
    return v;
}

std::string version(std::string_view name, std::string_view id, std::string_view fam) {
    if (auto v = versionInName(name))
        return *v;
    // An empty string stands for no version, which lets label append it without a check for
    // initials.
    return versionInID(id, fam).value_or(std::string());
}

} // namespace

// The specialisation must come before the first use below that would instantiate CaseNames for
// this enum.
template <>
struct CaseNames<ModelNameStyle> {
    static constexpr auto names = valueColumn(kStyles);
};

std::string_view toString(ModelNameStyle style) { return rawValue(style); }
std::optional<ModelNameStyle> modelNameStyleFromString(std::string_view text) {
    return fromRawValue<ModelNameStyle>(text);
}
const std::vector<ModelNameStyle>& allModelNameStyles() { return caseList<ModelNameStyle>(); }

std::string_view title(ModelNameStyle style) { return info(style).title; }

std::optional<std::string> label(ModelNameStyle style, std::string_view rawName, std::string_view rawID) {
    std::string_view name = text::trimBlanks(rawName);
    std::string_view id = text::trimBlanks(rawID);
    // Past this point at least one text is not blank, so the fallbacks to the other one always
    // give something to show.
    if (name.empty() && id.empty())
        return std::nullopt;
    auto nameElseID = [&] { return std::string(name.empty() ? id : name); };

    switch (style) {
    case ModelNameStyle::fullName:
        return nameElseID();
    case ModelNameStyle::modelID:
        return std::string(id.empty() ? name : id);
    case ModelNameStyle::initials:
    case ModelNameStyle::family:
    case ModelNameStyle::familyVersion:
        break;
    }

    // The remaining styles need a family; a model outside the known ones shows its name, or its id
    // when the name is blank.
    auto fam = family(name, id);
    if (!fam)
        return nameElseID();
    if (style == ModelNameStyle::family)
        return std::string(*fam);
    std::string v = version(name, id, *fam);
    // "Opus" with "4.5" gives "O4.5", and just "O" when no version was found.
    if (style == ModelNameStyle::initials)
        return std::string(1, fam->front()) + v;
    // The space is added only with a version, so a bare family has no trailing blank.
    return v.empty() ? std::string(*fam) : std::string(*fam) + " " + v;
}

} // namespace zorvik
