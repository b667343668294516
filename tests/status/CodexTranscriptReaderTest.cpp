/*
 * Writes small Codex session logs, one JSON object per line, and checks what
 * `CodexTranscriptReader::read` makes of them: context use, model, effort, working folder and the
 * failure of the last turn. The helpers build single lines and the tests join them, so the order
 * of the joined strings is the order of events. Most rules checked here are about which line wins
 * when several speak of the same value. The fixture gives each text a file of its own in a
 * temporary home.
 */
#include "status/transcripts/CodexTranscriptReader.h"

#include "TempHome.h"
#include "TranscriptFiles.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace zorvik;
using test::jsonLine;

namespace {

// A null argument leaves its key out altogether, which is how a count without a window is written.
// Taking `json` instead of numbers lets the tests pass fractions and strings too.
std::string tokenCount(const json& total, const json& window) {
    json info = json::object();
    if (!total.is_null()) info["last_token_usage"] = {{"total_tokens", total}};
    if (!window.is_null()) info["model_context_window"] = window;
    return jsonLine({{"type", "event_msg"}, {"payload", {{"type", "token_count"}, {"info", info}}}});
}

std::string turnContext(const json& payload) { return jsonLine({{"type", "turn_context"}, {"payload", payload}}); }

std::string sessionMeta(const std::string& cwd) {
    return jsonLine({{"type", "session_meta"}, {"payload", {{"id", "abc"}, {"cwd", cwd}}}});
}

class CodexReader : public ::testing::Test {
protected:
    test::TempHome home;
    // Numbers the files, so that two reads in one test never share a path.
    int n = 0;
    // Goes through a real file because `read` takes a path; the text is passed on unchanged,
    // malformed lines included.
    std::optional<TranscriptInfo> readText(const std::string& text) {
        const auto p = home.path() / ".codex" / "sessions" / ("rollout-" + std::to_string(n++) + ".jsonl");
        test::writeFile(p, text);
        return CodexTranscriptReader::read(p.string());
    }
};

} // namespace

TEST_F(CodexReader, EmptyOrMissingGivesNothing) {
    // An empty file counts as no transcript, just like a missing one.
    EXPECT_EQ(readText(""), std::nullopt);
    EXPECT_EQ(CodexTranscriptReader::read((home.path() / "nope.jsonl").string()), std::nullopt);
    // Content that can't be used still makes a transcript: the result is a default
    // `TranscriptInfo`, not `nullopt`.
    EXPECT_EQ(readText("garbage\n{\"type\":1}\n"), TranscriptInfo{});
}

