/*
 * Checks how a session's state turns into the parts of its row: their text, symbol, colour, sizing
 * and line. The session tests put a status or flag on a session, plan its row and look the parts
 * up by token. Planning takes two steps, content and plan, which share one RowEnvironment with the
 * palette, the time, the layout and flags such as editing. The palette is read from the config's
 * theme when that environment is built, so a theme has to be set before it. The format and
 * StatusIndicator tests need no session.
 */
#include "../SidebarTestSupport.h"
#include "ui/row/RowParts.h"
#include "ui/kit/StatusIndicator.h"
#include "catalog/Contrast.h"
#include "catalog/Theme.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zorvik::test {
namespace {

// Reads the clock afresh on each call. A waiting time set from it is therefore slightly older by
// the time env() takes its own reading, and the expected texts have to hold in spite of those
// milliseconds.
WallTime now() { return std::chrono::system_clock::now(); }
double nowSeconds() { return WallTimes::seconds(now()); }

struct RowPartsTest : ::testing::Test, StoreFixture {
    // Takes the palette of the theme set at this moment, so an environment built earlier keeps the
    // old colours after a theme change. The layout is not copied from the config: a test about its
    // own layout assigns e.layout itself.
    RowEnvironment env() const {
        RowEnvironment e;
        e.palette = RowPalette::of(config->theme());
        e.now = now();
        return e;
    }
    // Both steps get the same environment, so the texts and the line plan are worked out for one
    // time, one palette and one layout.
    std::vector<RowLinePlan> plan(Session& s, const RowEnvironment& e) {
        return RowParts::plan(s, RowParts::content(s, e), e);
    }
    // Builds a new environment on each call, which lets a loop over themes pick up the theme it
    // has just set.
    std::vector<RowLinePlan> plan(Session& s) { return plan(s, env()); }
    // Gives the first part with this token in line order, or null when no line has one. The
    // pointer leads into the vector passed in and is good only as long as that vector lives.
    static const RowPart* find(const std::vector<RowLinePlan>& lines, RowToken t) {
        for (const auto& l : lines)
            for (const auto& p : l.parts)
                if (p.token == t)
                    return &p;
        return nullptr;
    }
    static std::vector<std::vector<RowToken>> tokens(const std::vector<RowLinePlan>& lines) {
        std::vector<std::vector<RowToken>> out;
        for (const auto& l : lines) {
            // A line without parts still gets its own empty entry, so an index into the result is
            // the index of the planned line.
            out.emplace_back();
            for (const auto& p : l.parts)
                out.back().push_back(p.token);
        }
        return out;
    }
};

TEST(RowPartsFormat, ContextTintThresholds) {
    const QColor secondary(Qt::gray);
    // Both limits belong to the higher band: 69.9 is still green, 70.0 is amber, 89.9 is still
    // amber and 90.0 is red. Without a percentage the tint is the secondary colour handed in.
    struct {
        std::optional<double> pct;
        QColor expected;
    } cases[] = {
        {69.9, QColor("#2ecc71")}, {70.0, QColor("#ffb000")}, {89.9, QColor("#ffb000")},
        {90.0, QColor("#e74c3c")}, {100.0, QColor("#e74c3c")}, {0.0, QColor("#2ecc71")},
        {std::nullopt, secondary},
    };
    // The -1 only labels the case without a percentage in a failure message; the function itself
    // gets the empty optional.
    for (const auto& c : cases)
        EXPECT_EQ(RowParts::contextTint(c.pct, secondary), c.expected) << c.pct.value_or(-1);
}

TEST(RowPartsFormat, WholePercentagesDropTheDecimal) {
    EXPECT_EQ(RowParts::fmt(42.0), "42");
    EXPECT_EQ(RowParts::fmt(73.5), "73.5");
    // Only a number that is whole loses its decimal, not one that merely rounds to a whole: 0.04
    // keeps it and reads 0.0, while 42.0 reads 42.
    EXPECT_EQ(RowParts::fmt(0.04), "0.0");
    EXPECT_EQ(RowParts::fmt(100), "100");
}

// Every text a row can show reads at 4.5:1 or more in each built-in theme,
// on a plain row and on a focused one under a chip, and keeps its hue.
TEST_F(RowPartsTest, EveryTextReadsInEveryTheme) {
    config->setRowLayout(RowLayout({{RowToken::title, RowToken::agent, RowToken::status, RowToken::waited},
                                    {RowToken::detail, RowToken::branch},
                                    {RowToken::model, RowToken::context, RowToken::mode, RowToken::subagents}},
                                   std::nullopt));
    Session& s = add("a");
    s.setShellBranch("main");
    struct Look {
        std::optional<SessionState> state;
        std::optional<ClaudeIssue> issue;
        double context;
    };
    std::vector<Look> looks;
    // Eight states at 40 percent give the green context tint. The looks added below bring in amber
    // at 75, red at 95, two issues and a session without a state, which makes eleven looks per
    // theme.
    for (SessionState st : {SessionState::working, SessionState::mcp, SessionState::wait, SessionState::perm,
                            SessionState::ask, SessionState::plan, SessionState::pr, SessionState::idle})
        looks.push_back({st, std::nullopt, 40});
    looks.push_back({SessionState::idle, ClaudeIssue::apiError, 75});
    looks.push_back({SessionState::working, ClaudeIssue::loginRequired, 95});
    looks.push_back({std::nullopt, std::nullopt, 10});
    int measured = 0;
    for (const Theme& theme : Theme::all()) {
        // Has to come before plan(s), whose environment takes its palette from the theme set here.
        config->setThemeID(theme.id);
        const QColor plainRow = theme.surface();
        // The two tints are added and blended once, 0.16 + 0.06 = 0.22, to get the background of a
        // chip on a focused row.
        const QColor focusedChip = Theme::blended(theme.surface(), theme.ink(), 0.16 + 0.06);
        for (const Look& look : looks) {
            // A fresh snapshot for each look, so that no field is carried over from the look
            // before.
            StatusSnapshot st;
            st.state = look.state;
            st.issue = look.issue;
            st.activity = "Editing main.cpp";
            st.modelName = "Opus 5";
            st.modelID = "claude-opus-5";
            st.ctxPct = look.context;
            st.mode = "plan";
            st.agentCount = 2;
            st.waitingSince = now() - std::chrono::minutes(3);
            s.agent().setStatus(st);
            for (const auto& line : plan(s))
                for (const RowPart& p : line.parts) {
                    // A part that is only a symbol has no text to read, so the text minimum does
                    // not apply to it.
                    if (p.text.isEmpty())
                        continue;
                    // Counts a part once for each look and theme, not once per background.
                    ++measured;
                    for (const QColor& under : {plainRow, focusedChip})
                        EXPECT_GE(Contrast::ratio(p.color, under), Contrast::textMinimum)
                            << theme.id << ": \"" << p.text.toStdString() << "\" " << p.color.name().toStdString()
                            << " on " << under.name().toStdString();
                }
        }
        // "Your turn" stays amber: the hue of the status colour is kept.
        StatusSnapshot idle;
        idle.state = SessionState::idle;
        s.agent().setStatus(idle);
        const RowPart* turn = find(plan(s), RowToken::status);
        ASSERT_NE(turn, nullptr);
        EXPECT_NEAR(turn->color.toHsl().hslHueF(), QColor("#ffb000").toHsl().hslHueF(), 0.02) << theme.id;
    }
    // Keeps the test from passing on nothing: if the plans came back empty, the loops above would
    // check no colour and still succeed.
    EXPECT_GT(measured, 100);
}

TEST_F(RowPartsTest, WorkingSessionShowsItsActivityInTheStatusPlace) {
    Session& s = add("a");
    StatusSnapshot st;
    st.state = SessionState::working;
    st.activity = "Reading main.cpp";
    s.agent().setStatus(st);
    const auto lines = plan(s);
    ASSERT_NE(find(lines, RowToken::status), nullptr);
    EXPECT_EQ(find(lines, RowToken::status)->text, "Reading main.cpp");
    // The activity already stands in the status place, so the detail part is left out rather than
    // showing the same text twice.
    EXPECT_EQ(find(lines, RowToken::detail), nullptr);
    EXPECT_EQ(find(lines, RowToken::waited), nullptr);
    // Working text is muted, not the status colour.
    EXPECT_EQ(find(lines, RowToken::status)->color, env().palette.muted);
}

TEST_F(RowPartsTest, WaitingSessionShowsLabelThenTimeWithoutClock) {
    Session& s = add("a");
    StatusSnapshot st;
    st.state = SessionState::perm;
    st.activity = "rm -rf build";
    st.waitingSince = now() - std::chrono::seconds(30);
    s.agent().setStatus(st);
    const auto lines = plan(s);
    // Compares the whole second line, so it also proves that no other part, such as the detail,
    // stands between the label and the time.
    EXPECT_EQ(tokens(lines)[1], (std::vector<RowToken>{RowToken::status, RowToken::waited}));
    EXPECT_EQ(find(lines, RowToken::status)->text, "Needs permission");
    // The status colour, as readable on the row as every row text is.
    EXPECT_EQ(find(lines, RowToken::status)->color,
              Contrast::readable(QColor("#e74c3c"), env().palette.backdrop));
    const RowPart* waited = find(lines, RowToken::waited);
    // Thirty seconds is under a minute and reads as now. The dot sets the time off from the label
    // before it and takes the place of the clock symbol.
    EXPECT_EQ(waited->text, "· now");
    EXPECT_TRUE(waited->symbol.empty());
}

TEST_F(RowPartsTest, TimeWaitingAloneOnALineShowsTheClock) {
    config->setRowLayout(RowLayout({{RowToken::title}, {RowToken::waited}, {RowToken::status}}, std::nullopt));
    Session& s = add("a");
    // 600 seconds are ten minutes, hence the 10m expected below.
    s.agent().setStatus(waiting(SessionState::ask, nowSeconds() - 600));
    const auto lines = plan(s, [&] {
        // env() leaves the layout alone, so the configured one is put in here. In it the time has
        // a line of its own with no text before it, and the clock stands where the dot would be.
        auto e = env();
        e.layout = config->rowLayout();
        return e;
    }());
    const RowPart* waited = find(lines, RowToken::waited);
    ASSERT_NE(waited, nullptr);
    EXPECT_EQ(waited->text, "10m");
    EXPECT_EQ(waited->symbol, "clock");
}

TEST_F(RowPartsTest, StalledSessionInAmberWithTriangle) {
    Session& s = add("a");
    StatusSnapshot st;
    st.state = SessionState::working;
    s.agent().setStatus(st);
    s.agent().setStuck(true);
    const auto lines = plan(s);
    const RowPart* status = find(lines, RowToken::status);
    ASSERT_NE(status, nullptr);
    // Only the start and end of the text are pinned; the number of minutes between them is left
    // open.
    EXPECT_TRUE(status->text.startsWith("stalled ")) << status->text.toStdString();
    EXPECT_TRUE(status->text.endsWith("m"));
    // The status was set a moment ago, so a plain count of whole minutes since then would be 0. A
    // stalled session must not show that.
    EXPECT_NE(status->text, "stalled 0m");
    EXPECT_EQ(status->symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(status->color, QColor("#ffb000"));
}

TEST_F(RowPartsTest, ShellWithWaitingAgentShowsWaitingForPrompt) {
    Session& s = add("a");
    // No status is set here, so the text has to come from this flag alone.
    s.agent().setAgentWaiting(true);
    const auto lines = plan(s);
    const RowPart* status = find(lines, RowToken::status);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text, "Waiting for prompt");
    EXPECT_EQ(status->color, env().palette.muted);
}

// A session started for an agent that is not installed says so in red, with
// how to install it in the tooltip.
TEST_F(RowPartsTest, ASessionWhoseAgentIsMissingSaysItIsNotInstalled) {
    Session& s = add("a");
    // Set together with the missing agent on purpose: the missing agent must win over the prompt
    // text that this flag gives on its own.
    s.agent().setAgentWaiting(true);
    s.setMissingAgent(AgentKind::claude);
    const auto lines = plan(s);
    const RowPart* status = find(lines, RowToken::status);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text, "Claude Code is not installed");
    EXPECT_EQ(status->symbol, "exclamationmark.triangle.fill");
    // Compares the hue and not the exact colour, because the red may be made lighter or darker to
    // be readable. The tolerance of 0.02 is 7.2 degrees of the colour circle.
    EXPECT_NEAR(status->color.hueF(), QColor("#e74c3c").hueF(), 0.02);
    EXPECT_GE(Contrast::ratio(status->color, env().palette.backdrop), Contrast::textMinimum);
    EXPECT_TRUE(status->tooltip.contains("npm install -g @anthropic-ai/claude-code"));
}

