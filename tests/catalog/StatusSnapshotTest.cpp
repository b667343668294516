/*
 * Checks what a session's status turns into for display: flags, title, image, colour, detail line,
 * mode label, place in the waiting list and waiting time. Snapshots are built by one helper and
 * given further fields by assignment, then the derived values are compared with tables. Two rules
 * run through the cases: an issue overrides the state, and running sub-agents withdraw the claim
 * on the user unless there is an issue.
 */
#include "catalog/StatusSnapshot.h"

#include <gtest/gtest.h>

using namespace zorvik;
using S = SessionState;
using namespace std::chrono_literals;

namespace {

StatusSnapshot snap(std::optional<S> state, int64_t agents = 0, std::optional<ClaudeIssue> issue = std::nullopt) {
    StatusSnapshot s;
    s.state = state;
    s.agentCount = agents;
    s.issue = issue;
    return s;
}

} // namespace

TEST(StatusSnapshot, VocabularyValues) {
    const char* states[] = {"working", "mcp", "wait", "perm", "ask", "plan", "pr", "idle"};
    // Fatal, because the loop below indexes the list up to 7. The array above also fixes the order
    // of the states, not just their texts.
    ASSERT_EQ(allSessionStates().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(toString(allSessionStates()[i]), states[i]);
        EXPECT_EQ(sessionStateFromString(states[i]), allSessionStates()[i]);
    }
    EXPECT_EQ(sessionStateFromString("Working"), std::nullopt);
    EXPECT_EQ(toString(ClaudeIssue::loginRequired), "loginRequired");
    EXPECT_EQ(claudeIssueFromString("apiError"), ClaudeIssue::apiError);
    EXPECT_EQ(claudeIssueFromString("apierror"), std::nullopt);
}

TEST(StatusSnapshot, PredicatesTitlesImagesAndColours) {
    struct Case {
        const char* what;
        StatusSnapshot s;
        bool needsYou, needsAttention, working;
        const char* title;
        const char* image;
        const char* colour;
    };
    StatusSnapshot apiWorking = snap(S::working, 0, ClaudeIssue::apiError);
    apiWorking.issueDetail = "overloaded";
    // An mcp title is taken from extra with its first letter raised, so "github" becomes "Github".
    // A missing extra gives "MCP", but one that is present and empty gives an empty title.
    StatusSnapshot mcpLower = snap(S::mcp);
    mcpLower.extra = "github";
    StatusSnapshot mcpEmpty = snap(S::mcp);
    mcpEmpty.extra = "";
    StatusSnapshot mcpUnicode = snap(S::mcp);
    // The first letter takes two bytes in UTF-8, so raising the first byte alone would not give
    // "Émoji server".
    mcpUnicode.extra = "émoji server";
    // needsYou is wider than needsAttention: wait and idle set only the first, while perm, ask,
    // plan and issues set both. Idle with sub-agents counts as working and changes title and
    // colour but keeps the idle image; wait with a sub-agent keeps its title and is not working. A
    // sub-agent count without a state remains a plain shell.
    const Case cases[] = {
        {"empty", StatusSnapshot{}, false, false, false, "Shell", "terminal", "#8a8f98"},
        {"shell with sub-agents", snap(std::nullopt, 2), false, false, false, "Shell", "terminal", "#8a8f98"},
        {"shell with issue", snap(std::nullopt, 0, ClaudeIssue::loginRequired), true, true, false, "Login required",
         "person.crop.circle.badge.exclamationmark.fill", "#ff2d55"},
        {"working", snap(S::working), false, false, true, "Working", "circle.dotted", "#8a8f98"},
        {"working, agents", snap(S::working, 3), false, false, true, "Working", "circle.dotted", "#8a8f98"},
        {"api error while working", apiWorking, true, true, false, "API error · overloaded",
         "exclamationmark.octagon.fill", "#ff2d55"},
        {"api error without detail", snap(S::idle, 0, ClaudeIssue::apiError), true, true, false, "API error",
         "exclamationmark.octagon.fill", "#ff2d55"},
        {"mcp", snap(S::mcp), false, false, false, "MCP", "antenna.radiowaves.left.and.right", "#3498db"},
        {"mcp lower", mcpLower, false, false, false, "Github", "antenna.radiowaves.left.and.right", "#3498db"},
        {"mcp empty", mcpEmpty, false, false, false, "", "antenna.radiowaves.left.and.right", "#3498db"},
        {"mcp unicode", mcpUnicode, false, false, false, "Émoji server", "antenna.radiowaves.left.and.right",
         "#3498db"},
        {"wait", snap(S::wait), true, false, false, "Your turn", "arrow.left.circle.fill", "#ffb000"},
        {"wait, 1 agent", snap(S::wait, 1), false, false, false, "Your turn", "arrow.left.circle.fill", "#ffb000"},
        {"idle", snap(S::idle), true, false, false, "Your turn", "arrow.left.circle.fill", "#ffb000"},
        {"idle, 2 agents", snap(S::idle, 2), false, false, true, "Working", "arrow.left.circle.fill", "#8a8f98"},
        {"perm", snap(S::perm), true, true, false, "Needs permission", "exclamationmark.triangle.fill", "#e74c3c"},
        {"perm, agents", snap(S::perm, 1), false, false, false, "Needs permission", "exclamationmark.triangle.fill",
         "#e74c3c"},
        {"ask", snap(S::ask), true, true, false, "Question", "questionmark.circle.fill", "#a970ff"},
        {"plan", snap(S::plan), true, true, false, "Plan ready", "list.bullet.rectangle", "#a970ff"},
        {"pr", snap(S::pr), false, false, false, "PR opened", "checkmark.seal.fill", "#2ecc71"},
        {"pr with issue", snap(S::pr, 4, ClaudeIssue::apiError), true, true, false, "API error",
         "exclamationmark.octagon.fill", "#ff2d55"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.s.needsYou(), c.needsYou);
        EXPECT_EQ(c.s.needsAttention(), c.needsAttention);
        EXPECT_EQ(c.s.isWorking(), c.working);
        EXPECT_EQ(c.s.statusTitle(), c.title);
        EXPECT_EQ(c.s.systemImage(), c.image);
        EXPECT_EQ(c.s.colorHex(), c.colour);
        EXPECT_EQ(c.s.color(), StatusSnapshot::hexColor(c.colour));
    }
    // The leading # is optional.
    EXPECT_EQ(StatusSnapshot::hexColor("ffb000"), StatusSnapshot::hexColor("#ffb000"));
    EXPECT_EQ(StatusSnapshot::hexColor("#ffb000"), QColor::fromRgb(0xff, 0xb0, 0x00));
    // Too few digits, too many digits and a letter outside the hex range all fall back to the same
    // grey.
    for (const char* bad : {"#fff", "#ffb0001", "#ffb00x"})
        EXPECT_EQ(StatusSnapshot::hexColor(bad), QColor::fromRgb(0x8e, 0x8e, 0x93)) << bad;
}

