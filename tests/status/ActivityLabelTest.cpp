/*
 * Checks how a tool call turns into a short status label. Most expectations are read from one JSON
 * document, parsed on first use and shared by the table tests, and the same document is compared
 * with the word tables built into the code. The remaining tests write their inputs in place to pin
 * the edges: where a label is cut, which arguments are kept, and what malformed text looks like.
 * Lengths are measured in grapheme clusters throughout, so byte counts play no part in the limits.
 */
#include "status/ActivityLabel.h"
#include "status/ActivityWords.h"
#include "text/Text.h"

#include <gtest/gtest.h>
#include "MalformedUtf8Cases.h"
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;
using zorvik::ActivityLabel;

namespace {

// A missing label becomes a visible placeholder, so it stays distinct from an empty label and a
// failed comparison prints something readable.
std::string labelOf(const std::string& tool, const json& input) {
    return ActivityLabel::label(ActivityLabel::Call(tool, input)).value_or("<absent>");
}

std::size_t chars(const std::string& s) { return zorvik::text::clusterCount(s); }

// The file the status hooks read: its word tables are built into the label
// code, its cases are the ones the hooks' own tests run.
const json& labelWords() {
    // The static is initialised once, on the first call. If the file cannot be opened the parse
    // throws, the static stays uninitialised, and the next call tries again.
    static const json doc = [] {
        std::ifstream in(ZORVIK_LABEL_WORDS);
        return json::parse(in);
    }();
    return doc;
}

// at() throws when a group is missing, so a renamed group fails its test. The reference stays
// valid because the document is static.
const json& cases(const char* kind) { return labelWords().at("cases").at(kind); }

} // namespace

TEST(ActivityLabel, BuiltInTablesAreTheFilesTables) {
    namespace w = zorvik::ActivityWords;
    const json& doc = labelWords();
    // Order is ignored here, but the size check rejects duplicates in the file: a list of two
    // equal words gives a set of one, and 1 is not 2.
    auto sameSet = [](const json& list, const std::unordered_set<std::string_view>& built) {
        std::set<std::string> want(list.begin(), list.end());
        return want == std::set<std::string>(built.begin(), built.end()) && want.size() == list.size();
    };
    // Unlike sameSet, this compares element by element, so the order of qualifiers and label keys
    // must match too.
    auto sameList = [](const json& list, const auto& built) {
        return list.get<std::vector<std::string>>() == std::vector<std::string>(built.begin(), built.end());
    };
    EXPECT_TRUE(sameSet(doc.at("verbs"), w::verbs()));
    EXPECT_TRUE(sameSet(doc.at("doubling"), w::doubling()));
    EXPECT_TRUE(sameSet(doc.at("nounish"), w::nounish()));
    EXPECT_TRUE(sameList(doc.at("qualifiers"), w::kQualifiers));
    EXPECT_TRUE(sameList(doc.at("labelKeys"), w::kLabelKeys));
    EXPECT_EQ(doc.at("limit"), ActivityLabel::kLimit);
    EXPECT_EQ(doc.at("argumentLimit"), ActivityLabel::kArgumentLimit);
}

TEST(ActivityLabel, DescriptionsBecomePresentParticiples) {
    // Without this check an empty group would let the loop pass having tested nothing.
    ASSERT_FALSE(cases("present").empty());
    // Each case is a pair: the description, then the expected label.
    for (const json& c : cases("present")) {
        const auto description = c.at(0).get<std::string>();
        EXPECT_EQ(ActivityLabel::present(description), c.at(1).get<std::string>()) << description;
        EXPECT_LE(chars(ActivityLabel::present(description)), ActivityLabel::kLimit) << description;
    }
}

TEST(ActivityLabel, IngFormRules) {
    ASSERT_FALSE(cases("ing").empty());
    for (const json& c : cases("ing"))
        EXPECT_EQ(ActivityLabel::ing(c.at(0).get<std::string>()), c.at(1).get<std::string>()) << c.at(0);
}

// Each case holds three values: the text, the limit to cut it to, and the expected result.
TEST(ActivityLabel, ShortenKeepsToTheLimit) {
    ASSERT_FALSE(cases("shorten").empty());
    for (const json& c : cases("shorten"))
        EXPECT_EQ(ActivityLabel::shorten(c.at(0).get<std::string>(), c.at(1).get<std::size_t>()),
                  c.at(2).get<std::string>())
            << c.at(0);
}

TEST(ActivityLabel, ToolTable) {
    ASSERT_FALSE(cases("label").empty());
    for (const json& c : cases("label"))
        EXPECT_EQ(labelOf(c.at("tool"), c.at("input")), c.at("want").get<std::string>())
            << c.at("tool") << " " << c.at("input");
}

