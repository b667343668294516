/*
 * Checks the helpers that count, cut, trim, split, repair and compare UTF-8 text, by calling each
 * with short literals whose bytes are spelled out where the encoding matters. One test runs many
 * of the helpers over a shared table of malformed input, so that they cannot drift apart in how
 * they read bad bytes. The tests share no state and can run in any order.
 */
#include "text/Text.h"

#include "MalformedUtf8Cases.h"

#include <gtest/gtest.h>

namespace t = zorvik::text;

TEST(Text, CountsAndCutsGraphemeClusters) {
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // woman ZWJ girl
    const std::string eAcute = "e\xCC\x81";                                    // e + combining acute
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                // regional indicators D E
    const std::string s = family + eAcute + flag + "ab";
    // The 24 bytes make five clusters: the joined pair (11 bytes), e with its accent (3), the flag
    // (8), then a and b.
    EXPECT_EQ(t::clusterCount(s), 5u);
    EXPECT_EQ(t::clusterPrefix(s, 1), family);
    EXPECT_EQ(t::clusterPrefix(s, 2), family + eAcute);
    EXPECT_EQ(t::clusterPrefix(s, 3), family + eAcute + flag);
    // A limit beyond the end gives back the whole text, so callers need not count first.
    EXPECT_EQ(t::clusterPrefix(s, 99), s);
    EXPECT_EQ(t::clusterPrefix(s, 0), "");
    // Counting stops just past the bound it is given.
    EXPECT_EQ(t::clusterCount(std::string(100000, 'x'), 10), 11u);
    // Printable ASCII is counted eight bytes at a time; anything else in it,
    // wherever it sits, goes through the segmentation rules.
    for (std::size_t length = 1; length <= 17; ++length) {
        const std::string plain(length, 'x');
        EXPECT_EQ(t::clusterCount(plain), length);
        // At length 8 the mark begins a new block of eight bytes, yet it must still join the
        // letter before it: the count is 8, not 9. Lengths up to 17 put it before, on and after
        // two such block edges.
        EXPECT_EQ(t::clusterCount(plain + "\xCC\x81"), length) << "a combining mark joins the last letter";
        EXPECT_EQ(t::clusterCount(plain + "\r\n"), length + 1) << "CR LF is one cluster";
        EXPECT_EQ(t::clusterCount("\r\n" + plain), length + 1);
    }
}

TEST(Text, CollapseAndTrimUseUnicodeWhitespace) {
    // The literal is split before the c because a hex escape would otherwise take that letter as
    // another digit.
    EXPECT_EQ(t::collapse("\t a \xE2\x80\xA8 b\xC2\xA0\xC2\xA0" "c\n"), "a b c");
    EXPECT_EQ(t::trimWhitespace("\xE3\x80\x80 x y \n"), "x y");
    EXPECT_EQ(t::trimWhitespace(" \n "), "");
    // A newline is no blank, so trimming stops there and the space before it stays too.
    EXPECT_EQ(t::trimBlanks("\t x \n"), "x \n");
}

