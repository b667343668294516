#include "AgentSettingsTestSupport.h"
#include "../../status/AgentToolHome.h"

#include "status/integrations/ClaudeIntegration.h"
#include "telemetry/TelemetryEvent.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> agentSections{"claudeIntegration", "codexIntegration", "antigravityIntegration"};

// The agent sections among those shown.
std::set<std::string> agentsShown(const std::set<std::string>& shown) {
    std::set<std::string> out;
    for (const std::string& s : agentSections)
        if (shown.count(s))
            out.insert(s);
    return out;
}

struct SettingsAgentSectionsTest : test::AgentSettingsFixture {};

// Codex and Antigravity have a section only when their command is on the
// login shell's PATH or their plugin is on disk; a query then keeps the
// whole section or none of it.
TEST_F(SettingsAgentSectionsTest, SectionsFollowTheAgentsOnThisMachine) {
    open();
    EXPECT_EQ(agentsShown(shown()), std::set<std::string>{"claudeIntegration"}) << "even with an empty query";
    window.reset();

    tool("codex", "exit 0\n");
    open();
    EXPECT_EQ(agentsShown(shown()), (std::set<std::string>{"claudeIntegration", "codexIntegration"}));
    window.reset();

    fs::remove(bin / "codex");
    test::writeFile(AntigravityIntegration::manifestPath(), R"({"name":"zorvik","version":"0.0.1"})");
    open();
    EXPECT_EQ(agentsShown(shown()), (std::set<std::string>{"claudeIntegration", "antigravityIntegration"}))
        << "a manifest without `agy` is enough";
    window.reset();

    tool("codex", "exit 0\n");
    open();
    const struct {
        const char* query;
        std::set<std::string> sections;
    } cases[] = {
        {"", agentSections},
        {"openai", {"codexIntegration"}},
        {"type", {"claudeIntegration"}},
        {"google", {"antigravityIntegration"}},
        {"claude_config_dir", {"claudeIntegration"}},
        {"repair", agentSections},
        {"trust", {"codexIntegration"}},
    };
    for (const auto& c : cases) {
        window->setQuery(c.query);
        const auto now = shown();
        EXPECT_EQ(agentsShown(now), c.sections) << c.query;
        // The whole section or nothing: its rows show with it.
        if (now.count("codexIntegration"))
            EXPECT_TRUE(now.count("codexIntegration/setup") && now.count("codexIntegration/note")) << c.query;
        if (now.count("claudeIntegration"))
            EXPECT_TRUE(now.count("claudeIntegration/control") && now.count("claudeIntegration/configDirs"))
                << c.query;
    }
}

// A fake agent of each kind in each health: the words, the symbols' count
// and the setup button's title.
TEST_F(SettingsAgentSectionsTest, HealthLinesAndButtonTitles) {
    test::FakeAgents fakes;
    hooks.lookup = fakes.lookup();
    hooks.whenAgentsKnown = [](QObject*, std::function<void(const std::set<AgentKind>&)> fn) {
        fn({AgentKind::claude, AgentKind::codex, AgentKind::antigravity});
    };
    const auto broken = IntegrationHealth::broken({"The plugin is missing hooks/hook.js.", "Node.js is not found."});
    const struct {
        IntegrationHealth health;
        QStringList claude;
        QStringList other;
        const char* claudeButton;
        const char* codexButton;
    } cases[] = {
        {IntegrationHealth::installed(),
         {QString::fromUtf8("Hooks installed \u2014 sessions report their status")},
         {"Installed and running"},
         "Re-run setup",
         "Re-run setup"},
        {IntegrationHealth::notInstalled(),
         {QString::fromUtf8("Not set up \u2014 sessions can't report their status")},
         {},
         "Set up Claude Code Integration",
         "Set up Codex Integration"},
        {broken,
         {"Set up, but not reporting", QString::fromUtf8("\u2022 The plugin is missing hooks/hook.js."),
          QString::fromUtf8("\u2022 Node.js is not found.")},
         {"The plugin is missing hooks/hook.js.", "Node.js is not found."},
         "Repair Claude Code Integration",
         "Repair Codex Integration"},
    };
    for (const auto& c : cases) {
        for (test::FakeAgentIntegration* f : {&fakes.claude, &fakes.codex, &fakes.antigravity})
            f->setHealth(c.health);
        window.reset();
        open();
        ASSERT_TRUE(settled("codexIntegration"));
        EXPECT_EQ(healthTexts("claudeIntegration"), c.claude);
        EXPECT_EQ(healthTexts("codexIntegration"), c.other);
        EXPECT_EQ(healthTexts("antigravityIntegration"), c.other);
        EXPECT_EQ(button("claudeIntegration", "setupButton")->text(), c.claudeButton);
        EXPECT_EQ(button("codexIntegration", "setupButton")->text(), c.codexButton);
        // One symbol per warning for the compact look, one for the title
        // of Claude Code's.
        auto* view = panel("codexIntegration")->findChild<IntegrationHealthView*>();
        EXPECT_EQ(view->findChildren<QLabel*>("healthSymbol").size(), c.other.size());
        EXPECT_EQ(panel("claudeIntegration")->findChildren<QLabel*>("healthSymbol").size(), 1);
        EXPECT_EQ(button("claudeIntegration", "enableButton")->isVisibleTo(window.get()), false);
    }
    EXPECT_EQ(fakes.claude.onMainThread + fakes.codex.onMainThread, 0);
}

