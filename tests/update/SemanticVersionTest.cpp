// Version texts as the feeds write them: what parses, how it describes
// itself, how versions order, and which the updater takes from a feed.
#include "update/SemanticVersion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik {
namespace {

// Folds a refused text and the canonical form of an accepted one into one value, so a single
// EXPECT_EQ covers both outcomes of a table row.
std::optional<std::string> described(std::optional<SemanticVersion> v) {
    return v ? std::optional(v->description()) : std::nullopt;
}

// For texts that have to parse. A failure is recorded with EXPECT because ASSERT cannot be used in
// a function that returns a value; the default version then lets the comparison go on without
// reading an empty optional.
SemanticVersion parsed(const char* text) {
    auto v = SemanticVersion::parse(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(SemanticVersion{});
}

TEST(SemanticVersion, ParsesAndDescribesItself) {
    struct Case {
        const char* text;
        std::optional<std::string> description;
    };
    // White space around the text is trimmed, but inside it ("1.2. 3") it refuses the text. A plus
    // in front of the first number is taken as a sign, while one after the patch number starts
    // metadata, which the description drops. 9223372036854775807 is the largest signed 64-bit
    // value; one more is refused, not wrapped.
    const Case cases[] = {
        {"1.2.3", "1.2.3"},
        {" 1.2.3\n", "1.2.3"},
        {"\t1.2.3 \r\n", "1.2.3"},
        {"01.02.03", "1.2.3"},
        {"1.2.3-beta.1+exp.sha.5114", "1.2.3-beta.1"},
        {"1.2.3+build.5", "1.2.3"},
        {"+1.2.3", "1.2.3"},
        {"1.2.3-rc-1", "1.2.3-rc-1"},
        {"1.4.0-a/b", "1.4.0-a/b"},
        {"0.0.0", "0.0.0"},
        {"9223372036854775807.0.0", "9223372036854775807.0.0"},
        {"v1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3-alpha..1", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2. 3", std::nullopt},
        {"9223372036854775808.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(described(SemanticVersion::parse(c.text)), c.description);
    }
}

TEST(SemanticVersion, KeepsNumbersAndIdentifiers) {
    const auto v = SemanticVersion::parse("1.2.3-beta.1+exp.sha.5114");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1);
    EXPECT_EQ(v->minor, 2);
    EXPECT_EQ(v->patch, 3);
    // The prerelease is split at its dots and stays text, so "1" is kept as a string, and the
    // metadata after the plus does not end up in it.
    EXPECT_EQ(v->prerelease, (std::vector<std::string>{"beta", "1"}));
    EXPECT_TRUE(SemanticVersion::parse("1.2.3")->prerelease.empty());
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Listed from lowest to highest, so a version's index is its expected rank. Comparing beta.2
    // and beta.11 as plain text would put 11 first; here numeric identifiers order by value.
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
    for (std::size_t i = 0; i < std::size(chain); ++i) {
        for (std::size_t j = 0; j < std::size(chain); ++j) {
            SCOPED_TRACE(std::string(chain[i]) + " vs " + chain[j]);
            // The 64 pairs cover both directions and each version against itself. For i = 4 and j
            // = 5, beta.2 is below beta.11; with the two swapped, or with i equal to j, the answer
            // has to be false.
            EXPECT_EQ(parsed(chain[i]) < parsed(chain[j]), i < j);
        }
    }
    struct Case {
        const char* a;
        const char* b;
        bool below;
    };
    // Identifiers compare by character code, so "B" (66) comes before "a" (97). "01" and "1" are
    // expected to be below each other in neither direction, which makes them equal in order.
    const Case cases[] = {
        {"1.9.0", "1.10.0", true},   {"1.10.0", "1.9.0", false}, {"1.0.0", "1.0.0", false},
        {"1.0.0", "1.0.0-rc.1", false}, {"1.0.0-1", "1.0.0-a", true}, {"1.0.0-a", "1.0.0-1", false},
        {"0.9.9", "1.0.0-alpha", true}, {"2.0.0", "10.0.0", true},  {"1.0.0-rc.1", "1.0.0-rc.1", false},
        {"1.0.0-B", "1.0.0-a", true},    {"1.0.0-01", "1.0.0-1", false}, {"1.0.0-1", "1.0.0-01", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(parsed(c.a) < parsed(c.b), c.below);
    }
}

// What the updater takes from a feed: any text that parses, named on disk
// by its canonical form, as long as that form can name a folder.
TEST(SemanticVersion, TheUpdaterTakesFolderSafeVersionsUnderTheirCanonicalName) {
    struct Case {
        const char* text;
        std::optional<std::string> folder; // none: refused
    };
    const Case cases[] = {
        {"1.4.0", "1.4.0"},         {"1.5.0-beta.2", "1.5.0-beta.2"}, {"1.5.0-rc-1", "1.5.0-rc-1"},
        {"1.5.0+build.7", "1.5.0"}, {"01.5.0", "1.5.0"},              {" 1.4.0", "1.4.0"},
        {"1.4.0\n", "1.4.0"},       {"1.4.0-a/b", std::nullopt},      {"1.4.0-../x", std::nullopt},
        {"1.4", std::nullopt},      {"1.4.0-a_b", std::nullopt},      {"1.4.0-ä", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = SemanticVersion::parseFolderSafe(c.text);
        EXPECT_EQ(v ? std::optional(v->description()) : std::nullopt, c.folder);
    }
    // Shows that the slash is turned down by the folder rule and not by the parser, which takes
    // the same text.
    EXPECT_TRUE(SemanticVersion::parse("1.4.0-a/b")) << "parses, yet is refused above";
}

// However long the build metadata, the name is the short canonical one; a
// canonical name past the bound (a long prerelease) is refused.
TEST(SemanticVersion, TheUpdatersNameIsShortWhateverTheFeedAddsToIt) {
    const std::string metadata(60000, 'b');
    // The text is 60006 bytes long, yet accepted: the bound applies to the description, from which
    // the metadata is already gone.
    const auto v = SemanticVersion::parseFolderSafe("1.5.0+" + metadata);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->description(), "1.5.0");
    // "1.5.0-" takes 6 bytes, so the run of letters brings the name to exactly
    // maxDescriptionBytes. That length still passes; the one extra letter below does not.
    const std::string longest = "1.5.0-" + std::string(SemanticVersion::maxDescriptionBytes - 6, 'a');
    ASSERT_TRUE(SemanticVersion::parseFolderSafe(longest));
    EXPECT_EQ(SemanticVersion::parseFolderSafe(longest)->description(), longest);
    EXPECT_FALSE(SemanticVersion::parseFolderSafe(longest + "a"));
    EXPECT_FALSE(SemanticVersion::parseFolderSafe("1.5.0-" + metadata));
    EXPECT_TRUE(SemanticVersion::parse("1.5.0-" + metadata)) << "parses, yet is refused above";
}

TEST(SemanticVersion, TwoTextsNameOneVersion) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Sameness follows the canonical form, so metadata and leading zeros make no difference. "dev"
    // is not a version at all but still matches itself, so same() cannot rest on two successful
    // parses alone.
    const Case cases[] = {
        {"1.5.0", "1.5.0", true},         {"1.5.0+build.7", "1.5.0", true}, {"01.5.0", "1.5.0", true},
        {"1.5.0-rc.1", "1.5.0", false},   {"1.5.0", "1.5.1", false},        {"dev", "dev", true},
        {"dev", "1.5.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(SemanticVersion::same(c.a, c.b), c.same);
    }
}

} // namespace
} // namespace zorvik
