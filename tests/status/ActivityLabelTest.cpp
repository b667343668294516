#include "status/ActivityLabel.h"
#include "status/ActivityWords.h"
#include "text/Text.h"

#include <gtest/gtest.h>
#include "MalformedUtf8Cases.h"
#include <nlohmann/json.hpp>

using nlohmann::json;
using zorvik::ActivityLabel;

namespace {

std::string labelOf(const std::string& tool, const json& input) {
    return ActivityLabel::label(ActivityLabel::Call(tool, input)).value_or("<absent>");
}

std::size_t chars(const std::string& s) { return zorvik::text::clusterCount(s); }

} // namespace

TEST(ActivityLabel, WordTablesHaveTheirFullSize) {
    namespace w = zorvik::ActivityWords;
    EXPECT_EQ(w::verbs().size(), 181u);
    EXPECT_EQ(w::doubling().size(), 41u);
    EXPECT_EQ(w::nounish().size(), 12u);
    EXPECT_EQ(w::qualifiers().size(), 17u);
    EXPECT_EQ(w::labelKeys().size(), 11u);
}

TEST(ActivityLabel, DescriptionsBecomePresentParticiples) {
    const std::pair<const char*, const char*> cases[] = {
        {"Run   the test suite", "Running the test suite"},
        {"Run tests", "Run tests"},
        {"Check status.", "Check status."},
        {"List files", "Listing files"},
        {"Add a retry and update the docs", "Adding a retry and updating the docs"},
        {"Fix the login form and update the docs", "Fixing the login form"},
        {"Run and test", "Running and testing"},
        {"re-run tests", "Re-running tests"},
        {"npm install", "npm install"},
        {"Tie the loose ends", "Tie the loose ends"},
        {"Install the dependencies for the frontend and backend packages using npm", "Installing the dependencies"},
        {"Run the integration tests for the payment service in background", "Running the integration tests"},
        {"", ""},
    };
    for (const auto& [description, expected] : cases) {
        EXPECT_EQ(ActivityLabel::present(description), expected) << description;
        EXPECT_LE(chars(ActivityLabel::present(description)), ActivityLabel::kLimit) << description;
    }
}

TEST(ActivityLabel, IngFormRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"run", "Running"},   {"write", "Writing"}, {"see", "Seeing"},     {"tie", "Tying"},
        {"debug", "Debugging"}, {"build", "Building"}, {"BUILD", "Building"}, {"testing", "Testing"},
        {"toe", "Toeing"},    {"dye", "Dyeing"},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(ActivityLabel::ing(word), expected) << word;
}