// Codex's health is read off the main thread; until it answers the
// section shows none and the button its first title.
TEST_F(SettingsAgentSectionsTest, CodexHealthArrivesFromTheWorker) {
    test::FakeAgents fakes;
    hooks.lookup = fakes.lookup();
    hooks.whenAgentsKnown = [](QObject*, std::function<void(const std::set<AgentKind>&)> fn) {
        fn({AgentKind::codex});
    };
    fakes.codex.setHealth(IntegrationHealth::installed());
    fakes.codex.holdInstalls = true;
    // Something slow ahead of it on the worker.
    IntegrationRuns::inBackground(
        nullptr, [&] { return fakes.codex.install(); }, [](const std::string&) {});
    open();
    EXPECT_EQ(healthTexts("codexIntegration"), QStringList{});
    EXPECT_EQ(button("codexIntegration", "setupButton")->text(), "Set up Codex Integration");
    const int readsBefore = fakes.codex.healthReads;
    fakes.codex.holdInstalls = false;
    ASSERT_TRUE(settled("codexIntegration"));
    EXPECT_GT(fakes.codex.healthReads, readsBefore);
    EXPECT_EQ(healthTexts("codexIntegration"), QStringList{"Installed and running"});
    EXPECT_EQ(button("codexIntegration", "setupButton")->text(), "Re-run setup");
}

// A switched-off plugin offers to turn it back on beside the setup button;
// once on, only the setup button stays.
TEST_F(SettingsAgentSectionsTest, SwitchedOffPluginIsTurnedBackOn) {
    const struct {
        std::vector<std::string> changed;
        std::optional<std::string> failure;
        const char* message;
        bool stillOff;
    } cases[] = {
        {{"~/.claude"}, std::nullopt, "Enabled. Run /reload-plugins in sessions already open.", false},
        {{}, std::nullopt, "It was already on.", false},
        {{}, "settings.json in ~/.claude is not a JSON object.",
         "Couldn't enable it: settings.json in ~/.claude is not a JSON object.", true},
    };
    for (const auto& c : cases) {
        test::FakeAgents fakes;
        hooks.lookup = fakes.lookup();
        fakes.claude.installed = true;
        fakes.claude.disabled = true;
        fakes.claude.setEnabledRoots(c.changed);
        fakes.claude.failWith(c.failure);
        window.reset();
        open();
        QPushButton* enable = button("claudeIntegration", "enableButton");
        QPushButton* setup = button("claudeIntegration", "setupButton");
        ASSERT_TRUE(enable->isVisibleTo(window.get()));
        EXPECT_TRUE(setup->isVisibleTo(window.get()));
        EXPECT_EQ(enable->text(), "Turn the zorvik plugin back on");
        enable->click();
        ASSERT_TRUE(settled("claudeIntegration"));
        EXPECT_EQ(message("claudeIntegration"), c.message);
        EXPECT_EQ(enable->isVisibleTo(window.get()), c.stillOff);
        EXPECT_TRUE(setup->isVisibleTo(window.get()));
        EXPECT_EQ(fakes.claude.enables, 1);
        EXPECT_EQ(fakes.claude.onMainThread, 0);
        EXPECT_TRUE(events.empty()) << "enabling records nothing";
    }
}

