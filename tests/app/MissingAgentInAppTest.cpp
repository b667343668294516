// A session started for an agent the login shell does not find, in the
// running application: the toast says the agent is not installed and how
// to install it, whole, and the session's row says so too.
#include "InAppFixture.h"
#include "catalog/InstalledAgents.h"
#include "catalog/Uuid.h"
#include "models/MissingAgent.h"
#include "models/SessionLifecycle.h"
#include "models/SessionStore.h"
#include "models/StoreAssembly.h"
#include "ui/row/SessionRowView.h"
#include "ui/sidebar/ToastView.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zorvik::test {
namespace {

using namespace std::chrono_literals;

struct MissingAgentInApp : InAppFixture {};

// The login shell is bash for the life of the object, so the PATH a test
// writes in ~/.profile is the one both the probe and the sessions get.
struct BashLogin {
    std::optional<std::string> old;
    BashLogin() {
        if (const char* v = std::getenv("SHELL"))
            old = v;
        ::setenv("SHELL", "/bin/bash", 1);
    }
    ~BashLogin() {
        if (old)
            ::setenv("SHELL", old->c_str(), 1);
        else
            ::unsetenv("SHELL");
    }
};

// Claude Code installed while the application runs: the launch's probe
// found no `claude`, then one appears in a folder on the login shell's PATH.
struct AgentInstalledLater : BashLogin, InAppFixture {
    std::filesystem::path bin() const { return home.path() / "bin"; }

    // ~/bin on the login shell's PATH, empty for now; true once the
    // launch's probe has answered without Claude Code.
    bool launchFindsNoClaude() {
        writeFile(home.path() / ".profile", "PATH=\"$HOME/bin:$PATH\"; export PATH\n");
        std::filesystem::create_directories(bin());
        // Asked afresh: a run of several tests in one process keeps the
        // answer an earlier test's home gave.
        std::optional<std::set<AgentKind>> found;
        InstalledAgents::probeAgain(&app, [&](const std::set<AgentKind>& agents) { found = agents; });
        EXPECT_TRUE(spinUntil([&] { return found.has_value(); }));
        if (found)
            app.storeParts().lifecycle().setInstalledAgents(*found);
        return found && !found->count(AgentKind::claude);
    }
    // A stand-in for Claude Code: a script the shell's foreground reads as
    // "claude", which says it is there and waits (two minutes at most).
    void installClaude() {
        const auto path = bin() / "claude";
        writeFile(path, "#!/usr/bin/python3\nimport time\nprint('claude stand-in ready', flush=True)\ntime.sleep(120)\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    Session* newClaudeSession() {
        const auto before = app.store().sessions().size();
        trigger("fileMenu", "New Claude Session");
        return app.store().sessions().size() > before ? app.store().sessions().back().get() : nullptr;
    }
    bool rowSaysMissing(Session& s) {
        SessionRowView* row = sidebar().row(s.id());
        if (!row)
            return false;
        for (const RowLinePlan& line : row->linePlan())
            for (const RowPart& part : line.parts)
                if (part.token == RowToken::status && part.text == "Claude Code is not installed")
                    return true;
        return false;
    }
};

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

TEST_F(AgentInstalledLater, ANewClaudeSessionAfterClaudeIsInstalledIsNotSaidToLackIt) {
    ASSERT_TRUE(shown());
    if (!launchFindsNoClaude())
        GTEST_SKIP() << "claude is installed on this machine";
    installClaude();

    Session* s = newClaudeSession();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(printed(*s, "claude stand-in ready")) << s->lastLines(24);
    // The login shell was asked again, and now finds it.
    ASSERT_TRUE(spinUntil([] {
        const auto now = InstalledAgents::installedIfFound();
        return now && now->count(AgentKind::claude);
    }));
    drainMainQueue();
    EXPECT_EQ(s->missingAgent(), std::nullopt);
    EXPECT_NE(app.store().window().toast(), MissingAgent::notInstalledText(AgentKind::claude, "claude"));
    EXPECT_FALSE(rowSaysMissing(*s));
    save(app.window(), "agent-installed-later.png");
}

TEST_F(AgentInstalledLater, ASessionSaidToLackClaudeLosesTheMarkOnceClaudeRunsInIt) {
    ASSERT_TRUE(shown());
    if (!launchFindsNoClaude())
        GTEST_SKIP() << "claude is installed on this machine";

    // Not there yet: said so, after the login shell was asked again.
    Session* s = newClaudeSession();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(spinUntil([&] { return s->missingAgent() == AgentKind::claude; }));
    EXPECT_EQ(app.store().window().toast(), MissingAgent::notInstalledText(AgentKind::claude, "claude"));
    ASSERT_TRUE(spinUntil([&] { return rowSaysMissing(*s); }));

    // Installed, then run in that session: the mark goes.
    installClaude();
    s->terminal().sendAsTyped("claude\n");
    ASSERT_TRUE(printed(*s, "claude stand-in ready")) << s->lastLines(24);
    ASSERT_TRUE(spinUntil([&] { return !s->missingAgent().has_value(); })) << "the shell runs claude now";
    ASSERT_TRUE(spinUntil([&] { return !rowSaysMissing(*s); }));
    save(app.window(), "agent-reports-after-install.png");
}

} // namespace
} // namespace zorvik::test
