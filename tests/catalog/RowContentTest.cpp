#include "catalog/RowContent.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace std::chrono_literals;
using T = RowToken;
using Lines = std::vector<RowLayout::Line>;

namespace {

StatusSnapshot agentStatus(SessionState state) {
    StatusSnapshot s;
    s.state = state;
    s.agent = AgentKind::codex;
    s.writtenAt = WallTime(1000s);
    return s;
}

} // namespace

TEST(RowContent, PlainShell) {
    RowContent::Inputs in;
    in.shellBranch = "main";
    in.summary = "ignored";
    RowContent c(in);
    EXPECT_EQ(c.status, std::nullopt);
    EXPECT_EQ(c.branch, "main");
    EXPECT_EQ(c.detail, std::nullopt);
    EXPECT_FALSE(c.isWorking);

    in.agentWaiting = true;
    in.shellBranch = " \t ";
    RowContent waiting(in);
    EXPECT_EQ(waiting.status, RowContent::Status(RowContent::WaitingForPrompt{}));
    EXPECT_EQ(waiting.branch, std::nullopt);

    // A shell started for an agent that is not installed says so first.
    in.missingAgent = AgentKind::codex;
    EXPECT_EQ(RowContent(in).status, RowContent::Status(RowContent::AgentMissing{AgentKind::codex}));
    // Once an agent reports, its status is what counts.
    in.status = agentStatus(SessionState::idle);
    EXPECT_TRUE(std::holds_alternative<RowContent::Reported>(*RowContent(in).status));
}

TEST(RowContent, AgentSession) {
    RowContent::Inputs in;
    in.status = agentStatus(SessionState::perm);
    in.status.pendingActivity = "Bash: make";
    in.status.branch = "  feature/x";
    in.status.modelName = "Opus 4.1";
    in.status.modelID = "claude-opus-4-1-20250805";
    in.status.ctxPct = 71.5;
    in.status.mode = "acceptEdits";
    in.shellBranch = "main";
    in.modelStyle = ModelNameStyle::initials;
    RowContent c(in);
    EXPECT_EQ(c.status, RowContent::Status(RowContent::Reported{"Needs permission"}));
    EXPECT_EQ(c.detail, "Bash: make");
    EXPECT_EQ(c.waitingSince, WallTime(1000s)); // writtenAt stands in
    EXPECT_EQ(c.branch, "  feature/x"); // not blank: kept untrimmed, shell branch unused
    EXPECT_EQ(c.agent, std::nullopt);   // only one agent set up
    EXPECT_EQ(c.model, "O4.1");
    EXPECT_EQ(c.context, 71.5);
    EXPECT_EQ(c.mode, "auto");
    EXPECT_EQ(c.subagents, std::nullopt);

    in.multipleAgents = true;
    in.status.waitingSince = WallTime(900s);
    in.status.mode = "default";
    in.status.modelName.reset();
    EXPECT_EQ(RowContent(in).agent, AgentKind::codex);
    EXPECT_EQ(RowContent(in).waitingSince, WallTime(900s));
    EXPECT_EQ(RowContent(in).mode, std::nullopt);
    EXPECT_EQ(RowContent(in).model, "O4.1"); // version read from the id

    in.status.modelID = "  ";
    EXPECT_EQ(RowContent(in).model, std::nullopt);
}

TEST(RowContent, StuckAndSubagents) {
    RowContent::Inputs in;
    in.status = agentStatus(SessionState::working);
    in.stuck = true;
    in.minutesSinceOutput = 0;
    EXPECT_EQ(RowContent(in).status, RowContent::Status(RowContent::Stalled{1}));
    in.minutesSinceOutput = 7;
    EXPECT_EQ(RowContent(in).status, RowContent::Status(RowContent::Stalled{7}));

    RowContent::Inputs idle;
    idle.status = agentStatus(SessionState::idle);
    idle.status.agentCount = 2;
    idle.status.waitingSince = WallTime(500s);
    idle.summary = "Writing tests";
    RowContent c(idle);
    EXPECT_EQ(c.waitingSince, std::nullopt); // does not need the user
    EXPECT_TRUE(c.isWorking);
    EXPECT_EQ(c.subagents, 2);
    EXPECT_EQ(c.detail, "Writing tests");
    EXPECT_EQ(c.status, RowContent::Status(RowContent::Reported{"Working"}));
}

TEST(RowContent, LinesShowOnlyPartsWithContent) {
    RowContent::Inputs in;
    in.status = agentStatus(SessionState::working);
    in.status.activity = "Reading files";
    in.status.modelID = "gpt-5-codex";
    RowContent working(in);

    // Default layout: status, detail and time waiting share a line, so the
    // detail goes into the status label's place and is left out here.
    EXPECT_EQ(working.lines(RowLayout::defaultLayout()), (Lines{{T::title}, {T::status}, {T::model}}));

    // Detail on a line of its own stays; that line goes when there is none.
    RowLayout own(Lines{{T::title, T::status}, {T::detail}}, std::nullopt);
    EXPECT_EQ(working.lines(own).size(), 2u);
    EXPECT_EQ(working.lines(own)[1], RowLayout::Line{T::detail});
    RowContent::Inputs quiet = in;
    quiet.status.activity.reset();
    EXPECT_EQ(RowContent(quiet).lines(own), (Lines{{T::title, T::status}}));

    // Status hidden: the detail is shown wherever it is.
    RowLayout noStatus(Lines{{T::title, T::detail}}, std::nullopt);
    EXPECT_EQ(working.lines(noStatus), (Lines{{T::title, T::detail}}));

    // Only the title: one line with the title whatever the content.
    RowLayout titleOnly(Lines{{T::title}}, std::nullopt);
    EXPECT_EQ(working.lines(titleOnly), (Lines{{T::title}}));
    EXPECT_EQ(RowContent().lines(titleOnly), (Lines{{T::title}}));

    // A session waiting on the user shows the time waited.
    RowContent::Inputs asking;
    asking.status = agentStatus(SessionState::ask);
    EXPECT_EQ(RowContent(asking).lines(RowLayout::defaultLayout()), (Lines{{T::title}, {T::status, T::waited}}));
}
