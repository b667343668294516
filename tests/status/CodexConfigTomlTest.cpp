// The line edits Zorvik makes to Codex's config.toml: reading the plugin's
// switch, turning it on, and replacing the plugin's hook trust however the
// file was formatted.

#include "status/integrations/CodexConfigToml.h"

#include <gtest/gtest.h>

#include <regex>

using namespace zorvik;
using namespace zorvik::CodexConfigToml;

namespace {

// The key path is given as separate, unquoted parts. The middle part holds an @, which a bare TOML
// key can't contain, so the files below have to quote it, and every spelling has to resolve to
// these same three parts.
const std::vector<std::string> enabledKey{"plugins", "zorvik@zorvik", "enabled"};

// The search resumes one character after each match, not past its end, so overlapping matches
// count too: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

// The values are compared as raw TOML text, not as booleans. Spaces, a trailing comment and a
// carriage return are not part of the value, and a key that isn't set gives nullopt rather than a
// default.
TEST(CodexConfigToml, ReadsThePluginSwitchHoweverItIsWritten) {
    struct Case {
        const char* text;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"[plugins.\"zorvik@zorvik\"]\nenabled = false\n", "false"},
        {"[plugins.\"zorvik@zorvik\"]\nenabled = true", "true"},
        {"[ plugins . 'zorvik@zorvik' ]   # ours\n  enabled=false   # off for now\n", "false"},
        {"[plugins]\n\"zorvik@zorvik\".enabled = false\n", "false"},
        {"plugins.\"zorvik@zorvik\".enabled = false\n", "false"},
        {"[plugins]\n\"zorvik@zorvik\" = { enabled = false, note = \"x\" }\n", "false"},
        {"[plugins.\"zorvik@zorvik\"]\r\nenabled = false\r\n", "false"},
        // A commented-out line is not a setting.
        {"[plugins.\"zorvik@zorvik\"]\n# enabled = false\nenabled = true\n", "true"},
        {"[plugins.\"zorvik@zorvik\"]\n#enabled = false\n", std::nullopt},
        // Another plugin's switch, or another table's key, is not ours.
        {"[plugins.\"other@x\"]\nenabled = false\n", std::nullopt},
        {"[plugins.\"zorvik@zorvik\"]\n[features]\nenabled = false\n", std::nullopt},
        // Text inside a multi-line string is not read as tables or keys.
        {"note = \"\"\"\n[plugins.\"zorvik@zorvik\"]\nenabled = false\n\"\"\"\n", std::nullopt},
        {"note = '''\n[plugins.\"zorvik@zorvik\"]\n'''\nenabled = false\n", std::nullopt},
        {"list = [\n  1, # [plugins.\"zorvik@zorvik\"]\n  2,\n]\n[plugins.\"zorvik@zorvik\"]\nenabled = false\n",
         "false"},
        {"", std::nullopt},
    };
    // The file text is printed on failure because the cases have no names.
    for (const auto& c : cases)
        EXPECT_EQ(valueAt(c.text, enabledKey), c.value) << c.text;
}

// switched returns the whole new text when it changed the value and nullopt when there was nothing
// to change, so a caller can tell whether a write is needed.
TEST(CodexConfigToml, SwitchesOnOnlyWhatIsOffAndKeepsTheRest) {
    const std::string text = "model = \"o3\"\n\n[plugins.\"zorvik@zorvik\"]\nenabled   =   false # mine\n"
                             "[plugins.\"other@x\"]\nenabled = false\n";
    const auto on = switched(text, enabledKey, true);
    ASSERT_TRUE(on);
    // The uneven spacing and the comment after the value must survive, and the other plugin's
    // false must stay: the edit replaces the value and leaves the rest of its line alone.
    EXPECT_EQ(*on, "model = \"o3\"\n\n[plugins.\"zorvik@zorvik\"]\nenabled   =   true # mine\n"
                   "[plugins.\"other@x\"]\nenabled = false\n");
    EXPECT_FALSE(switched(*on, enabledKey, true));
    // Switching back must give the first text again byte for byte, which would fail if the edit
    // had tidied anything on the way.
    EXPECT_EQ(switched(*on, enabledKey, false), text);

    const auto inlineOn = switched("[plugins]\n\"zorvik@zorvik\" = { enabled = false }\n", enabledKey, true);
    EXPECT_EQ(inlineOn, "[plugins]\n\"zorvik@zorvik\" = { enabled = true }\n");
    // A commented-out switch doesn't count as a setting to turn on, and no new key is added in its
    // place.
    EXPECT_FALSE(switched("[plugins.\"zorvik@zorvik\"]\n# enabled = false\n", enabledKey, true));
}