TEST(StatusSnapshot, ShortMode) {
    struct Case {
        std::optional<std::string> mode;
        std::optional<S> state;
        const char* label;
    };
    // The label is left out where it would add nothing: for a missing, empty or default mode, and
    // for plan mode while the state is plan too. An unknown mode such as "yolo" is shown as it is.
    const Case cases[] = {
        {std::nullopt, S::working, ""},       {"plan", S::plan, ""},      {"plan", S::working, "plan"},
        {"acceptEdits", S::idle, "auto"},     {"bypassPermissions", S::perm, "bypass"},
        {"dontAsk", S::ask, "no ask"},        {"default", S::working, ""}, {"yolo", S::working, "yolo"},
        {"", S::working, ""},
    };
    for (const auto& c : cases) {
        StatusSnapshot s = snap(c.state);
        s.mode = c.mode;
        EXPECT_EQ(s.shortMode(), c.label) << c.mode.value_or("<none>");
    }
}

TEST(StatusSnapshot, Detail) {
    const std::optional<std::string> summary = "Refactoring the parser";
    const std::optional<std::string> none;

    // Without a state there is no detail line, even when a summary is at hand.
    StatusSnapshot empty;
    EXPECT_EQ(empty.detail(summary), std::nullopt);

    // Idle with sub-agents is shown as work in progress, so the activity comes first and the
    // summary fills in for it without a prefix.
    StatusSnapshot idleAgents = snap(S::idle, 2);
    EXPECT_EQ(idleAgents.detail(summary), summary);
    idleAgents.activity = "Reading main.cpp";
    EXPECT_EQ(idleAgents.detail(summary), "Reading main.cpp");

    // With no sub-agents the summary describes finished work and gets the prefix "Last · ". An
    // empty activity counts as none, and a missing or empty summary gives no line at all, so the
    // prefix does not stand alone.
    StatusSnapshot idle = snap(S::idle);
    idle.activity = "";
    EXPECT_EQ(idle.detail(summary), "Last · Refactoring the parser");
    EXPECT_EQ(idle.detail(none), std::nullopt);
    EXPECT_EQ(idle.detail(std::string()), std::nullopt);

    StatusSnapshot perm = snap(S::perm);
    perm.activity = "Edit main.cpp";
    EXPECT_EQ(perm.detail(summary), "Edit main.cpp");
    // For a prompt, what is waiting for approval is preferred to the last activity.
    perm.pendingActivity = "Bash: rm -rf build";
    EXPECT_EQ(perm.detail(summary), "Bash: rm -rf build");
    // An unconfirmed prompt still claims the user through both flags; only its text is held back.
    perm.unconfirmed = true;
    EXPECT_TRUE(perm.needsYou());
    EXPECT_TRUE(perm.needsAttention());
    EXPECT_EQ(perm.detail(summary), std::nullopt);

    StatusSnapshot ask = snap(S::ask);
    EXPECT_EQ(ask.detail(summary), std::nullopt); // the summary is not used for prompts

    // An issue suppresses both the activity and the summary.
    StatusSnapshot issue = snap(S::working, 0, ClaudeIssue::apiError);
    issue.activity = "x";
    EXPECT_EQ(issue.detail(summary), std::nullopt);
    EXPECT_EQ(snap(S::plan).detail(summary), std::nullopt);
}