// An install runs on the worker with the section's buttons greyed; its
// line, the telemetry event and a fresh health follow, whether it worked or
// not. A new opening starts without the line.
TEST_F(SettingsAgentSectionsTest, InstallsReportRecordAndReadTheHealthAgain) {
    test::FakeAgents fakes;
    hooks.lookup = fakes.lookup();
    fakes.claude.setInstallMessage("Installed the zorvik plugin for Claude Code in ~/.claude.");
    open();
    QPushButton* setup = button("claudeIntegration", "setupButton");
    EXPECT_EQ(setup->text(), "Set up Claude Code Integration");

    fakes.claude.failWith("Couldn't write ~/.claude/settings.json: the disk is full.");
    fakes.claude.holdInstalls = true;
    const int readsBefore = fakes.claude.healthReads;
    setup->click();
    EXPECT_TRUE(panel("claudeIntegration")->busy());
    EXPECT_FALSE(setup->isEnabled());
    EXPECT_FALSE(folders()->findChild<QPushButton*>("addConfigDir")->isEnabled());
    EXPECT_TRUE(window->findChild<QCheckBox*>("controlServerEnabled")->isEnabled()) << "switches are no buttons";
    fakes.claude.holdInstalls = false;
    ASSERT_TRUE(settled("claudeIntegration"));
    EXPECT_TRUE(setup->isEnabled());
    EXPECT_EQ(message("claudeIntegration"), "Failed: Couldn't write ~/.claude/settings.json: the disk is full.");
    EXPECT_GT(fakes.claude.healthReads, readsBefore);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], TelemetryEvent(TelemetryEvent::ClaudeIntegrationInstalled{false}));

    fakes.claude.failWith(std::nullopt);
    setup->click();
    ASSERT_TRUE(settled("claudeIntegration"));
    EXPECT_EQ(message("claudeIntegration"), "Installed the zorvik plugin for Claude Code in ~/.claude.");
    EXPECT_EQ(healthTexts("claudeIntegration"),
              QStringList{QString::fromUtf8("Hooks installed \u2014 sessions report their status")});
    EXPECT_EQ(setup->text(), "Re-run setup");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], TelemetryEvent(TelemetryEvent::ClaudeIntegrationInstalled{true}));
    EXPECT_EQ(fakes.claude.onMainThread, 0);

    window->close();
    open();
    EXPECT_EQ(message("claudeIntegration"), QString());
}

// Codex's and Antigravity's installs say how they went and record nothing.
TEST_F(SettingsAgentSectionsTest, OtherAgentsInstallsRecordNothing) {
    test::FakeAgents fakes;
    hooks.lookup = fakes.lookup();
    hooks.whenAgentsKnown = [](QObject*, std::function<void(const std::set<AgentKind>&)> fn) {
        fn({AgentKind::codex, AgentKind::antigravity});
    };
    fakes.antigravity.failWith("`agy` is not on your login shell's PATH.");
    open();
    ASSERT_TRUE(settled("codexIntegration"));
    button("codexIntegration", "setupButton")->click();
    button("antigravityIntegration", "setupButton")->click();
    ASSERT_TRUE(settled("codexIntegration"));
    ASSERT_TRUE(settled("antigravityIntegration"));
    EXPECT_EQ(message("codexIntegration"), "Installed.");
    EXPECT_EQ(healthTexts("codexIntegration"), QStringList{"Installed and running"});
    EXPECT_EQ(message("antigravityIntegration"), "Failed: `agy` is not on your login shell's PATH.");
    EXPECT_TRUE(events.empty());
}

// Explanations draw their inline markup.
TEST_F(SettingsAgentSectionsTest, ExplanationsDrawCodeAndItalics) {
    tool("codex", "exit 0\n");
    open();
    QStringList texts;
    for (QLabel* l : window->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.filter("Installs the <code>zorvik</code> plugin for Claude Code").size() == 1);
    EXPECT_TRUE(texts.filter("What it cannot report is <i>why</i> a session ended").size() == 1);
    EXPECT_TRUE(texts.filter("&quot;close the session when Claude exits&quot;").size() == 1);
}

// Switching agents' control off greys typing but keeps its value; the
// switches follow a change made elsewhere without writing it back.
TEST_F(SettingsAgentSectionsTest, ControlSwitches) {
    config->setControlAllowInput(true);
    open();
    auto* control = window->findChild<QCheckBox*>("controlServerEnabled");
    auto* typing = window->findChild<QCheckBox*>("controlAllowInput");
    EXPECT_EQ(control->text(), "Let agents control Zorvik");
    EXPECT_EQ(typing->text(), "Let agents type into sessions");
    EXPECT_TRUE(control->isChecked());
    EXPECT_TRUE(typing->isEnabled());

    control->click();
    EXPECT_FALSE(config->controlServerEnabled());
    EXPECT_FALSE(typing->isEnabled());
    EXPECT_TRUE(typing->isChecked());
    EXPECT_TRUE(config->controlAllowInput()) << "the stored value stays";

    config->setControlServerEnabled(true);
    EXPECT_TRUE(control->isChecked());
    EXPECT_TRUE(typing->isEnabled());
    typing->click();
    EXPECT_FALSE(config->controlAllowInput());
    EXPECT_TRUE(events.empty()) << "these switches record no setting change";
}

