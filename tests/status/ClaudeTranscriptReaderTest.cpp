/*
 * Feeds small hand-made transcripts to the reader and checks the model, context percentage,
 * failure, pending tool and folder it draws from them. The builders below return one JSON line
 * each, and a test joins them in conversation order, writes them to a file in a temporary home and
 * reads it back. The reader remembers per path how far it has scanned for the model's identity.
 * Unrelated texts in one test therefore mostly get names of their own, while the scanning tests
 * rewrite a single path on purpose.
 */
#include "status/transcripts/ClaudeContextWindow.h"
#include "status/transcripts/ClaudeTranscriptReader.h"

#include "TempHome.h"
#include "TranscriptFiles.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace zorvik;
using test::jsonLine;

namespace {

// The percentage counts the sum of all four numbers, output included, so a test can pass just the
// first one when only the total matters.
json usage(std::int64_t input, std::int64_t output = 0, std::int64_t cacheRead = 0, std::int64_t cacheCreate = 0) {
    return {{"input_tokens", input},
            {"output_tokens", output},
            {"cache_read_input_tokens", cacheRead},
            {"cache_creation_input_tokens", cacheCreate}};
}

// `extra` is merged at the top level only, and a key it shares with the line is replaced whole. An
// extra "message" must therefore bring its own role, model and usage.
std::string assistantUsage(const json& u, const std::string& model, const std::string& ts,
                           const json& extra = json::object()) {
    json line = {{"type", "assistant"},
                 {"timestamp", ts},
                 {"message", {{"role", "assistant"}, {"model", model}, {"usage", u},
                              {"content", json::array({{{"type", "text"}, {"text", "Done."}}})}}}};
    line.update(extra);
    return jsonLine(line);
}

// An empty name leaves the member out altogether, and the reader then reports an empty name rather
// than none.
std::string identityLine(const std::string& id, const std::string& name) {
    json identity = {{"modelId", id}};
    if (!name.empty()) identity["marketingName"] = name;
    return jsonLine({{"type", "attachment"}, {"attachment", {{"type", "model"}, {"identity", identity}}}});
}

// The text goes in as a plain string, while the tool and assistant lines use a list of blocks, so
// both forms of "content" are covered.
std::string userText(const std::string& text, const std::string& ts = "2025-06-01T10:00:00Z") {
    return jsonLine({{"type", "user"}, {"timestamp", ts}, {"message", {{"role", "user"}, {"content", text}}}});
}

// Counts as pending until a toolResult() with the same id follows.
std::string toolUse(const std::string& id, const std::string& name, const json& input) {
    return jsonLine({{"type", "assistant"},
                     {"message",
                      {{"role", "assistant"},
                       {"content", json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})}}}});
}