TEST_F(RowPartsTest, ChipsAndTheirSizing) {
    Session& s = add("a");
    StatusSnapshot st;
    st.state = SessionState::idle;
    st.agent = AgentKind::claude;
    st.modelName = "Claude Opus 4.1";
    st.ctxPct = 73.5;
    st.mode = "acceptEdits";
    st.agentCount = 0;
    s.agent().setStatus(st);
    // One environment is kept and changed step by step, so each new plan differs from the last by
    // a single flag.
    auto e = env();
    const auto single = plan(s, e);
    EXPECT_EQ(find(single, RowToken::agent), nullptr) << "one agent in use: no agent chip";
    e.multipleAgents = true;
    const auto lines = plan(s, e);
    const RowPart* agent = find(lines, RowToken::agent);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->tooltip, "Claude Code");
    const RowPart* context = find(lines, RowToken::context);
    ASSERT_NE(context, nullptr);
    // The number keeps its decimal because it is not whole, and 73.5 lies between 70 and 90, hence
    // the amber below.
    EXPECT_EQ(context->text, "73.5%");
    EXPECT_EQ(context->color, QColor("#ffb000"));
    EXPECT_TRUE(context->chip);
    // The chip has a fixed size, while the title and the status are flexible and each carry their
    // own number.
    EXPECT_EQ(context->sizing, RowLineFlow::Sizing::fixed());
    EXPECT_EQ(find(lines, RowToken::title)->sizing, RowLineFlow::Sizing::flexible(96));
    EXPECT_EQ(find(lines, RowToken::status)->sizing, RowLineFlow::Sizing::flexible(56));
    // The chip line is the last and holds chips only.
    EXPECT_TRUE(lines.back().chipsOnly);
    EXPECT_FALSE(lines.front().chipsOnly);
    // Editing changes how the title is sized, from flexible to fill, with the same session and
    // status.
    e.editing = true;
    const auto editing = plan(s, e);
    EXPECT_EQ(find(editing, RowToken::title)->sizing, RowLineFlow::Sizing::fill(120));
}