// The real Claude Code integration, plugin installed in ~/.claude: a
// folder outside home holds the plugin by the time it is listed, and the
// health no longer names it.
TEST_F(SettingsAgentSectionsTest, AddedFolderHoldsThePluginBeforeItIsListed) {
    test::offMain([] { return ClaudeIntegration().install(); });
    QTemporaryDir outside;
    const fs::path folder = fs::canonical(outside.path().toStdString()) / "claude-work";
    fs::create_directories(folder);
    open();
    EXPECT_EQ(roots(), "~/.claude");
    EXPECT_EQ(healthTexts("claudeIntegration"),
              QStringList{QString::fromUtf8("Hooks installed \u2014 sessions report their status")});

    chosenConfigDir = folder.string();
    bool listedBeforeInstalled = false;
    folders()->findChild<QPushButton*>("addConfigDir")->click();
    EXPECT_EQ(config->claudeConfigDirs(), std::vector<std::string>{folder.string()});
    EXPECT_EQ(removeRows(), std::vector<std::string>{folder.string()});
    ASSERT_TRUE(test::spinUntil([&] {
        const bool listed = roots().find(folder.string()) != std::string::npos;
        if (listed && !fs::exists(ClaudeIntegration::pluginFolder(folder)))
            listedBeforeInstalled = true;
        return listed && !panel("claudeIntegration")->busy();
    }));
    EXPECT_FALSE(listedBeforeInstalled);
    EXPECT_TRUE(fs::is_directory(folder / "skills" / "zorvik"));
    EXPECT_EQ(roots(), "~/.claude|" + folder.string());
    for (const QString& line : healthTexts("claudeIntegration"))
        EXPECT_FALSE(line.contains("claude-work")) << line.toStdString();
    EXPECT_EQ(healthTexts("claudeIntegration"),
              QStringList{QString::fromUtf8("Hooks installed \u2014 sessions report their status")});
}