TEST(ActivityLabel, VerbatimCutKeeps41CharactersAndAnEllipsis) {
    // The nested braces build an object whose "questions" is an array holding one object with a
    // "question" text.
    const json input = {{"questions", json::array({{{"question",
                                                     "Which database should we use for the new service layer?"}}})}};
    const std::string label = labelOf("AskUserQuestion", input);
    // The kept text is exactly 41 characters, counting the space after "new". That space stays in
    // front of the ellipsis because a verbatim cut does not trim.
    EXPECT_EQ(label, "Which database should we use for the new \xE2\x80\xA6");
    EXPECT_EQ(chars(label), 42u);

    // The cut counts characters, never bytes, and never splits one: each
    // family emoji below is one character of many code points.
    std::string command;
    // One repetition is 11 bytes and three code points but a single cluster, so 50 of them are
    // well past the cut.
    for (int i = 0; i < 50; ++i) command += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // woman ZWJ girl
    const std::string cut = labelOf("Bash", {{"command", command}});
    EXPECT_EQ(chars(cut), 42u);
    std::string expected;
    for (int i = 0; i < 41; ++i) expected += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    EXPECT_EQ(cut, expected + "\xE2\x80\xA6");
}

TEST(ActivityLabel, ArgumentsOver512CharactersAreDropped) {
    // The path is 1 + 600 + 7 = 608 characters, so it is dropped and Read falls back to its phrase
    // without a file. Bash, with neither command nor description left, falls back to its own name.
    const std::string longPath = "/" + std::string(600, 'a') + "/main.c";
    const std::string longCommand = "echo " + std::string(600, 'x');
    EXPECT_EQ(labelOf("Read", {{"file_path", longPath}}), "Reading a file");
    EXPECT_EQ(labelOf("Bash", {{"command", longCommand}}), "Bash");

    // 512 characters are kept; the limit counts characters, not bytes.
    std::string accented;
    // Each repetition is one character in two bytes, so 512 characters take 1024 bytes and are
    // still kept. The "x" added below makes 513 and drops the argument.
    for (int i = 0; i < 512; ++i) accented += "\xC3\xA9";
    ActivityLabel::Call call("Read", {{"file_path", accented}});
    EXPECT_EQ(call.arguments.count("file_path"), 1u);
    ActivityLabel::Call over("Read", {{"file_path", accented + "x"}});
    EXPECT_EQ(over.arguments.count("file_path"), 0u);

    // A long description is not an argument limit: it still labels.
    const std::string description = "Run the " + std::string(600, 'z') + " check";
    const auto label = labelOf("Bash", {{"description", description}});
    // The cut goes back to a word boundary: the 600-letter word does not fit, so it and everything
    // after it go.
    EXPECT_EQ(label, "Running the\xE2\x80\xA6");
}

TEST(ActivityLabel, CallKeepsOnlyTextArguments) {
    // The number, the null and the array are dropped for their type. "unknown" is text but is
    // dropped for its key.
    const json input = {{"file_path", 42},          {"pattern", "x+"}, {"url", nullptr},
                        {"description", "Do it"},   {"unknown", "v"},  {"questions", json::array({"not object"})}};
    const ActivityLabel::Call call("Grep", input);
    EXPECT_EQ(call.arguments, (std::map<std::string, std::string>{{"pattern", "x+"}, {"description", "Do it"}}));
    EXPECT_EQ(call.description, "Do it");
    // An input that is not an object gives no arguments and does not throw.
    EXPECT_EQ(ActivityLabel::Call("Read", json::array()).arguments.size(), 0u);
}

TEST(ActivityLabel, EveryFixedPhraseFitsTheLimit) {
    for (const char* tool : {"Read", "Edit", "Write", "Grep", "Glob", "WebFetch", "WebSearch", "TodoWrite",
                             "ExitPlanMode", "EnterPlanMode", "AskUserQuestion", "EnterWorktree", "ExitWorktree",
                             "ToolSearch", "KillShell", "Skill", "Artifact", "SendMessage"}) {
        // An empty input leaves the tool nothing to name, which brings out its fixed phrase.
        const std::string label = labelOf(tool, json::object());
        EXPECT_FALSE(label.empty()) << tool;
        EXPECT_LE(chars(label), ActivityLabel::kLimit) << tool;
    }
    // Derived labels with long arguments are cut to the limit too...
    const std::string longName = std::string(300, 'n') + ".txt";
    // ...except that two words are never cut apart, however long.
    EXPECT_EQ(labelOf("Read", {{"file_path", "/x/" + longName}}), "Reading " + longName + "\xE2\x80\xA6");
    EXPECT_LE(chars(labelOf("WebSearch", {{"query", "alpha beta gamma delta epsilon zeta eta theta"}})), 42u);
}

// A command with malformed bytes shows repaired, as every other
// text path shows it, and counts its characters the same way.
TEST(ActivityLabel, MalformedTextShowsRepaired) {
    for (const auto& c : zorvik::test::malformedUtf8Cases()) {
        // The expected label has no trace of the second line, so the label uses the first line of
        // the command only.
        EXPECT_EQ(labelOf("Bash", {{"command", c.bytes + "\nsecond line"}}), c.repaired) << c.what;
        EXPECT_EQ(chars(c.bytes), c.clusters) << c.what;
    }
}