TEST_F(RowPartsTest, BranchAfterTextTakesADotOtherwiseItsSymbol) {
    config->setRowLayout(RowLayout({{RowToken::title, RowToken::branch}, {RowToken::status}}, std::nullopt));
    Session& s = add("a");
    s.setShellBranch("feature/very-long-branch-name");
    auto e = env();
    e.layout = config->rowLayout();
    const auto withTitle = plan(s, e);
    const RowPart* after = find(withTitle, RowToken::branch);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->text, "· feature/very-long-branch-name");
    // Eliding in the middle keeps both the start and the end of a long branch name visible.
    EXPECT_EQ(after->elide, Qt::ElideMiddle);
    EXPECT_TRUE(after->symbol.empty());
    // Same session and branch under another layout. The branch no longer follows the title there,
    // so it shows its symbol and no dot.
    e.layout = RowLayout::defaultLayout();
    const auto ownLine = plan(s, e);
    const RowPart* alone = find(ownLine, RowToken::branch);
    EXPECT_EQ(alone->text, "feature/very-long-branch-name");
    EXPECT_EQ(alone->symbol, "arrow.triangle.branch");
}

TEST(StatusIndicatorLook, GlyphAndColourByStatus) {
    const QColor secondary(Qt::gray);
    // The defaults mean no issue and no agents, so a call names only what matters to its check.
    auto snap = [](std::optional<SessionState> st, std::optional<ClaudeIssue> issue = {}, int64_t agents = 0) {
        StatusSnapshot s;
        s.state = st;
        s.issue = issue;
        s.agentCount = agents;
        return s;
    };
    EXPECT_TRUE(StatusIndicator::spins(snap(SessionState::working)));
    // Running agents are enough for the spinner: an idle session with two spins, and the next line
    // shows that it stops with none.
    EXPECT_TRUE(StatusIndicator::spins(snap(SessionState::idle, {}, 2)));
    EXPECT_FALSE(StatusIndicator::spins(snap(SessionState::idle)));
    // An issue outranks working: its glyph in red, no spinner.
    const auto broken = snap(SessionState::working, ClaudeIssue::apiError);
    EXPECT_FALSE(StatusIndicator::spins(broken));
    EXPECT_EQ(StatusIndicator::symbol(broken), "exclamationmark.octagon.fill");
    EXPECT_EQ(StatusIndicator::symbolColor(broken, secondary), QColor("#ff2d55"));
    EXPECT_EQ(StatusIndicator::symbol(snap(SessionState::perm)), "exclamationmark.triangle.fill");
    EXPECT_EQ(StatusIndicator::symbolColor(snap(SessionState::plan), secondary), QColor("#a970ff"));
    // Without a state: the secondary colour, even with an issue.
    EXPECT_EQ(StatusIndicator::symbol(snap(std::nullopt)), "terminal");
    EXPECT_EQ(StatusIndicator::symbolColor(snap(std::nullopt, ClaudeIssue::loginRequired), secondary), secondary);
}

} // namespace
} // namespace zorvik::test