// A FIFO named settings.json in ~/.claude: opening the window and running
// setup neither hang the window nor leave the section greyed; the health
// says why the file was not used.
TEST_F(SettingsAgentSectionsTest, AFifoInPlaceOfClaudesSettingsIsASentenceNotAGreyButton) {
    test::offMain([] { return ClaudeIntegration().install(); });
    ASSERT_EQ(::mkfifo((root / ".claude/settings.json").c_str(), 0600), 0);
    const QString sentence = QString::fromUtf8("\u2022 ") +
                             "~/.claude/settings.json can't be read (it is not a regular file), so Zorvik can't "
                             "tell whether the zorvik plugin is switched on there or take its old hooks out. "
                             "Replace it with a plain file and re-run setup.";
    open();
    EXPECT_TRUE(healthTexts("claudeIntegration").contains(sentence))
        << healthTexts("claudeIntegration").join("|").toStdString();
    button("claudeIntegration", "setupButton")->click();
    ASSERT_TRUE(settled("claudeIntegration"));
    EXPECT_TRUE(button("claudeIntegration", "setupButton")->isEnabled());
    ASSERT_TRUE(panel("claudeIntegration")->message());
    EXPECT_NE(panel("claudeIntegration")->message()->find("Installed the zorvik plugin"), std::string::npos);
    EXPECT_TRUE(healthTexts("claudeIntegration").contains(sentence));
    struct stat st {};
    ASSERT_EQ(::lstat((root / ".claude/settings.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the user's file stays as it is";
}

// Adding a stored folder again does nothing at all; adding one the home
// scan finds adds a "Remove" row and leaves the roots as they were;
// removing the only added folder empties the list; a stored folder that
// was deleted keeps its row and is no root.
TEST_F(SettingsAgentSectionsTest, AddingAgainFoundFoldersRemovingAndMissingFolders) {
    const fs::path found = root / ".claude-work";
    fs::create_directories(found / "todos"); // in use, so the home scan finds it
    open();
    const std::string before = roots();
    EXPECT_EQ(before, "~/.claude|~/.claude-work");
    EXPECT_TRUE(removeRows().empty());

    chosenConfigDir = found.string();
    folders()->findChild<QPushButton*>("addConfigDir")->click();
    ASSERT_TRUE(settled("claudeIntegration"));
    EXPECT_EQ(config->claudeConfigDirs(), std::vector<std::string>{found.string()});
    EXPECT_EQ(removeRows(), std::vector<std::string>{found.string()});
    EXPECT_EQ(roots(), before) << "roots are listed once";

    int changes = 0;
    QObject::connect(config.get(), &AppConfig::settingChanged, [&](SettingId id) {
        changes += id == SettingId::claudeConfigDirs;
    });
    folders()->findChild<QPushButton*>("addConfigDir")->click();
    EXPECT_FALSE(panel("claudeIntegration")->busy()) << "nothing to bring up to date";
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(config->claudeConfigDirs(), std::vector<std::string>{found.string()});

    // Cancelled: nothing happens.
    chosenConfigDir.reset();
    folders()->findChild<QPushButton*>("addConfigDir")->click();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(choosings, 3);

    // An outside folder, added then removed.
    QTemporaryDir outside;
    const fs::path other = fs::canonical(outside.path().toStdString());
    chosenConfigDir = other.string();
    folders()->findChild<QPushButton*>("addConfigDir")->click();
    ASSERT_TRUE(settled("claudeIntegration"));
    EXPECT_EQ(roots(), "~/.claude|~/.claude-work|" + other.string());
    EXPECT_EQ(removeRows(), (std::vector<std::string>{found.string(), other.string()}));

    auto removeButton = [&](const std::string& path) -> QPushButton* {
        for (QWidget* row : folders()->findChildren<QWidget*>("addedConfigDir"))
            if (row->isVisibleTo(window.get()) &&
                row->findChild<QLabel*>("addedConfigDirPath")->text().toStdString() == path)
                return row->findChild<QPushButton*>("removeConfigDir");
        return nullptr;
    };
    removeButton(other.string())->click();
    test::drainMainQueue();
    EXPECT_EQ(config->claudeConfigDirs(), std::vector<std::string>{found.string()});
    EXPECT_EQ(removeRows(), std::vector<std::string>{found.string()});
    EXPECT_EQ(roots(), before);

    // The found folder, removed: still found by the home scan.
    removeButton(found.string())->click();
    test::drainMainQueue();
    EXPECT_TRUE(config->claudeConfigDirs().empty());
    EXPECT_TRUE(removeRows().empty());
    EXPECT_EQ(roots(), before);

    // A stored folder that was deleted since.
    const fs::path gone = other / "gone";
    config->setClaudeConfigDirs({gone.string()});
    test::drainMainQueue();
    EXPECT_EQ(removeRows(), std::vector<std::string>{gone.string()});
    EXPECT_EQ(roots(), before);
    EXPECT_EQ(ClaudeConfig::userAdded(), std::vector<std::string>{gone.string()});
}

// The Codex install runs the `codex` tool, here one that takes 5 s: the
// window keeps drawing and its search field keeps taking typing meanwhile.
TEST_F(SettingsAgentSectionsTest, WindowStaysResponsiveWhileCodexInstalls) {
    tool("codex", "[ \"$1\" = plugin ] && sleep 5\nexit 0\n");
    open();
    ASSERT_TRUE(settled("codexIntegration"));
    QPushButton* setup = button("codexIntegration", "setupButton");
    setup->click();
    ASSERT_TRUE(panel("codexIntegration")->busy());
    EXPECT_FALSE(setup->isEnabled());

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    window->searchField()->installEventFilter(&counter);
    window->searchField()->setFocus();
    for (const char* key : {"c", "o", "d", "e"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
        QApplication::sendEvent(window->searchField(), &press);
        test::drainMainQueue();
    }
    EXPECT_EQ(window->query(), "code");
    EXPECT_TRUE(test::spinUntil([&] { return counter.paints > 0; }, 2000)) << "the window repainted";
    EXPECT_TRUE(panel("codexIntegration")->busy()) << "all of that while the install was still running";
    // "code" is in "codex", which the Claude Code section also names.
    EXPECT_EQ(agentsShown(shown()), (std::set<std::string>{"claudeIntegration", "codexIntegration"}));

    ASSERT_TRUE(settled("codexIntegration"));
    EXPECT_FALSE(message("codexIntegration").isEmpty());
    EXPECT_TRUE(setup->isEnabled());
}

} // namespace
} // namespace zorvik