TEST_F(CodexReader, TokenCountAndWindowGiveContextUse) {
    // 51,200 of 256,000 tokens is 20%. The second line has no window and a count of 0, and must
    // disturb neither value.
    const auto info = readText(tokenCount(51'200, 256'000) + tokenCount(0, nullptr));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ctxPct, 20.0); // a later count of 0 leaves the earlier one

    // The window can come from task_started; a later token_count without
    // one leaves it.
    const auto started = readText(
        jsonLine({{"type", "event_msg"}, {"payload", {{"type", "task_started"}, {"model_context_window", 200'000}}}}) +
        tokenCount(50'000, nullptr));
    // 50,000 tokens of the 200,000 announced by `task_started` make 25%.
    EXPECT_EQ(started->ctxPct, 25.0);

    // No window anywhere: no percentage, while the model still comes through.
    const auto noWindow = readText(
        turnContext({{"collaboration_mode", {{"settings", {{"model", "gpt-5-codex"}, {"reasoning_effort", "high"}}}}}}) +
        tokenCount(10'000, nullptr));
    EXPECT_EQ(noWindow->ctxPct, std::nullopt);
    EXPECT_EQ(noWindow->modelID, "gpt-5-codex");
    EXPECT_EQ(noWindow->modelName, "gpt-5-codex");
    EXPECT_EQ(noWindow->effort, "high");

    // Windows below 1 and counts that are not integers are ignored.
    const auto odd = readText(tokenCount(1000, 100'000) + tokenCount(2.5, 0) + tokenCount("9", -4));
    // 1,000 of 100,000 is 1%, from the first line alone; neither of the two later lines may
    // replace the count or the window.
    EXPECT_EQ(odd->ctxPct, 1.0);
}

TEST_F(CodexReader, ModelAndEffortFromTurnContext) {
    struct Case {
        // Goes into the line as `collaboration_mode`. Model and effort are looked up separately:
        // in the third case the model comes from the mode itself while the effort still comes from
        // `settings`.
        json mode;
        // Empty both for a null and for an empty string, so callers never get "" as a model.
        std::optional<std::string> model;
        std::optional<std::string> effort;
    };
    const Case cases[] = {
        {{{"settings", {{"model", "gpt-5"}, {"reasoning_effort", "medium"}}}, {"model", "other"}}, "gpt-5", "medium"},
        // A settings key holding null decides: no model, even with the mode's own.
        {{{"settings", {{"model", nullptr}}}, {"model", "gpt-5-mini"}}, std::nullopt, std::nullopt},
        // No settings key at all: the mode's own model stands in.
        {{{"settings", {{"reasoning_effort", "low"}}}, {"model", "gpt-5-mini"}}, "gpt-5-mini", "low"},
        {{{"settings", "not an object"}, {"model", "gpt-5-mini"}}, "gpt-5-mini", std::nullopt},
        {{{"settings", {{"model", ""}, {"reasoning_effort", ""}}}}, std::nullopt, std::nullopt},
    };
    // The line names a folder but no branch, tool or plan, so those fields must stay unset
    // whatever the mode holds.
    for (const auto& c : cases) {
        const auto info = readText(turnContext({{"cwd", "/w"}, {"collaboration_mode", c.mode}}));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->modelID, c.model) << c.mode;
        EXPECT_EQ(info->effort, c.effort) << c.mode;
        EXPECT_EQ(info->branch, std::nullopt);
        EXPECT_EQ(info->pendingTool, std::nullopt);
        EXPECT_FALSE(info->pendingPlanProposal);
    }
}

TEST_F(CodexReader, WorkingFolderRules) {
    // session_meta gives the folder only while none is known.
    EXPECT_EQ(readText(sessionMeta("/a") + turnContext({{"cwd", "/b"}}) + sessionMeta("/c"))->cwd, "/b");
    EXPECT_EQ(readText(sessionMeta("/a") + sessionMeta("/c"))->cwd, "/a");
    // A turn_context without collaboration_mode still gives its folder.
    EXPECT_EQ(readText(sessionMeta("/a") + turnContext({{"cwd", "/d"}}))->cwd, "/d");
    // An empty folder is treated as none, and a `collaboration_mode` that is a number must not
    // make the read fail.
    EXPECT_EQ(readText(turnContext({{"cwd", ""}, {"collaboration_mode", 3}}))->cwd, std::nullopt);
}

TEST_F(CodexReader, LargerWindowIsUsedOnlyWhenTheSmallerHasNoCount) {
    // Model and effort near the end, the only count 300 KiB back: the second
    // pass decides everything, including the model from its own lines.
    const std::string early =
        turnContext({{"collaboration_mode", {{"settings", {{"model", "old-model"}, {"reasoning_effort", "low"}}}}}}) +
        tokenCount(64'000, 128'000);
    const std::string late =
        turnContext({{"collaboration_mode", {{"settings", {{"model", "new-model"}, {"reasoning_effort", "high"}}}}}});
    // 64,000 of 128,000 is 50%, which only the early lines can supply. The larger window also
    // takes in "old-model", yet the later line wins because lines are applied in file order.
    auto info = readText(early + test::fillerLines(300 * 1024) + late);
    EXPECT_EQ(info->ctxPct, 50.0);
    EXPECT_EQ(info->modelID, "new-model");
    EXPECT_EQ(info->effort, "high");

    // A count further back than 8 MiB is never seen.
    info = readText(early + test::fillerLines(9 * 1024 * 1024) + late);
    EXPECT_EQ(info->ctxPct, std::nullopt);
    EXPECT_EQ(info->modelID, "new-model");
}

namespace {

// The timestamp has a default for tests that don't look at `issueAt`.
std::string event(const json& payload, const std::string& at = "2026-12-13T05:48:10.838Z") {
    return jsonLine({{"timestamp", at}, {"type", "event_msg"}, {"payload", payload}});
}

// The `error` key is always written. A null there stands for a turn that ended without a failure.
std::string failedTurn(const json& error, const std::string& at = "2026-12-13T05:48:10.838Z") {
    return event({{"type", "task_complete"}, {"last_agent_message", nullptr}, {"error", error}}, at);
}

} // namespace

TEST_F(CodexReader, AFailedTurnShowsAsTheProblemClaudeCodeWouldHave) {
    // The completion events of failed turns as Codex records them.
    struct Case {
        const char* name;
        // `codex_error_info` comes as a plain word, as an object with the HTTP status one level
        // down under varying names, or not at all.
        json error;
        // A 401 and the word "unauthorized" both mean signing in again; the other failures in the
        // table are API errors.
        std::optional<ClaudeIssue> issue;
        // A status is shown with its phrase, or as the bare number when it has none (599). Without
        // `codex_error_info` the message is cut at its first full stop, even inside a word:
        // "response.completed" leaves "response". A login problem carries no detail.
        std::optional<std::string> detail;
    } cases[] = {
        {"500", {{"message", "We\u2019re currently experiencing high demand, which may cause temporary errors."},
                 {"codex_error_info", "internal_server_error"}},
         ClaudeIssue::apiError, "500 Internal Server Error"},
        {"429 after retries", {{"message", "exceeded retry limit, last status: 429 Too Many Requests"},
                               {"codex_error_info", {{"response_too_many_failed_attempts", {{"http_status_code", 429}}}}}},
         ClaudeIssue::apiError, "429 Too Many Requests"},
        {"401", {{"message", "unexpected status 401 Unauthorized: Incorrect API key provided"},
                 {"codex_error_info", {{"http_connection_failed", {{"http_status_code", 401}}}}}},
         ClaudeIssue::loginRequired, std::nullopt},
        {"signed out", {{"message", "Your access token could not be refreshed."}, {"codex_error_info", "unauthorized"}},
         ClaudeIssue::loginRequired, std::nullopt},
        {"an unknown status", {{"message", "x"}, {"codex_error_info", {{"other", {{"http_status_code", 599}}}}}},
         ClaudeIssue::apiError, "599"},
        {"usage limit", {{"message", "You've hit your usage limit."}, {"codex_error_info", "usage_limit_exceeded"}},
         ClaudeIssue::apiError, "Usage limit reached"},
        {"a failure of its own words", {{"message", "stream closed before response.completed. Retrying"}},
         ClaudeIssue::apiError, "stream closed before response"},
        {"no error", nullptr, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The window and count come before the failure, 2,000 of 200,000 or 1%, to show that a
        // failed turn doesn't cost the other values.
        const auto info = readText(event({{"type", "task_started"}, {"model_context_window", 200'000}}) +
                                   tokenCount(2'000, nullptr) + failedTurn(c.error));
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->issue, c.issue) << c.name;
        EXPECT_EQ(info->issueDetail, c.detail) << c.name;
        // The time is set exactly when there is an issue, so one without the other would be an
        // error.
        EXPECT_EQ(info->issueAt.has_value(), c.issue.has_value()) << c.name;
        EXPECT_EQ(info->ctxPct, 1.0) << c.name << ": the rest still reads";
    }
}

TEST_F(CodexReader, TheNextTurnClearsAFailure) {
    const std::string failed = failedTurn({{"message", "last status: 429"},
                                           {"codex_error_info", {{"x", {{"http_status_code", 429}}}}}},
                                          "2026-12-13T05:48:10.500Z");
    const auto still = readText(failed);
    ASSERT_TRUE(still && still->issue);
    // The fraction .500 must survive as the last three digits, 500 milliseconds; whole seconds
    // would fail here.
    EXPECT_EQ(still->issueAt, WallTime(std::chrono::milliseconds(1797140890500)));
    // A new turn has started: the failure is over, whatever the turn does.
    const auto started = readText(failed + event({{"type", "task_started"}}));
    EXPECT_EQ(started->issue, std::nullopt);
    const auto good = readText(failed + event({{"type", "task_started"}}) +
                               event({{"type", "task_complete"}, {"last_agent_message", "Done."}}));
    EXPECT_EQ(good->issue, std::nullopt);
    EXPECT_EQ(good->issueDetail, std::nullopt);
}
