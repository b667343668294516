/*
 * Pins down how a model's display name and id become a label in each style. The first test walks a
 * table of name, id, style and wanted label, the second feeds input with no known family and blank
 * input, and the third fixes the styles' string values, titles and order. The tests share only the
 * helpers at the top and change no common state.
 */
#include "catalog/ModelNameStyle.h"

#include <gtest/gtest.h>

using namespace zorvik;

namespace {

struct LabelCase {
    const char* name;
    // Borrowed, not copied: the text must live as long as the table.
    const char* id;
    ModelNameStyle style;
    std::optional<std::string> label;
};

// Eight digits that must not pass for a version: "claude-sonnet-4-20250805" is to give "Sonnet 4",
// with no minor part taken from the date.
constexpr const char* kDate = "20250805";

std::string withDate(const char* prefix) { return std::string(prefix) + kDate; }

} // namespace

TEST(ModelNameStyle, LabelsForNamesAndIDs) {
    using S = ModelNameStyle;
    // Named locals, since the table keeps only their c_str(); a temporary passed there would be
    // gone before the loop reads it.
    const std::string opus41 = withDate("claude-opus-4-1-");
    const std::string opus45 = withDate("claude-opus-4-5-");
    const std::string sonnet4 = withDate("claude-sonnet-4-");
    // Here the digits stand before the family, and no version is expected from them: the label is
    // plain "Haiku", or "H" as initials.
    const std::string haiku35 = withDate("claude-3-5-haiku-");
    const LabelCase cases[] = {
        {"Opus 4.1", opus41.c_str(), S::familyVersion, "Opus 4.1"},
        {"Opus 4.1", opus41.c_str(), S::initials, "O4.1"},
        {"Opus 4.1", opus41.c_str(), S::family, "Opus"},
        {"", opus45.c_str(), S::familyVersion, "Opus 4.5"},
        {"", opus45.c_str(), S::fullName, opus45},
        {"", sonnet4.c_str(), S::familyVersion, "Sonnet 4"},
        {"", haiku35.c_str(), S::familyVersion, "Haiku"},
        {"", haiku35.c_str(), S::initials, "H"},
        {"", "gemini-2.5-pro", S::familyVersion, "Gemini 2.5"},
        {"", "gpt-5-codex", S::familyVersion, "GPT 5"},
        {"", "GPT-5", S::familyVersion, "GPT 5"},
        {"Claude Opus 4.5", "", S::modelID, "Claude Opus 4.5"},
        // The settings window's examples.
        {"Opus 5 (1M context)", "claude-opus-5[1m]", S::initials, "O5"},
        {"Opus 5 (1M context)", "claude-opus-5[1m]", S::family, "Opus"},
        {"Opus 5 (1M context)", "claude-opus-5[1m]", S::familyVersion, "Opus 5"},
        {"Opus 5 (1M context)", "claude-opus-5[1m]", S::fullName, "Opus 5 (1M context)"},
        {"Opus 5 (1M context)", "claude-opus-5[1m]", S::modelID, "claude-opus-5[1m]"},
        // Trimmed of spaces and tabs; a family only in the id still counts
        // and the name's own version wins over the id's.
        {" \tSonnet 3.7\t ", "x", S::familyVersion, "Sonnet 3.7"},
        {"Fast model", "fable-2-1", S::familyVersion, "Fable 2.1"},
        {"Fast model", "fable-2-1", S::fullName, "Fast model"},
        {"Sonnet", "", S::initials, "S"},
        // A dotted part in the id is the version at once; a fourth digit is not.
        {"", "gemini-1-2.5", S::familyVersion, "Gemini 2.5"},
        {"", "gemini-1234.5", S::familyVersion, "Gemini"},
        {"", "opus4", S::familyVersion, "Opus 4"},
        {"", "opus-x4", S::familyVersion, "Opus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.id + " | " + std::string(toString(c.style)));
        EXPECT_EQ(label(c.style, c.name, c.id), c.label);
    }
}

TEST(ModelNameStyle, NoFamilyShowsTheNameAndBlankShowsNothing) {
    for (ModelNameStyle s : allModelNameStyles()) {
        SCOPED_TRACE(std::string(toString(s)));
        // The model ID style prefers the id; the other four fall back to the whole name when no
        // family is found.
        if (s != ModelNameStyle::modelID)
            EXPECT_EQ(label(s, "Mystery Model", "mystery-1"), "Mystery Model");
        else
            EXPECT_EQ(label(s, "Mystery Model", "mystery-1"), "mystery-1");
        // Blank means no label at all, not an empty string, whatever the style.
        EXPECT_EQ(label(s, "   ", " \t "), std::nullopt);
        EXPECT_EQ(label(s, "", ""), std::nullopt);
    }
    // With no name to fall back to, the id stands in, even for a style that doesn't ask for it.
    EXPECT_EQ(label(ModelNameStyle::family, "", "mystery-1"), "mystery-1");
}

TEST(ModelNameStyle, StringValuesTitlesAndOrder) {
    const std::vector<std::pair<std::string, std::string>> expected{
        {"initials", "Initials"}, {"family", "Family"}, {"familyVersion", "Family and version"},
        {"fullName", "Full name"}, {"modelID", "Model ID"}};
    // Must stop the test on a mismatch: the loop indexes both lists by the size of the expected
    // one.
    ASSERT_EQ(allModelNameStyles().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ModelNameStyle s = allModelNameStyles()[i];
        EXPECT_EQ(toString(s), expected[i].first);
        EXPECT_EQ(title(s), expected[i].second);
        EXPECT_EQ(modelNameStyleFromString(expected[i].first), s);
    }
    // Matching is exact, case included: "modelId" differs from "modelID" in one letter and gives
    // nothing.
    EXPECT_EQ(modelNameStyleFromString("FamilyVersion"), std::nullopt);
    EXPECT_EQ(modelNameStyleFromString("modelId"), std::nullopt);
    EXPECT_EQ(modelNameStyleFromString(""), std::nullopt);
}