// E2 80 could still begin a valid character, so the pair earns one replacement. ED cannot be
// followed by A0, so in ED A0 80 each byte is replaced by itself.
TEST(Text, SanitizeReplacesEachMalformedSequence) {
    EXPECT_EQ(t::sanitizeUtf8("ok"), "ok");
    EXPECT_EQ(t::sanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(t::sanitizeUtf8("a\xE2\x80" "b"), "a\xEF\xBF\xBD" "b");
    // A surrogate encoded in UTF-8 is not valid.
    EXPECT_EQ(t::sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(t::sanitizeUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(t::sanitizeUtf8("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

TEST(Text, CaseMappingIsUnicodeAware) {
    EXPECT_EQ(t::lowercased("RÉSUMÉ Run"), "résumé run");
    EXPECT_EQ(t::capitalizedFirst("élan"), "Élan");
    // The match at 5 is passed over for the last one, at 11.
    EXPECT_EQ(t::rfindIgnoringCase("Fix A and B AND c", " and "), 11u);
    EXPECT_EQ(t::findIgnoringCase("API error: x", "api ERROR:"), 0u);
}

// Every function reads malformed bytes the same way: what it writes holds
// the repaired text, what it cuts or counts sees the repaired characters.
TEST(Text, MalformedUtf8IsReadAlikeByEveryHelper) {
    for (const auto& c : zorvik::test::malformedUtf8Cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t::isValidUtf8(c.bytes), c.bytes == c.repaired);
        EXPECT_EQ(t::sanitizeUtf8(c.bytes), c.repaired);
        EXPECT_TRUE(t::isValidUtf8(c.repaired));
        EXPECT_EQ(t::clusterCount(c.bytes), c.clusters);
        EXPECT_EQ(t::clusterCount(c.repaired), c.clusters);
        // Cutting hands back the original bytes, unlike the helpers that write new text and so
        // return the repaired form.
        EXPECT_EQ(t::clusterPrefix(c.bytes, c.clusters), c.bytes) << "nothing dropped";
        EXPECT_EQ(t::lowercased(c.bytes), t::lowercased(c.repaired));
        EXPECT_EQ(t::withoutControls(c.bytes, t::ControlSet::controls), c.repaired);
        // This and the trimming checks hold only for cases without whitespace at either end or in
        // runs; keep to that when adding to the table.
        EXPECT_EQ(t::collapse(c.bytes), c.repaired);
        EXPECT_EQ(t::trimWhitespace(" \t" + c.bytes + "\n "), c.bytes) << "bad bytes are content";
        EXPECT_EQ(t::trimBlanks("\xC2\xA0" + c.bytes + " "), c.bytes);
        EXPECT_TRUE(t::equalsIgnoringCase(c.bytes, c.repaired));
        EXPECT_EQ(t::capitalizedFirst(c.bytes), t::capitalizedFirst(c.repaired));
    }
}

TEST(Text, BlanksAreSpaceSeparatorsAndTabsNotLineBreaks) {
    EXPECT_EQ(t::trimBlanks("\t\xC2\xA0\xE3\x80\x80 x \xE2\x80\x89"), "x");
    EXPECT_EQ(t::trimBlanks(" \nx\r "), "\nx\r");
    EXPECT_TRUE(t::isBlank(" \t\xC2\xA0"));
    EXPECT_FALSE(t::isBlank(" \n"));
    EXPECT_EQ(t::trimTrailingWhitespace("  x \xE2\x80\xA8\n"), "  x");
}

TEST(Text, SplitKeepsOrDropsEmptyPieces) {
    using Pieces = std::vector<std::string_view>;
    // With empty pieces kept, n separators give n + 1 pieces: the three commas of "a,,b," give
    // four. Empty text therefore gives one empty piece, or none when they are dropped.
    struct Case {
        std::string_view text;
        bool keepEmpty;
        Pieces pieces;
    };
    const Case cases[] = {
        {"", false, {}},
        {"", true, {""}},
        {"a,,b,", false, {"a", "b"}},
        {"a,,b,", true, {"a", "", "b", ""}},
        {",a", true, {"", "a"}},
        {"abc", true, {"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t::split(c.text, ',', c.keepEmpty), c.pieces) << c.text << " keepEmpty " << c.keepEmpty;
    EXPECT_EQ(t::blankWords("  two  words "), (std::vector<std::string>{"two", "words"}));
}

TEST(Text, CaseFoldingComparesWholeTexts) {
    EXPECT_TRUE(t::equalsIgnoringCase("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));   // Été / éTÉ
    // Lowercasing would leave these two apart, as final sigma is already lowercase; folding maps
    // both to the ordinary small sigma.
    EXPECT_TRUE(t::equalsIgnoringCase("\xCF\x82", "\xCE\xA3"));                   // final sigma / capital sigma
    EXPECT_FALSE(t::equalsIgnoringCase("abc", "abcd"));
    EXPECT_EQ(t::asciiLower("Zsh-ÉX"), "zsh-Éx");
}