// A result is written as a user line, which is why it also clears an earlier API failure.
std::string toolResult(const std::string& id) {
    return jsonLine({{"type", "user"},
                     {"message",
                      {{"role", "user"},
                       {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", "ok"}}})}}}});
}

// The default time ends in half a second so a test can tell whether milliseconds survive.
std::string apiError(const std::string& text, const std::string& ts = "2025-06-01T10:05:00.500Z") {
    return jsonLine({{"type", "assistant"},
                     {"isApiErrorMessage", true},
                     {"timestamp", ts},
                     {"message", {{"role", "assistant"}, {"model", "<synthetic>"},
                                  {"content", json::array({{{"type", "text"}, {"text", text}}})}}}});
}

// Every test gets a new home, so neither files nor remembered scan positions carry over from
// another test's path.
class ClaudeReader : public ::testing::Test {
protected:
    test::TempHome home;
    std::filesystem::path path(const std::string& name = "session.jsonl") const {
        return home.path() / ".claude" / "projects" / "p" / name;
    }
    // Replaces the file and reads it at once. Pass a different name for each unrelated text in a
    // test, or the reader may treat the second as a later state of the first.
    std::optional<TranscriptInfo> readText(const std::string& text, const std::string& name = "session.jsonl") {
        test::writeFile(path(name), text);
        return ClaudeTranscriptReader::read(path(name).string());
    }
};

} // namespace

// Covers the three steps in turn: a size written in a name, a size known from the model id, and
// the final choice, which also weighs the tokens already used.
TEST(ClaudeContextWindow, StatedKnownAndTiers) {
    namespace w = ClaudeContextWindow;
    // The number is scaled by its suffix, so 1m gives 1,000,000 and 200k gives 200,000, in square
    // brackets or in running text. When one pattern matches twice, its first match counts: "[0.5m]
    // then [2m]" gives 500,000.
    EXPECT_EQ(w::stated("claude-sonnet-4-6[1m]"), 1'000'000);
    EXPECT_EQ(w::stated("Opus 4.6 (1M context)"), 1'000'000);
    EXPECT_EQ(w::stated("uses 200k context"), 200'000);
    EXPECT_EQ(w::stated("Sonnet 4.5 [50k]"), std::nullopt); // too small
    EXPECT_EQ(w::stated("x [1.5M]"), 1'500'000);
    EXPECT_EQ(w::stated("[0.5m] then [2m]"), 500'000);
    EXPECT_EQ(w::stated("[200m]"), std::nullopt);            // too large; a later match is not tried
    EXPECT_EQ(w::stated("[200m] (300k ctx)"), 300'000);      // the next pattern still is
    // A long run of opening brackets never completes a match, and the search must come back with
    // nothing instead of running out of stack or time.
    EXPECT_EQ(w::stated(std::string(200000, '(')), std::nullopt);

    // A date after the id doesn't matter, and neither does upper or lower case. An unknown family
    // gives no value rather than a default, which is left to contextWindow().
    EXPECT_EQ(w::known("claude-opus-4-6-20260101"), 1'000'000);
    EXPECT_EQ(w::known("Claude-Opus-4-1"), 200'000);
    EXPECT_EQ(w::known("claude-sonnet-4-5"), 200'000);
    EXPECT_EQ(w::known("gpt-5"), std::nullopt);

    // Usage above the assumed window proves that window too small, so the next tier is taken:
    // 250,000 exceeds 200,000 and gives 500,000, and 1,200,000 exceeds 1,000,000 and gives
    // 2,000,000. At 900,000 the known million still fits and stays.
    EXPECT_EQ(w::contextWindow("claude-sonnet-4-5", "", 250'000), 500'000);
    EXPECT_EQ(w::contextWindow("claude-opus-4-6", "", 1'200'000), 2'000'000);
    EXPECT_EQ(w::contextWindow("claude-opus-4-6", "", 900'000), 1'000'000);
    // The stated 50k is rejected as too small, so the known size of the id is used.
    EXPECT_EQ(w::contextWindow("claude-sonnet-4-5", "Sonnet 4.5 [50k]", 10), 200'000);
    EXPECT_EQ(w::contextWindow("", "", 10), 200'000);
    // An unknown model starts from the 200,000 default. Since 600,000 is also more than the
    // 500,000 tier, the result is 1,000,000.
    EXPECT_EQ(w::contextWindow("mystery", "", 600'000), 1'000'000);
}

// Separates "no transcript" from "nothing known yet": an empty or missing file gives no value, a
// half-written line gives a value with its fields at their defaults.
TEST_F(ClaudeReader, EmptyOrUnreadableGivesNothing) {
    EXPECT_EQ(readText(""), std::nullopt);
    EXPECT_EQ(ClaudeTranscriptReader::read((home.path() / "missing.jsonl").string()), std::nullopt);
    // One incomplete line is a transcript that says nothing yet.
    EXPECT_EQ(readText("{\"type\":\"user\",\"mess", "partial.jsonl"), TranscriptInfo{});
}

// Usage is searched for from the end of the file in growing windows, so its distance from the end
// decides whether it is found.
TEST_F(ClaudeReader, UsageIsFoundInLargerWindowsButNotBeyondTheLast) {
    const std::string head = identityLine("claude-sonnet-4-5", "Sonnet 4.5") + userText("hi");
    // 50,000 tokens in a window of 200,000 make the 25 percent expected below.
    const std::string use = assistantUsage(usage(50'000), "claude-sonnet-4-5", "2025-06-01T10:00:01Z");
    // fromEnd is the amount of filler after the usage line. At 200 KiB and 2 MiB the line is still
    // found, at 9 MiB it lies beyond the largest window and the percentage is absent.
    struct Case {
        std::size_t fromEnd;
        std::optional<double> pct;
    };
    for (const Case c : {Case{200 * 1024, 25.0}, Case{2 * 1024 * 1024, 25.0}, Case{9 * 1024 * 1024, std::nullopt}}) {
        const auto info = readText(head + use + test::fillerLines(c.fromEnd), "far" + std::to_string(c.fromEnd) + ".jsonl");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->ctxPct, c.pct) << c.fromEnd;
        // The identity comes from the whole file, however far back.
        EXPECT_EQ(info->modelID, "claude-sonnet-4-5");
        EXPECT_EQ(info->modelName, "Sonnet 4.5");
    }
}

// Checks that the window rules reach the result through the reader, with the model taken from the
// identity or from the usage line.
TEST_F(ClaudeReader, ContextPercentageUsesTheWindowRules) {
    auto info = readText(identityLine("claude-sonnet-4-5", "Sonnet 4.5") +
                             assistantUsage(usage(100'000, 50'000, 60'000, 40'000), "claude-sonnet-4-5",
                                            "2025-06-01T10:00:00Z"),
                         "a.jsonl");
    ASSERT_TRUE(info);
    // 100,000 + 50,000 + 60,000 + 40,000 = 250,000 tokens, more than the 200,000 known for this
    // model, so the window becomes 500,000 and half of it is used.
    EXPECT_EQ(info->ctxPct, 50.0);

    info = readText(identityLine("claude-opus-4-6", "Opus 4.6") +
                        assistantUsage(usage(1'200'000), "claude-opus-4-6", "2025-06-01T10:00:00Z"),
                    "b.jsonl");
    // 1,200,000 tokens don't fit in one million, so they are measured against two million.
    EXPECT_EQ(info->ctxPct, 60.0);

    // A display name stating too small a window is passed over.
    info = readText(identityLine("claude-sonnet-4-5", "Sonnet 4.5 [50k]") +
                        assistantUsage(usage(100'000), "claude-sonnet-4-5", "2025-06-01T10:00:00Z"),
                    "c.jsonl");
    EXPECT_EQ(info->ctxPct, 50.0);

    // Without an identity the usage line's model stands in, with no name.
    info = readText(assistantUsage(usage(100'000), "claude-sonnet-4-6", "2025-06-01T10:00:00Z"), "d.jsonl");
    EXPECT_EQ(info->modelName, std::nullopt);
    EXPECT_EQ(info->modelID, "claude-sonnet-4-6");
    // This id has a known window of 1,000,000, so 100,000 tokens are 10 percent, where the 200,000
    // default would have given 50.
    EXPECT_EQ(info->ctxPct, 10.0);
}

// The model "m" is unknown and gets the default window of 200,000, so 40,000 tokens show as 20
// percent and 30,000 as 15. The losing lines would have shown 10 and 45.
TEST_F(ClaudeReader, ChoosesTheUsageLineByTimeThenTotal) {
    // Same time: the larger total wins, whichever comes last.
    auto info = readText(assistantUsage(usage(40'000), "m", "2025-06-01T10:00:00Z") +
                             assistantUsage(usage(20'000), "m", "2025-06-01T10:00:00Z"),
                         "same.jsonl");
    EXPECT_EQ(info->ctxPct, 20.0);
    // A later line with an earlier time does not replace a later time.
    info = readText(assistantUsage(usage(30'000), "m", "2025-06-01T10:00:09Z") +
                        assistantUsage(usage(90'000), "m", "2025-06-01T10:00:01Z"),
                    "order.jsonl");
    EXPECT_EQ(info->ctxPct, 15.0);
}

// Each extra line comes an hour after the base line and would win by time if it counted. The
// result must stay at the base's 20,000 of 200,000, which is 10 percent.
TEST_F(ClaudeReader, LinesThatNeverSupplyTheTokenTotal) {
    const std::string base = assistantUsage(usage(20'000), "claude-sonnet-4-5", "2025-06-01T10:00:00Z");
    const std::string later = "2025-06-01T11:00:00Z";
    // The uneven spaces and the line break check that the text is recognised whatever its
    // whitespace. The whole message is repeated because assistantUsage() replaces it rather than
    // merging into it.
    const json noResponse = {{"message",
                              {{"role", "assistant"}, {"model", "claude-sonnet-4-5"}, {"usage", usage(90'000)},
                               {"content", json::array({{{"type", "text"}, {"text", "No   response\nrequested."}}})}}}};
    const std::string excluded[] = {
        assistantUsage(usage(90'000), "<synthetic>", later),
        assistantUsage(usage(90'000), "claude-sonnet-4-5", later, {{"isApiErrorMessage", true}}),
        assistantUsage(usage(90'000), "claude-sonnet-4-5", later, {{"isSidechain", true}}),
        assistantUsage(usage(0), "claude-sonnet-4-5", later),
        assistantUsage(usage(90'000), "claude-sonnet-4-5", later, noResponse),
        "{ this line is not JSON }\n",
    };
    int n = 0;
    // Each line gets its own file, so no case can profit from what an earlier read remembered.
    for (const auto& line : excluded) {
        const auto info = readText(base + line, "x" + std::to_string(n++) + ".jsonl");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->ctxPct, 10.0) << line;
    }
}

// A failure is shown only while it is the latest thing that happened in the main conversation.
TEST_F(ClaudeReader, ApiFailuresAndTheirClearing) {
    // The detail is the text after the "API Error:" prefix, ended here at the first full stop:
    // "529 Overloaded. Retry later" becomes "529 Overloaded".
    auto info = readText(userText("go") + apiError("API Error: 529 Overloaded. Retry later"), "e1.jsonl");
    EXPECT_EQ(info->issue, ClaudeIssue::apiError);
    EXPECT_EQ(info->issueDetail, "529 Overloaded");
    // This is 2025-06-01T10:05:00.500Z in milliseconds since 1970. A reader that dropped the
    // fraction would end in 000.
    EXPECT_EQ(info->issueAt, WallTime(std::chrono::milliseconds(1748772300500)));

    // A request to log in is an issue of its own and carries no detail. The escaped bytes are a
    // middle dot in UTF-8.
    info = readText(userText("go") + apiError("Invalid API key \xC2\xB7 Please run /login"), "e2.jsonl");
    EXPECT_EQ(info->issue, ClaudeIssue::loginRequired);
    EXPECT_EQ(info->issueDetail, std::nullopt);

    // A later user or assistant line clears either; a sidechain line does not.
    info = readText(apiError("Please run /login") + userText("retry"), "e3.jsonl");
    EXPECT_EQ(info->issue, std::nullopt);
    EXPECT_EQ(info->issueAt, std::nullopt);
    // Here the clearing line is a tool result instead of typed text, and it counts all the same
    // because its type is user.
    info = readText(apiError("API Error: 500 boom") + toolResult("t1"), "e4.jsonl");
    EXPECT_EQ(info->issue, std::nullopt);
    info = readText(apiError("API Error: 500 boom") +
                        jsonLine({{"isSidechain", true}, {"message", {{"role", "user"}, {"content", "x"}}}}),
                    "e5.jsonl");
    EXPECT_EQ(info->issue, ClaudeIssue::apiError);
    EXPECT_EQ(info->issueDetail, "500 boom");

    // An unreadable time leaves issueAt absent; a long detail is cut.
    info = readText(apiError("api error:   " + std::string(60, 'z') + "\nmore", "yesterday"), "e6.jsonl");
    EXPECT_EQ(info->issueAt, std::nullopt);
    // The prefix matches in lower case too, and the spaces after it are dropped. Of the 60 letters
    // 47 are kept and an ellipsis is added, making 48 characters. The ellipsis takes three bytes
    // in UTF-8, so the limit counts characters, not bytes.
    EXPECT_EQ(info->issueDetail, std::string(47, 'z') + "\xE2\x80\xA6");
}

// A call is pending while no result carries its id. The name, the activity text and the plan flag
// all describe that call.
TEST_F(ClaudeReader, PendingToolCallsAndPlanProposals) {
    auto info = readText(toolUse("t1", "Read", {{"file_path", "/src/main.c"}}) + toolResult("t1") +
                             toolUse("t2", "Bash", {{"command", "make"}, {"description", "Build the app"}}) +
                             toolUse("t3", "Edit", {{"file_path", "/src/a.cpp"}}) + toolResult("t3"),
                         "p1.jsonl");
    // t1 and t3 have results, so t2 is reported although a later call came after it. Its activity
    // is made from the description, "Build the app" turned into "Building the app", and not from
    // the command.
    EXPECT_EQ(info->pendingTool, "Bash");
    EXPECT_EQ(info->pendingActivity, "Building the app");
    EXPECT_FALSE(info->pendingPlanProposal);

    info = readText(toolUse("t1", "ExitPlanMode", {{"plan", "1. do it"}}), "p2.jsonl");
    EXPECT_EQ(info->pendingTool, "ExitPlanMode");
    EXPECT_EQ(info->pendingActivity, "Presenting a plan");
    EXPECT_TRUE(info->pendingPlanProposal);

    // Writing a Markdown file in the plans folder counts as proposing a plan, just like
    // ExitPlanMode. The activity shows only the file's name, not its path.
    info = readText(toolUse("t1", "Write", {{"file_path", "/home/u/.claude/plans/next.md"}}), "p3.jsonl");
    EXPECT_EQ(info->pendingActivity, "Writing next.md");
    EXPECT_TRUE(info->pendingPlanProposal);

    // With two calls open the later one is reported.
    info = readText(toolUse("t1", "Read", json::object()) + toolUse("t2", "Grep", {{"pattern", "TODO"}}), "p4.jsonl");
    EXPECT_EQ(info->pendingTool, "Grep");
    EXPECT_EQ(info->pendingActivity, "Searching for TODO");

    // Once every call has its result, all three fields return to empty, so no stale activity is
    // left on show.
    info = readText(toolUse("t1", "Read", json::object()) + toolResult("t1"), "p5.jsonl");
    EXPECT_EQ(info->pendingTool, std::nullopt);
    EXPECT_EQ(info->pendingActivity, std::nullopt);
    EXPECT_FALSE(info->pendingPlanProposal);
}

// Each field is tracked separately. The second line's empty folder and numeric branch are passed
// over while its effort counts, even on a sidechain line. The line that isn't JSON is skipped
// without ending the scan, so the last folder is still found.
TEST_F(ClaudeReader, FolderBranchAndEffortTakeTheLastNonEmptyValue) {
    const auto info = readText(jsonLine({{"cwd", "/work/a"}, {"gitBranch", "main"}, {"effort", "high"}}) +
                                   jsonLine({{"cwd", ""}, {"gitBranch", 7}, {"isSidechain", true}, {"effort", "low"}}) +
                                   "not json at all\n" + jsonLine({{"cwd", "/work/b"}}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->cwd, "/work/b");
    EXPECT_EQ(info->branch, "main");
    EXPECT_EQ(info->effort, "low");
}

// Reads one growing path several times. The start of the file serves as its fingerprint: while it
// stays the same, the scan goes on from where it stopped.
TEST_F(ClaudeReader, IdentityScanReadsOnlyNewBytesUntilTheHeadChanges) {
    const auto p = path("grow.jsonl");
    const std::string head = userText(std::string(600, 'h')); // over 512 bytes, so the head is fixed
    const std::string opus = identityLine("claude-opus-4-1", "Opus 4.1");
    const std::string haiku = identityLine("claude-haiku-4-5", "Haiku 4.5");
    test::writeFile(p, head + opus);
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-opus-4-1");

    // Rewrite the identity already scanned in place (same head) and append:
    // only the appended bytes are read, so the old identity stays.
    std::string changed = opus;
    // Eight characters replace eight, so every later byte keeps its position and the file still
    // looks like a plain continuation.
    changed.replace(changed.find("opus-4-1"), 8, "opus-4-7");
    test::writeFile(p, head + changed + userText("more"));
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-opus-4-1");

    // An appended identity is found.
    test::appendFile(p, haiku);
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-haiku-4-5");

    // A different head means the file was replaced: scanned again from the start.
    test::writeFile(p, userText(std::string(600, 'H')) + changed + userText("x"));
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-opus-4-7");

    // So does a file that became shorter than what was scanned.
    test::writeFile(p, opus);
    // `opus` alone is shorter than what was scanned, so the remembered position lies past the end
    // and can't be used.
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-opus-4-1");
}

// The counterpart to the test above: with less than 512 bytes on the first read the fingerprint
// isn't fixed yet, so the same rewrite is noticed here.
TEST_F(ClaudeReader, SmallFileThatGrowsIsRescannedBecauseItsHeadChanged) {
    const auto p = path("small.jsonl");
    const std::string opus = identityLine("claude-opus-4-1", "Opus 4.1");
    test::writeFile(p, opus);
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-opus-4-1");
    // Same length identity rewritten in place, then growth: the head (the
    // whole file under 512 bytes) differs, so the whole file is read again.
    std::string changed = opus;
    // The length stays the same, so only the changed bytes can give the rewrite away.
    changed.replace(changed.find("opus-4-1"), 8, "opus-4-7");
    test::writeFile(p, changed + userText("next"));
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-opus-4-7");
}

// The last line may still be in the middle of being written. If it already parses as complete
// JSON, it must count without waiting for its line feed.
TEST_F(ClaudeReader, IdentityOnAnUnterminatedLastLineIsSeen) {
    std::string opus = identityLine("claude-opus-4-1", "");
    opus.pop_back(); // no line feed yet
    const auto info = readText(userText(std::string(600, 'h')) + opus, "open.jsonl");
    EXPECT_EQ(info->modelID, "claude-opus-4-1");
    // The identity was found but had no marketing name, so the name is empty. A transcript without
    // any identity gives no name at all.
    EXPECT_EQ(info->modelName, "");
}

// Checks both ends of a file too large to scan in one read.
TEST_F(ClaudeReader, AHugeTranscriptIsScannedAFewMebibytesAtATime) {
    // 40 MiB of conversation between two identities: the one in the tail is
    // the newest and shows at once, however far the scan from the start got.
    const auto p = path("huge.jsonl");
    const std::string filler = userText(std::string(4000, 'f'));
    std::string body = identityLine("claude-opus-4-1", "Opus 4.1");
    // Roughly ten thousand filler lines of about 4 KB each bring the body to at least 41,943,040
    // bytes.
    while (body.size() < (40u << 20))
        body += filler;
    test::writeFile(p, body + identityLine("claude-haiku-4-5", "Haiku 4.5") + userText("last"));
    EXPECT_EQ(ClaudeTranscriptReader::read(p.string())->modelID, "claude-haiku-4-5");

    // Without one in the tail, the first read sees the identity near the start.
    const auto q = path("huge-head.jsonl");
    test::writeFile(q, body);
    // The tail holds only filler, so the answer has to come from the scan that begins at the start
    // of the file.
    EXPECT_EQ(ClaudeTranscriptReader::read(q.string())->modelID, "claude-opus-4-1");
}
