/*
 * Saves pictures of the agent sections of the Settings window in chosen states, with fake
 * integrations in place of the real agents. The fakes and hooks are set first, then a window is
 * opened, which builds its sections from them, and save() grabs one section. Every new state gets
 * a new window.
 */
#include "AgentSettingsTestSupport.h"

#include "catalog/Theme.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

struct AgentSettingsScreenshotTest : test::AgentSettingsFixture {
    // The palette is shared by the whole application, so the dark one is taken back for the tests
    // that follow.
    ~AgentSettingsScreenshotTest() override { QApplication::setPalette(QPalette()); }

    // The test creates this folder before the first save(), as QImage::save() doesn't make missing
    // directories.
    fs::path dir = fs::path(ZORVIK_BINARY_DIR) / "screenshots";

    void save(const std::string& section, const std::string& name) {
        // The parameter hides the method of the same name, hence this->.
        SettingsSection* s = this->section(section);
        ASSERT_NE(s, nullptr);
        // A section the window has filtered out could still be grabbed, so a picture alone
        // wouldn't show that it is hidden.
        ASSERT_TRUE(s->isVisibleTo(window.get())) << section;
        test::drainMainQueue();
        const QImage shot = s->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QString::fromStdString((dir / ("settings-agents-" + name + ".png")).string())));
    }
};

// The Claude Code section in each state of its plugin and with two added
// folders, and the Codex and Antigravity sections, to build/screenshots/.
TEST_F(AgentSettingsScreenshotTest, SectionsInEachState) {
    fs::create_directories(dir);
    config->setThemeID("zorvik-dark");
    QApplication::setPalette(Theme::appearancePalette(false));
    test::FakeAgents fakes;
    hooks.lookup = fakes.lookup();
    // Answers at once with all three kinds, in place of the login shell, so the Codex and
    // Antigravity sections appear without their tools being installed.
    hooks.whenAgentsKnown = [](QObject*, std::function<void(const std::set<AgentKind>&)> fn) {
        fn({AgentKind::claude, AgentKind::codex, AgentKind::antigravity});
    };
    const struct {
        const char* name;
        std::optional<IntegrationHealth> health;
        bool disabled;
    } states[] = {
        {"claude-installed", IntegrationHealth::installed(), false},
        {"claude-not-installed", IntegrationHealth::notInstalled(), false},
        {"claude-broken",
         IntegrationHealth::broken({"The zorvik plugin is missing hooks/hook.js.",
                                    "The zorvik plugin's hooks run on Node.js, but your login shell doesn't find "
                                    "`node`, so no session can report its status."}),
         false},
        {"claude-switched-off", IntegrationHealth::broken({"The zorvik plugin is switched off in ~/.claude."}), true},
    };
    for (const auto& s : states) {
        fakes.claude.setHealth(s.health);
        fakes.claude.installed = true;
        fakes.claude.disabled = s.disabled;
        // The old window is dropped so that open() builds the section anew from the health just
        // set.
        window.reset();
        open();
        save("claudeIntegration", s.name);
    }

    // Two folders added by hand, one of them already holding a message.
    QTemporaryDir a, b;
    config->setClaudeConfigDirs({a.path().toStdString(), b.path().toStdString()});
    fakes.claude.setHealth(IntegrationHealth::installed());
    fakes.claude.disabled = false;
    window.reset();
    open();
    // The two added folders and ~/.claude make three.
    EXPECT_EQ(folders()->shownRoots().size(), 3);
    save("claudeIntegration", "claude-two-folders");

    fakes.codex.setHealth(IntegrationHealth::broken(
        {"3 of Zorvik's Codex hooks aren't trusted, so Codex won't run them. Re-run setup."}));
    fakes.antigravity.setHealth(IntegrationHealth::installed());
    fakes.antigravity.setInstallMessage("Installed the zorvik plugin for Antigravity in ~/.gemini/config/plugins.");
    window.reset();
    open();
    ASSERT_TRUE(settled("codexIntegration"));
    // The message appears as the result of an install, so setup is clicked and awaited before the
    // picture is taken.
    button("antigravityIntegration", "setupButton")->click();
    ASSERT_TRUE(settled("antigravityIntegration"));
    save("codexIntegration", "codex");
    save("antigravityIntegration", "antigravity");
}

} // namespace
} // namespace zorvik