// Each of the plugin's hooks a to e stores its trust in a different shape: a dotted key under
// [hooks], a table of its own, a table with spaces and single quotes, an inline table, and a table
// that ends the file without a line feed.
TEST(CodexConfigToml, ReplacesThePluginsTrustInEveryShapeAndNothingElse) {
    const std::string text = "# my settings\n"
                             "model = \"o3\"\n"
                             "\n"
                             "[hooks]\n"
                             "state.\"zorvik@zorvik:a\".trusted_hash = \"sha256:old\"\n"
                             "state.\"other@x:a\".trusted_hash = \"sha256:keep1\"\n"
                             "\n"
                             "[hooks.state.\"zorvik@zorvik:b\"]\n"
                             "trusted_hash = \"sha256:old\"\n"
                             "trusted_content_hash = \"sha256:old\"\n"
                             "\n"
                             "[ hooks . state . 'zorvik@zorvik:c' ]  # by hand\n"
                             "  trusted_hash=\"sha256:old\"\n"
                             "# about the next table\n"
                             "[hooks.state.\"other@x:b\"]\n"
                             "trusted_hash = \"sha256:keep2\"\n"
                             "\n"
                             "[hooks.state]\n"
                             "\"zorvik@zorvik:d\" = { trusted_hash = \"sha256:old\" }\n"
                             "[hooks.state.\"zorvik@zorvik:e\"]\n"
                             "trusted_hash = \"sha256:old\""; // no final line feed
    // Just a and b get new hashes. c, d and e match the prefix but have no entry here, so their
    // old trust has to go without a replacement.
    const std::vector<TrustEntry> entries{{"zorvik@zorvik:a", "sha256:H1", "sha256:B"},
                                          {"zorvik@zorvik:b", "sha256:H2", "sha256:B"}};
    const std::string once = withTrust(text, "zorvik@", entries);
    // The input holds six old hashes, two of them in b's table. One left over would mean that a
    // shape was missed.
    EXPECT_EQ(count(once, "sha256:old"), 0) << once;
    EXPECT_EQ(count(once, "sha256:keep1"), 1);
    EXPECT_EQ(count(once, "sha256:keep2"), 1);
    EXPECT_EQ(count(once, "# my settings"), 1);
    // This comment stands directly after the last key of c's table, which is removed. It belongs
    // to the table below it, so the removal has to stop before it.
    EXPECT_EQ(count(once, "# about the next table"), 1);
    // a was a dotted key under [hooks] and comes back as a table of its own, so the new trust has
    // one form whatever the old one was.
    EXPECT_EQ(count(once, "[hooks.state.\"zorvik@zorvik:a\"]\ntrusted_hash = \"sha256:H1\"\n"
                          "trusted_content_hash = \"sha256:B\"\n"),
              1);
    // One mention means that b's old table header is gone and the new one was written a single
    // time.
    EXPECT_EQ(count(once, "zorvik@zorvik:b"), 1);
    EXPECT_EQ(count(once, "zorvik@zorvik:c"), 0);
    // The input ended without a line feed, so the result has to supply one.
    EXPECT_EQ(once.back(), '\n');
    // A second run changes nothing: one table per hook, no growing blank lines.
    EXPECT_EQ(withTrust(once, "zorvik@", entries), once);
    // The other tables keep their keys.
    EXPECT_EQ(valueAt(once, {"hooks", "state", "other@x:b", "trusted_hash"}), "\"sha256:keep2\"");
    // A string value comes back with its quotes, unlike the bare true and false of the switch.
    EXPECT_EQ(valueAt(once, {"hooks", "state", "zorvik@zorvik:a", "trusted_hash"}), "\"sha256:H1\"");
}

TEST(CodexConfigToml, WritesTrustIntoAnEmptyFileAndAHashWithoutItsContentPart) {
    // The blank line before a new table is written even when nothing precedes it. An empty content
    // hash leaves its line out instead of writing an empty string.
    EXPECT_EQ(withTrust("", "zorvik@", {{"zorvik@zorvik:a", "sha256:H", ""}}),
              "\n[hooks.state.\"zorvik@zorvik:a\"]\ntrusted_hash = \"sha256:H\"\n");
}

TEST(CodexConfigToml, RefusesTextThatCouldLeaveItsQuotes) {
    // A quote or backslash would end or alter a quoted TOML string, and control characters, DEL
    // (0x7f) included, aren't allowed in one as they are. Empty text is refused as well.
    for (const char* bad : {"", "a\"b", "a\\b", "a\nb", "a\rb", "a\tb", "a\x7f"})
        EXPECT_FALSE(safeToQuote(bad)) << bad;
    // The colons, slashes, dots and @ of an ordinary hook key must pass, or no hook could be
    // trusted.
    EXPECT_TRUE(safeToQuote("zorvik@zorvik:hooks/hooks.json:pre_tool_use:0:0"));
    EXPECT_TRUE(safeToQuote("sha256:c218324dc2cd81fd"));
}
