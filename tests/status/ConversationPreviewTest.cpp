/*
 * Checks how the end of a Claude Code transcript becomes a short list of user, assistant and tool
 * entries. Most tests hand JSON lines straight to `fromTail`; the file tests go through
 * `transcriptTail`, which picks the bytes to look at, or through `read`, which takes a path and
 * gives entries. `cleanText` is checked by itself with a table. Results are compared as
 * "kind:text" strings, so the entries' identities are left to a test of their own.
 */
#include "EventLoop.h"
#include "TempHome.h"
#include "status/transcripts/ConversationPreview.h"

#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

using namespace zorvik;
using nlohmann::json;
namespace fs = std::filesystem;
namespace CP = ConversationPreview;

namespace {

// Takes any JSON as content, because user messages hold a plain string, a list of items or, in one
// test, a bare number.
std::string user(const json& content, bool sidechain = false) {
    json j = {{"type", "user"}, {"message", {{"role", "user"}, {"content", content}}}};
    if (sidechain)
        j["isSidechain"] = true;
    return j.dump() + "\n";
}

// The sidechain flag marks a sub-agent's line; it is left out of the object when false.
std::string assistant(const json& items, bool sidechain = false) {
    json j = {{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", items}}}};
    if (sidechain)
        j["isSidechain"] = true;
    return j.dump() + "\n";
}

json text(const std::string& t) { return {{"type", "text"}, {"text", t}}; }
json tool(const std::string& name) { return {{"type", "tool_use"}, {"name", name}, {"input", json::object()}}; }

// "kind:text" per entry, for compact comparisons.
std::vector<std::string> shown(const std::optional<std::vector<ConversationEntry>>& entries) {
    std::vector<std::string> out;
    if (!entries)
        return out;
    for (const auto& e : *entries) {
        const char* k = e.kind == ConversationKind::user ? "user" : e.kind == ConversationKind::assistant ? "assistant" : "tool";
        out.push_back(std::string(k) + ":" + e.text);
    }
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(ConversationPreview, UserMessagesThatAreNotTypedTextMakeNoEntry) {
    // One of the seven lines survives. The others are a command tag, a tool result, an empty text,
    // two sub-agent lines and a number. The survivor also starts with a tag, so a leading "<"
    // alone must not rule a message out.
    std::string tail = user("<command-name>/clear</command-name>") +
                       user(json::array({text("<b>typed</b> by the user")})) +
                       user(json::array({{{"type", "tool_result"}, {"tool_use_id", "x"}, {"content", "out"}}})) +
                       user("") + user(json::array({text("sub-agent prompt")}), true) +
                       assistant(json::array({text("sub-agent answer")}), true) + user(42);
    EXPECT_EQ(shown(CP::fromTail(tail, 10)), V{"user:<b>typed</b> by the user"});
}

TEST(ConversationPreview, ToolCallsFoldIntoOneEntryWithTheirCount) {
    // Read, Bash and Read in two messages in a row make one entry of 3 calls, each name given
    // once. The text "Done." ends that run, so Edit starts a new one. The item without a type
    // isn't counted, but the call with an empty name is, hence ", Edit" and 2 calls.
    std::string tail = user("fix it") + assistant(json::array({text("Looking."), tool("Read"), tool("Bash")})) +
                       assistant(json::array({tool("Read")})) + assistant(json::array({text("Done.")})) +
                       assistant(json::array({tool("Edit")})) + assistant(json::array({{{"name", "NoType"}}, tool("")})) ;
    EXPECT_EQ(shown(CP::fromTail(tail, 10)),
              (V{"user:fix it", "assistant:Looking.", "tool:Bash, Read \u00b7 3 calls", "assistant:Done.",
                 "tool:, Edit \u00b7 2 calls"}));
    // A single call shows just its name, without a count.
    EXPECT_EQ(shown(CP::fromTail(user("q") + assistant(json::array({tool("Grep")})), 10)), (V{"user:q", "tool:Grep"}));
    // An unnamed tool is called "tool".
    EXPECT_EQ(shown(CP::fromTail(user("q") + assistant(json::array({{{"type", "tool_use"}}})), 10)),
              (V{"user:q", "tool:tool"}));
}

TEST(ConversationPreview, StartsAtTheFirstUserEntryAndKeepsTheLastEntries) {
    // Starts with the rest of an earlier turn, then three lines that aren't usable messages. All
    // of it must go, leaving "one" as the first entry. The two text items of the last message are
    // joined by a space.
    std::string tail = assistant(json::array({text("end of an earlier turn"), tool("Bash")})) + "not json\n" +
                       "[1,2]\n" + "{\"message\": \"no object\"}\n" + user("one") +
                       assistant(json::array({text("two")})) + user(json::array({text("three"), text("and more")}));
    EXPECT_EQ(shown(CP::fromTail(tail, 10)), (V{"user:one", "assistant:two", "user:three and more"}));
    // The limit is applied after the start was found and counts from the end, so a shortened list
    // may begin with an assistant entry.
    EXPECT_EQ(shown(CP::fromTail(tail, 2)), (V{"assistant:two", "user:three and more"}));
    // Without any user entry everything is kept.
    EXPECT_EQ(shown(CP::fromTail(assistant(json::array({text("a")})), 5)), V{"assistant:a"});
    EXPECT_EQ(CP::fromTail("garbage\n\n", 5), std::nullopt);
    EXPECT_EQ(CP::fromTail("", 5), std::nullopt);
}

TEST(ConversationPreview, CleanTextTable) {
    struct Case {
        std::string input;
        int maxLines, limit;
        // Fence lines vanish but their code stays. At most six "#" are taken off a heading, so
        // seven leave one. Runs of spaces or tabs become one space, while a single tab stays, and
        // a run of blank lines shrinks to one.
        std::string expected;
    } cases[] = {
        {"```swift\nlet x = 1\nprint(x)\n```", 6, 360, "let x = 1\nprint(x)"},
        {"## Heading", 6, 360, "Heading"},
        {"  ### Deep  title", 6, 360, "Deep title"},
        {"####### seven", 6, 360, "# seven"},
        {"a **bold** `code` word", 6, 360, "a bold code word"},
        {"two    words\tand\t\ttabs", 6, 360, "two words\tand tabs"},
        {"\n\n  \nfirst\n\n\n\nsecond\n \n", 6, 360, "first\n\nsecond"},
        {"1\n2\n3\n4\n5\n6", 6, 360, "1\n2\n3\n4\n5\n6"},
        {"1\n2\n3\n4\n5\n6\n7", 6, 360, "1\n2\n3\n4\n5\n6\u2026"},
        {std::string(500, 'x'), 3, 200, std::string(200, 'x') + "\u2026"},
        {std::string(200, 'x'), 3, 200, std::string(200, 'x')},
        // Characters are what a reader sees: a combining accent and a family
        // emoji are one each.
        {"e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467abc", 3, 3, "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467a\u2026"},
        {"  indented line kept as is", 3, 200, " indented line kept as is"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CP::cleanText(c.input, c.maxLines, c.limit), c.expected) << c.input;
}

TEST(ConversationPreview, EntriesAreBoundedByTheirKind) {
    // User entries are held to 200 characters and 3 lines, assistant entries to 6 lines, so the
    // same text can be cut differently depending on who wrote it.
    std::string longLine(500, 'u');
    auto entries = CP::fromTail(user(longLine) + assistant(json::array({text("1\n2\n3\n4\n5\n6\n7")})) +
                                    user("a\nb\nc\nd"), 10);
    EXPECT_EQ(shown(entries), (V{"user:" + std::string(200, 'u') + "\u2026", "assistant:1\n2\n3\n4\n5\n6\u2026",
                                 "user:a\nb\nc\u2026"}));
}

class TranscriptFiles : public ::testing::Test {
protected:
    test::TempHome home;
    // Binary mode keeps the bytes as given, which the window sizes and the invalid UTF-8 below
    // depend on.
    fs::path file(const std::string& name, const std::string& content) {
        fs::path p = home.path() / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

TEST_F(TranscriptFiles, TailReadsAtMostTheWindowAndDropsThePartialFirstLine) {
    EXPECT_EQ(CP::transcriptTail(file("small.jsonl", "a\nb\n").string(), 100), "a\nb\n");
    // The window opens inside a two-byte character of the first line.
    std::string content = "\u00e9\u00e9\u00e9\u00e9\nsecond line\nthird\n";
    auto p = file("cut.jsonl", content);
    // The content is 27 bytes, so a window of 24 opens at offset 3, on the second byte of a
    // character. The cut line must be dropped before the text is checked as UTF-8, or this would
    // fail.
    const size_t window = content.size() - 3; // starts in the middle of the first "é"
    EXPECT_EQ(CP::transcriptTail(p.string(), window), "second line\nthird\n");
    // The window lies inside the only line, so nothing whole is left: an empty string, not a
    // failure.
    EXPECT_EQ(CP::transcriptTail(file("oneline", "no newline at all, long").string(), 5), "");
    // Here the file fits the window and no line is dropped, so the invalid bytes make the whole
    // read fail, the good first line included.
    EXPECT_EQ(CP::transcriptTail(file("bad.jsonl", "ok\n\xff\xfe\n").string(), 100), std::nullopt);
    EXPECT_EQ(CP::transcriptTail((home.path() / "missing").string(), 100), std::nullopt);
    EXPECT_EQ(CP::transcriptTail(home.path().string(), 100), std::nullopt); // a directory
}

TEST_F(TranscriptFiles, AFifoOrADeviceIsNeverRead) {
    // Neither has an end (a FIFO without a writer blocks for ever): that
    // these calls return at all shows that nothing was read.
    fs::path fifo = home.path() / "status.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CP::read(fifo.string(), 5), std::nullopt);
    EXPECT_EQ(CP::read("/dev/zero", 5), std::nullopt);
}

TEST_F(TranscriptFiles, OnlyTheLastWindowOfALongTranscriptIsParsed) {
    std::string content = user("the very first question");
    // Three windows of filler push the first question well out of reach. The growing size in each
    // text makes the lines differ.
    while (content.size() < 3 * CP::tailBytes)
        content += assistant(json::array({text("filler " + std::to_string(content.size()))}));
    content += user("latest question") + assistant(json::array({text("latest answer"), tool("Bash")}));
    auto entries = CP::read(file("long.jsonl", content).string(), 3);
    EXPECT_EQ(shown(entries), (V{"user:latest question", "assistant:latest answer", "tool:Bash"}));
}

TEST(ConversationPreview, EveryEntryOfEveryReadHasItsOwnIdentity) {
    std::string tail = user("a") + assistant(json::array({text("b"), tool("Read")}));
    // The same tail is parsed twice, giving three entries each time: a user, an assistant and a
    // tool entry. Six different IDs show that they are made anew for each read and not derived
    // from the content.
    auto first = CP::fromTail(tail, 5), second = CP::fromTail(tail, 5);
    ASSERT_TRUE(first && second);
    std::set<Uuid> ids;
    for (const auto& e : *first)
        ids.insert(e.id);
    for (const auto& e : *second)
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), 6u);
    // An entry whose ID was never filled in would show up as the default `Uuid`.
    EXPECT_EQ(ids.count(Uuid()), 0u);
}
