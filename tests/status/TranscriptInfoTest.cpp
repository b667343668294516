#include "status/transcripts/TranscriptInfo.h"

#include <gtest/gtest.h>

using zorvik::contextPercent;
using zorvik::TranscriptInfo;

TEST(TranscriptInfo, ContextPercentRoundsHalvesAwayFromZero) {
    struct Case {
        std::int64_t tokens, window;
        double pct;
    };
    const Case cases[] = {
        {75'000, 200'000, 37.5},   {1'234, 200'000, 0.6},       {500, 200'000, 0.3},
        {2'000'001, 3'000'000, 66.7}, {51'200, 256'000, 20.0},  {262'144, 1'048'576, 25.0},
        {0, 200'000, 0.0},         {200'000, 200'000, 100.0},   {5, 0, 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(contextPercent(c.tokens, c.window), c.pct) << c.tokens << "/" << c.window;
}

TEST(TranscriptInfo, EqualityComparesEveryField) {
    TranscriptInfo a;
    TranscriptInfo b;
    EXPECT_EQ(a, b);
    a.issue = zorvik::ClaudeIssue::apiError;
    b.issue = zorvik::ClaudeIssue::apiError;
    a.issueAt = zorvik::WallTime(std::chrono::seconds(10));
    b.issueAt = zorvik::WallTime(std::chrono::milliseconds(10500));
    EXPECT_NE(a, b);
    b.issueAt = zorvik::WallTime(std::chrono::seconds(10));
    EXPECT_EQ(a, b);
    b.pendingPlanProposal = true;
    EXPECT_NE(a, b);
    TranscriptInfo empty, emptyName;
    emptyName.modelName = "";
    EXPECT_NE(empty, emptyName); // absent equals only absent
}
