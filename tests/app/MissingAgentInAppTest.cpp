// A session started for an agent the login shell does not find, in the
// running application: the toast says the agent is not installed and how
// to install it, whole, and the session's row says so too.
#include "InAppFixture.h"
#include "catalog/InstalledAgents.h"
#include "catalog/Uuid.h"
#include "models/MissingAgent.h"
#include "models/SessionStore.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/ToastView.h"

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

struct MissingAgentInApp : InAppFixture {};

TEST_F(MissingAgentInApp, ANewClaudeSessionWithoutClaudeSaysSoAndHowToInstallIt) {
    ASSERT_TRUE(shown());
    std::optional<std::set<AgentKind>> found;
    InstalledAgents::whenKnown(&app, [&](const std::set<AgentKind>& agents) { found = agents; });
    ASSERT_TRUE(spinUntil([&] { return found.has_value(); }));
    if (found->count(AgentKind::claude))
        GTEST_SKIP() << "claude is installed on this machine";

    // As File ▸ New Claude Session starts it.
    Profile p;
    p.id = Uuid::random();
    p.name = "claude";
    p.cwd = home.path().string();
    p.command = "claude";
    Session* s = app.actions().spawn(p, std::nullopt);
    ASSERT_NE(s, nullptr);
    const std::string text = MissingAgent::notInstalledText(AgentKind::claude, "claude");
    ASSERT_TRUE(spinUntil([&] { return app.store().window().toast() == text; }));
    EXPECT_EQ(app.store().window().toastTone(), ToastTone::failure);
    EXPECT_EQ(s->missingAgent(), AgentKind::claude);

    // The toast shows every word of it.
    ToastView* toast = sidebar().toast();
    ASSERT_TRUE(spinUntil([&] { return toast->isVisible(); }));
    EXPECT_EQ(toast->tone(), ToastTone::failure);
    const QString shown = toast->shownText();
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(QString(shown).remove(u'\n').remove(u' '), QString::fromStdString(text).remove(u' '));

    // The row says it too.
    SessionRowView* row = sidebar().row(s->id());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        for (const RowLinePlan& line : row->linePlan())
            for (const RowPart& part : line.parts)
                if (part.token == RowToken::status && part.text == "Claude Code is not installed")
                    return true;
        return false;
    }));
    save(app.window(), "missing-agent-in-app.png");
}

} // namespace
} // namespace zorvik::test