TEST(StatusSnapshot, StartsNewTurn) {
    auto withPath = [](StatusSnapshot s, const char* p) {
        s.transcriptPath = p;
        return s;
    };
    // The receiver is the new snapshot and the argument the previous one. Work after idle or wait
    // opens a turn, while work after a plain perm or plan carries on the turn that was interrupted
    // by the prompt.
    EXPECT_TRUE(snap(S::working).startsNewTurn(snap(S::idle)));
    EXPECT_TRUE(snap(S::working).startsNewTurn(snap(S::wait)));
    // The issue on the previous snapshot makes the difference here: the same perm without one
    // continues its turn.
    EXPECT_TRUE(snap(S::working).startsNewTurn(snap(S::perm, 0, ClaudeIssue::apiError)));
    EXPECT_FALSE(snap(S::working).startsNewTurn(snap(S::perm)));
    EXPECT_FALSE(snap(S::working).startsNewTurn(snap(S::plan)));
    EXPECT_FALSE(snap(S::working).startsNewTurn(StatusSnapshot{}));
    EXPECT_FALSE(snap(S::working).startsNewTurn(snap(S::idle, 1))); // was already working
    // A changed transcript path starts a turn even though both snapshots are working. Gaining a
    // path where there was none is not a change, as the next line shows.
    EXPECT_TRUE(withPath(snap(S::working), "/t/b").startsNewTurn(withPath(snap(S::working), "/t/a")));
    EXPECT_FALSE(withPath(snap(S::working), "/t/a").startsNewTurn(snap(S::working)));
    EXPECT_FALSE(withPath(snap(S::perm), "/t/a").startsNewTurn(withPath(snap(S::working), "/t/a")));
}

TEST(StatusSnapshot, WaitingOrderRanksByUrgencyThenAge) {
    struct Item {
        std::string name;
        StatusSnapshot status;
    };
    auto since = [](StatusSnapshot s, int t) {
        s.waitingSince = WallTime(std::chrono::seconds(t));
        return s;
    };
    // C leads although it has waited the shortest time, because an issue outranks every state
    // here. B and E have the same state and time and so keep their input order, A follows as
    // merely idle, and D is not waiting.
    const std::vector<Item> items{
        {"A", since(snap(S::idle), 10)},
        {"B", since(snap(S::perm), 20)},
        {"C", since(snap(S::working, 0, ClaudeIssue::apiError), 30)},
        {"D", snap(S::working)},
        {"E", since(snap(S::perm), 20)},
    };
    int reads = 0;
    auto order = StatusSnapshot::waitingOrder(items, [&](const Item& i) -> const StatusSnapshot& {
        ++reads;
        return i.status;
    });
    std::string names;
    for (const auto& i : order)
        names += i.name;
    EXPECT_EQ(names, "CBEAD");
    // One read per item, not one per comparison, so the accessor's cost does not grow with the
    // sorting.
    EXPECT_EQ(reads, 5);

    // writtenAt stands in for a missing waitingSince; non-waiting items keep
    // their input order behind every waiting one.
    StatusSnapshot oldPrompt = snap(S::ask);
    oldPrompt.writtenAt = WallTime(5s);
    // i has waited since second 1, longer than q and p, yet comes after them because urgency is
    // compared before age. w3 is idle but has sub-agents, so it is not waiting and stays behind
    // with w1 and w2.
    const std::vector<Item> more{
        {"w1", snap(S::working)}, {"p", since(snap(S::plan), 8)}, {"w2", snap(std::nullopt)},
        {"q", oldPrompt},         {"i", since(snap(S::wait), 1)}, {"w3", snap(S::idle, 2)},
    };
    names.clear();
    // The accessor returns by value here and by reference above; both forms have to work.
    for (const auto& i : StatusSnapshot::waitingOrder(more, [](const Item& i) { return i.status; }))
        names += i.name + " ";
    EXPECT_EQ(names, "q p i w1 w2 w3 ");
    EXPECT_TRUE(StatusSnapshot::waitingOrder(std::vector<Item>{}, [](const Item& i) { return i.status; }).empty());
}

TEST(StatusSnapshot, WaitingTimeLabels) {
    using std::chrono::milliseconds;
    // Times are cut down to whole units, not rounded: 119990 ms is still 1m and 3599900 ms still
    // 59m. A negative wait, as after a clock change, reads "now". The largest duration is 2^63 - 1
    // ns, or 9223372036 whole seconds, and dividing by 86400 gives 106751 days; adding anything to
    // it before the division would overflow.
    const std::pair<WallTime::duration, const char*> cases[] = {
        {0s, "now"},          {59900ms, "now"},  {-30s, "now"},     {60s, "1m"},    {119990ms, "1m"},
        {3599s, "59m"},       {3599900ms, "59m"}, {3600s, "1h"},    {86399s, "23h"}, {86400s, "1d"},
        {864000s, "10d"},     {WallTime::duration::max(), "106751d"},
    };
    for (const auto& [waited, label] : cases)
        EXPECT_EQ(WaitingTime::label(waited), label) << std::chrono::duration_cast<milliseconds>(waited).count();
}