TEST(ActivityLabel, ToolTable) {
    struct Case {
        const char* tool;
        json input;
        const char* expected;
    };
    const Case cases[] = {
        {"Read", {{"file_path", "/src/app/main.c"}}, "Reading main.c"},
        {"Read", json::object(), "Reading a file"},
        {"Read", {{"file_path", "   "}, {"path", "/tmp/dir/"}}, "Reading dir"},
        {"NotebookEdit", {{"notebook_path", "/n/analysis.ipynb"}}, "Editing analysis.ipynb"},
        {"MultiEdit", json::object(), "Editing a file"},
        {"Write", {{"file_path", "notes.txt"}}, "Writing notes.txt"},
        {"Write", json::object(), "Writing a file"},
        {"Grep", {{"pattern", "func\\s+label\\("}}, "Searching for func label"},
        {"Grep", json::object(), "Searching the code"},
        {"Grep", {{"pattern", "a.b"}}, "Searching for a.b"},
        {"Glob", {{"pattern", "  **/*.swift "}}, "Looking for **/*.swift"},
        {"Glob", json::object(), "Looking for files"},
        {"WebFetch", {{"url", "https://www.example.org/docs?q=1"}}, "Reading example.org"},
        {"WebFetch", {{"url", "https://user@docs.example.org:8443/x"}}, "Reading docs.example.org"},
        {"WebFetch", {{"url", "not a url"}}, "Fetching a page"},
        {"WebFetch", json::object(), "Fetching a page"},
        {"WebSearch", {{"query", "sqlite immutable uri parameter"}}, "Searching the web for sqlite immutable uri"},
        {"WebSearch", json::object(), "Searching the web"},
        {"TodoWrite", json::object(), "Updating the plan"},
        {"ExitPlanMode", {{"plan", "..."}}, "Presenting a plan"},
        {"EnterPlanMode", json::object(), "Working out a plan"},
        {"AskUserQuestion", json::object(), "Asking you something"},
        {"EnterWorktree", {{"name", "feature-x"}}, "Opening worktree feature-x"},
        {"EnterWorktree", json::object(), "Opening a worktree"},
        {"ExitWorktree", json::object(), "Closing the worktree"},
        {"ToolSearch", json::object(), "Loading tools"},
        {"KillShell", json::object(), "Stopping a command"},
        {"Skill", {{"skill", "pdf"}}, "Running the pdf skill"},
        {"Skill", json::object(), "Running a skill"},
        {"Artifact", json::object(), "Publishing an artifact"},
        {"SendMessage", json::object(), "Messaging an agent"},
        {"mcp__tracker__list_issues", json::object(), "Listing issues"},
        {"mcp__tracker__create_pull_request", json::object(), "create pull request"},
        {"mcp__", json::object(), "mcp"},
        {"NotebookRead", json::object(), "Notebook Read"},
        {"Task", {{"description", "   "}}, "Task"},
        {"Task", {{"description", "Review the parser"}}, "Reviewing the parser"},
        {"Agent", {{"description", "Explore the repo"}}, "Explore the repo"},
        {"Bash", {{"command", "git status"}}, "git status"},
        {"Bash", {{"command", "\n   \n  make   -j4 all\nmake install"}}, "make -j4 all"},
        {"Bash", {{"command", "ls"}, {"description", "List the build folder"}}, "Listing the build folder"},
        {"Read", {{"description", "Read the config"}}, "Reading a file"},
        {"", json::object(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(labelOf(c.tool, c.input), c.expected) << c.tool << " " << c.input;
}

TEST(ActivityLabel, VerbatimCutKeeps41CharactersAndAnEllipsis) {
    const json input = {{"questions", json::array({{{"question",
                                                     "Which database should we use for the new service layer?"}}})}};
    const std::string label = labelOf("AskUserQuestion", input);
    EXPECT_EQ(label, "Which database should we use for the new \xE2\x80\xA6");
    EXPECT_EQ(chars(label), 42u);

    // The cut counts characters, never bytes, and never splits one: each
    // family emoji below is one character of many code points.
    std::string command;
    for (int i = 0; i < 50; ++i) command += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // woman ZWJ girl
    const std::string cut = labelOf("Bash", {{"command", command}});
    EXPECT_EQ(chars(cut), 42u);
    std::string expected;
    for (int i = 0; i < 41; ++i) expected += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    EXPECT_EQ(cut, expected + "\xE2\x80\xA6");
}

TEST(ActivityLabel, TwoLongWordsAreKeptWhole) {
    const std::string label =
        ActivityLabel::shorten("Supercalifragilisticexpialidocious antidisestablishmentarianism", 42);
    EXPECT_EQ(label, "Supercalifragilisticexpialidocious antidisestablishmentarianism\xE2\x80\xA6");
    EXPECT_EQ(chars(label), 64u);
}

TEST(ActivityLabel, ShortenDropsTrailingWordsAndParentheses) {
    EXPECT_EQ(ActivityLabel::shorten("Running the full benchmark suite once more (about ten minutes)", 42),
              "Running the full benchmark suite once more");
    const std::string cut = ActivityLabel::shorten(
        "Rewriting every remaining chapter of the manual thoroughly today", 42);
    EXPECT_EQ(cut, "Rewriting every remaining chapter of the\xE2\x80\xA6");
    EXPECT_LE(chars(cut), 42u);
    // Counting is by character: 40 accented letters fit although they take
    // twice as many bytes.
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";
    EXPECT_EQ(ActivityLabel::shorten(accented, 42), accented);
}

TEST(ActivityLabel, ArgumentsOver512CharactersAreDropped) {
    const std::string longPath = "/" + std::string(600, 'a') + "/main.c";
    const std::string longCommand = "echo " + std::string(600, 'x');
    EXPECT_EQ(labelOf("Read", {{"file_path", longPath}}), "Reading a file");
    EXPECT_EQ(labelOf("Bash", {{"command", longCommand}}), "Bash");

    // 512 characters are kept; the limit counts characters, not bytes.
    std::string accented;
    for (int i = 0; i < 512; ++i) accented += "\xC3\xA9";
    ActivityLabel::Call call("Read", {{"file_path", accented}});
    EXPECT_EQ(call.arguments.count("file_path"), 1u);
    ActivityLabel::Call over("Read", {{"file_path", accented + "x"}});
    EXPECT_EQ(over.arguments.count("file_path"), 0u);

    // A long description is not an argument limit: it still labels.
    const std::string description = "Run the " + std::string(600, 'z') + " check";
    const auto label = labelOf("Bash", {{"description", description}});
    EXPECT_EQ(label, "Running the\xE2\x80\xA6");
}

TEST(ActivityLabel, CallKeepsOnlyTextArguments) {
    const json input = {{"file_path", 42},          {"pattern", "x+"}, {"url", nullptr},
                        {"description", "Do it"},   {"unknown", "v"},  {"questions", json::array({"not object"})}};
    const ActivityLabel::Call call("Grep", input);
    EXPECT_EQ(call.arguments, (std::map<std::string, std::string>{{"pattern", "x+"}, {"description", "Do it"}}));
    EXPECT_EQ(call.description, "Do it");
    EXPECT_EQ(ActivityLabel::Call("Read", json::array()).arguments.size(), 0u);
}

TEST(ActivityLabel, EveryFixedPhraseFitsTheLimit) {
    for (const char* tool : {"Read", "Edit", "Write", "Grep", "Glob", "WebFetch", "WebSearch", "TodoWrite",
                             "ExitPlanMode", "EnterPlanMode", "AskUserQuestion", "EnterWorktree", "ExitWorktree",
                             "ToolSearch", "KillShell", "Skill", "Artifact", "SendMessage"}) {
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
        EXPECT_EQ(labelOf("Bash", {{"command", c.bytes + "\nsecond line"}}), c.repaired) << c.what;
        EXPECT_EQ(chars(c.bytes), c.clusters) << c.what;
    }
}
