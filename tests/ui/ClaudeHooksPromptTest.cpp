/*
 * Drives the sheet that explains why an agent's row is blank, from the state it opens in, through
 * installing or enabling the plugin, to what a dismissal leaves behind. In most tests the fixture
 * puts fake agents behind the lookup given to the sheet: a test sets an agent's flags, calls
 * open(), presses buttons found by object name and lets settle() wait for the work. Results are
 * read from labels, the fakes' counters, recorded telemetry, the store, the agent setup and the
 * saved config. Other tests build the sheet with the real integrations or an empty lookup, or let
 * a SheetPresenter raise it.
 */
#include "../status/ClaudeHome.h"
#include "../status/FakeAgentIntegration.h"
#include "status/integrations/ClaudeIntegration.h"
#include "UiTestSupport.h"
#include "telemetry/Telemetry.h"
#include "ui/ClaudeHooksPrompt.h"
#include "ui/SetupComparison.h"
#include "ui/SheetPresenter.h"
#include "ui/WindowSheets.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace zorvik::test {
namespace {

using State = ClaudeHooksPrompt::State;

// One set of fakes and one event list serve a whole test, however many sheets it opens. Flags,
// failures and events therefore carry over from one sheet to the next unless the test resets them.
struct PromptTest : ::testing::Test, UiFixture {
    FakeAgents agents;
    std::vector<TelemetryEvent> events;

    PromptTest() {
        // The recorder holds `this` and appends in order, so tests can compare the complete list
        // of install events.
        store.setEventRecorder([this](const TelemetryEvent& e) { events.push_back(e); });
    }

    // Sets the agent and the overlay flag before building the sheet, as the application's state
    // would have them. The sheet is made directly, without a presenter, so clearing the flag later
    // does not destroy it and the test can go on reading it. Set the fake's flags before calling
    // this.
    std::unique_ptr<ClaudeHooksPrompt> open(AgentKind agent) {
        parts.agentSetup().setPromptAgent(agent);
        store.window().setOpen(Overlay::claudeHooksPrompt, true);
        auto p = std::make_unique<ClaudeHooksPrompt>(store, parts.agentSetup(), *config, nullptr, agents.lookup());
        p->show();
        return p;
    }

    static QString text(ClaudeHooksPrompt& p, const char* name) {
        auto* l = p.findChild<QLabel*>(name);
        return l ? l->text() : QString("<none>");
    }
    // Null when the button does not exist; callers dereference it at once, so a wrong name crashes
    // the test.
    static QPushButton* button(ClaudeHooksPrompt& p, const char* name) { return p.findChild<QPushButton*>(name); }
    // True when the widget exists and would show whenever the sheet does. A missing widget counts
    // as not shown.
    static bool shown(ClaudeHooksPrompt& p, const char* name) {
        auto* w = p.findChild<QWidget*>(name);
        return w && w->isVisibleTo(&p);
    }
    // Runs the event loop until the install or enable has reported back. The assertion returns
    // from this helper alone: after a timeout the test is marked failed but carries on. The name
    // hides UiFixture::settle, which has to be called with its class name.
    static void settle(ClaudeHooksPrompt& p) { ASSERT_TRUE(spinUntil([&] { return !p.busy(); })); }

    // Picks the Claude Code install events out of all that was recorded and turns each into "true"
    // or "false" by its outcome. Strings make a failed comparison easy to read.
    std::vector<std::string> claudeInstallEvents() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (const auto* installed = std::get_if<TelemetryEvent::ClaudeIntegrationInstalled>(&e.kind()))
                out.push_back(installed->succeeded ? "true" : "false");
        return out;
    }

    std::filesystem::path configPath() const { return home.path() / "config" / "config.json"; }

    void screenshot(QWidget& w, const std::string& name) {
        const std::filesystem::path dir = std::filesystem::path(ZORVIK_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
    }
};

// Walks through combinations of agent, installed and disabled, and checks the state and texts each
// leads to. A null body means the text is not checked for that row.
TEST_F(PromptTest, EachStateSaysWhyTheRowIsBlankAndOffersOneWayForward) {
    struct Case {
        AgentKind agent;
        bool present, disabled;
        State state;
        const char* title;
        const char* body;
        const char* action; // the one action shown
        const char* actionText;
        const char* footer;
    };
    const Case cases[] = {
        {AgentKind::codex, false, false, State::notInstalled, "This session is running Codex",
         "Zorvik can't tell what it's doing yet. Install the zorvik plugin for Codex and every row reports itself "
         "\u2014 so you know which session needs you without checking each one.",
         "promptInstallButton", "Set up Codex Integration", "Not now"},
        {AgentKind::claude, true, false, State::notRunningHere, "Zorvik's plugin isn't running here",
         "The zorvik plugin is installed but isn't loaded in this session, so nothing is reporting back. It may be "
         "switched off, or this session started before it was installed.",
         "promptReloadHint", "/reload-plugins", "Done"},
        {AgentKind::antigravity, true, false, State::notRunningHere, "Zorvik's plugin isn't running here", nullptr,
         "promptReloadHint", "start a new Antigravity session", "Done"},
        // Switched off wins over present.
        {AgentKind::antigravity, true, true, State::switchedOff, "Zorvik's plugin is switched off",
         "Antigravity has Zorvik's plugin disabled, so no session is reporting anything and every row will sit blank.",
         "promptEnableHint", "or: agy plugin enable zorvik", "Done"},
        {AgentKind::claude, true, true, State::switchedOff, "Zorvik's plugin is switched off", nullptr,
         "promptEnableHint", "or: /plugin  \u2192  enable zorvik@skills-dir", "Done"},
        {AgentKind::codex, true, true, State::switchedOff, "Zorvik's plugin is switched off", nullptr,
         "promptEnableHint", "or: codex plugin enable zorvik@zorvik", "Done"},
    };
    // The widgets that can fill the action area. Each is checked in every case, so one left
    // visible from another state is noticed.
    const char* actions[] = {"promptInstallButton", "promptReloadHint", "promptEnableHint", "promptDoneText"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(displayName(c.agent)) + " " + c.title);
        agents.of(c.agent).installed = c.present;
        agents.of(c.agent).disabled = c.disabled;
        auto p = open(c.agent);
        EXPECT_EQ(p->state(), c.state);
        EXPECT_EQ(p->size(), QSize(520, 440));
        EXPECT_EQ(text(*p, "promptTitle"), QString::fromUtf8(c.title));
        if (c.body)
            EXPECT_EQ(text(*p, "promptBody"), QString::fromUtf8(c.body));
        // Shown must equal being the expected one, which tests the presence of one widget and the
        // absence of the others in a single line.
        for (const char* a : actions)
            EXPECT_EQ(shown(*p, a), std::string(a) == c.action) << a;
        auto* action = p->findChild<QWidget*>(c.action);
        ASSERT_NE(action, nullptr);
        // The action is a button in one state and a label in others, so the button cast is tried
        // first and the label used when it gives null.
        const QString shownText = qobject_cast<QPushButton*>(action) ? qobject_cast<QPushButton*>(action)->text()
                                                                      : qobject_cast<QLabel*>(action)->text();
        EXPECT_EQ(shownText, QString::fromUtf8(c.actionText));
        // The enable button accompanies the hint in this state. It is checked apart because the
        // list above expects a single match.
        if (c.state == State::switchedOff)
            EXPECT_TRUE(shown(*p, "promptEnableButton"));
        EXPECT_EQ(button(*p, "promptDismissButton")->text(), c.footer);
        EXPECT_EQ(text(*p, "promptSettingsPointer"),
                  QString::fromUtf8("Settings \u25b8 ") + QString::fromUtf8(displayName(c.agent).data()) +
                      " integration");
        EXPECT_FALSE(shown(*p, "promptMessage"));
        // The fakes outlive the round, and a later row may concern another agent; each is put back
        // to absent and enabled.
        agents.of(c.agent).installed = false;
        agents.of(c.agent).disabled = false;
    }
}

// Follows three installs in one test: a Claude Code success, a Codex failure and a Claude Code
// failure. The event list grows across them, so each check also shows what the steps before it
// recorded.
TEST_F(PromptTest, InstallTurnsTheSheetToDoneOrShowsTheFailure) {
    agents.claude.setInstallMessage("Installed the zorvik plugin in ~/.claude.");
    auto p = open(AgentKind::claude);
    // Return presses the sheet's way forward.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, and no event loop has run since. The sheet can
    // therefore be seen busy on the next line, before the install's result arrives.
    QApplication::sendEvent(p.get(), &enter);
    EXPECT_TRUE(p->busy());
    EXPECT_FALSE(button(*p, "promptInstallButton")->isEnabled()) << "one install at a time";
    settle(*p);
    EXPECT_EQ(agents.claude.installs, 1);
    // Counts calls made on the main thread; zero means the work ran elsewhere.
    EXPECT_EQ(agents.claude.onMainThread, 0) << "the window never waits for an install";
    EXPECT_EQ(p->state(), State::done);
    EXPECT_EQ(text(*p, "promptTitle"), "Done");
    EXPECT_EQ(text(*p, "promptBody"), "Sessions you start from now on will report themselves.");
    EXPECT_TRUE(shown(*p, "promptDoneText"));
    EXPECT_EQ(text(*p, "promptDoneText"), "Reporting is back on");
    EXPECT_EQ(text(*p, "promptMessage"), "Installed the zorvik plugin in ~/.claude.");
    EXPECT_EQ(button(*p, "promptDismissButton")->text(), "Done");
    // One entry: a single key press led to a single recorded install.
    EXPECT_EQ(claudeInstallEvents(), std::vector<std::string>{"true"});

    // A failing Codex install keeps its state and button, and records nothing.
    agents.codex.failWith("Codex couldn't add the plugin: the marketplace is unreachable.");
    auto q = open(AgentKind::codex);
    button(*q, "promptInstallButton")->click();
    settle(*q);
    // A failure must leave a way to try again, so the state, the visible button and its enabled
    // look are all checked.
    EXPECT_EQ(q->state(), State::notInstalled);
    EXPECT_TRUE(shown(*q, "promptInstallButton"));
    EXPECT_TRUE(button(*q, "promptInstallButton")->isEnabled());
    EXPECT_EQ(text(*q, "promptMessage"), "Failed: Codex couldn't add the plugin: the marketplace is unreachable.");
    EXPECT_EQ(button(*q, "promptDismissButton")->text(), "Not now");
    // Still the one entry from before: the failed Codex install added nothing to the Claude Code
    // events.
    EXPECT_EQ(claudeInstallEvents(), std::vector<std::string>{"true"});

    // A failing Claude Code install is recorded as failed.
    agents.claude.installed = false;
    agents.claude.failWith("Couldn't write ~/.claude/settings.json.");
    auto r = open(AgentKind::claude);
    button(*r, "promptInstallButton")->click();
    settle(*r);
    EXPECT_EQ(text(*r, "promptMessage"), "Failed: Couldn't write ~/.claude/settings.json.");
    // In order: the success from the first part, then this failure.
    EXPECT_EQ(claudeInstallEvents(), (std::vector<std::string>{"true", "false"}));
}

// Covers the outcomes of the enable button: a changed config file, nothing to change, and a
// failure.
TEST_F(PromptTest, TurningThePluginBackOnSaysWhatChanged) {
    agents.codex.installed = true;
    agents.codex.disabled = true;
    // The files the fake says it changed. With one listed the sheet reports "Enabled" and how to
    // refresh open sessions; the Claude Code part below lists none and gets "It was already on."
    agents.codex.setEnabledRoots({"/home/u/.codex/config.toml"});
    auto p = open(AgentKind::codex);
    button(*p, "promptEnableButton")->click();
    settle(*p);
    EXPECT_EQ(agents.codex.enables, 1);
    // Enabling must not install the plugin again, as it is already present.
    EXPECT_EQ(agents.codex.installs, 0);
    EXPECT_EQ(agents.codex.onMainThread, 0);
    EXPECT_EQ(p->state(), State::done);
    EXPECT_FALSE(p->pluginDisabled());
    EXPECT_EQ(text(*p, "promptMessage"), QString::fromUtf8("Enabled. In sessions already open: start a new Codex "
                                                           "session \u2014 new ones pick it up on their own."));

    agents.claude.installed = true;
    agents.claude.disabled = true;
    auto q = open(AgentKind::claude);
    button(*q, "promptEnableButton")->click();
    settle(*q);
    // Finding nothing to change still counts as success and ends in the done state.
    EXPECT_EQ(text(*q, "promptTitle"), "Done");
    EXPECT_EQ(text(*q, "promptMessage"), "It was already on.");
    EXPECT_TRUE(claudeInstallEvents().empty()) << "switching on records nothing here";

    agents.antigravity.installed = true;
    agents.antigravity.disabled = true;
    agents.antigravity.failWith("Couldn't write ~/.gemini/config/config.json.");
    auto r = open(AgentKind::antigravity);
    button(*r, "promptEnableButton")->click();
    settle(*r);
    // After a failure the sheet stays in its state, so the enable button remains the way forward.
    EXPECT_EQ(r->state(), State::switchedOff);
    EXPECT_EQ(text(*r, "promptMessage"), "Couldn't enable it: Couldn't write ~/.gemini/config/config.json.");
}

// What is remembered depends on the agent and on whether the plugin was missing when the sheet
// opened. Claude Code without it sets the saved setting, another agent joins a set kept for the
// run, and a silent plugin gets a time. Each part also checks that a neighbouring record stays
// untouched.
TEST_F(PromptTest, DismissingRemembersTheRightThing) {
    // Claude Code without its plugin: the setting, saved to config.json.
    {
        auto p = open(AgentKind::claude);
        button(*p, "promptDismissButton")->click();
        EXPECT_FALSE(store.window().isOpen(Overlay::claudeHooksPrompt));
        EXPECT_TRUE(config->claudeHooksPromptSeen());
        EXPECT_TRUE(parts.agentSetup().dismissedAgents().empty());
        // Named with its class because the fixture's own settle takes a sheet. It lets the pending
        // save reach the file before it is read.
        UiFixture::settle();
        std::ifstream in(configPath());
        // With exceptions turned off, a missing or broken file parses to a discarded value, which
        // fails the is_object check instead of throwing.
        const auto saved = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(saved.is_object());
        // The default is false, so a key that was not written fails here as well.
        EXPECT_EQ(saved.value("claudeHooksPromptSeen", false), true);
    }
    // Installed from the sheet, then dismissed: still the setting, since the
    // plugin was missing when the sheet appeared.
    config->setClaudeHooksPromptSeen(false);
    {
        auto p = open(AgentKind::claude);
        button(*p, "promptInstallButton")->click();
        settle(*p);
        button(*p, "promptDismissButton")->click();
        EXPECT_TRUE(config->claudeHooksPromptSeen());
        // By the time of the dismissal the plugin is installed, yet no silent time may be noted:
        // the state at opening decides.
        EXPECT_TRUE(parts.agentSetup().silentDismissedAt().empty());
    }
    // Codex without its plugin: remembered for this run only.
    {
        auto p = open(AgentKind::codex);
        button(*p, "promptDismissButton")->click();
        // Compares the entire set, so this also shows that the earlier Claude Code dismissals were
        // not added to it.
        EXPECT_EQ(parts.agentSetup().dismissedAgents(), std::set<AgentKind>{AgentKind::codex});
    }
    // A present but silent plugin: only the time; the setting is left alone.
    config->setClaudeHooksPromptSeen(false);
    agents.claude.installed = true;
    {
        // Taken before the sheet opens, as a lower bound for the time the dismissal stores.
        const auto before = std::chrono::system_clock::now();
        auto p = open(AgentKind::claude);
        // Escape closes the sheet the same way as the footer button.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(p.get(), &esc);
        EXPECT_FALSE(store.window().isOpen(Overlay::claudeHooksPrompt));
        EXPECT_FALSE(p->isVisible());
        // Stops the test if there is no entry, because at() on the next line would throw.
        ASSERT_EQ(parts.agentSetup().silentDismissedAt().count(AgentKind::claude), 1u);
        EXPECT_GE(parts.agentSetup().silentDismissedAt().at(AgentKind::claude), before);
        // The setting was reset just before this part, so a true value here could only come from
        // this dismissal.
        EXPECT_FALSE(config->claudeHooksPromptSeen());
    }
}

// Runs the whole path without fakes: the sheet, the real installer and the files it writes.
TEST_F(PromptTest, InstallsTheRealClaudeCodePlugin) {
    ClaudeHome h;
    std::filesystem::create_directories(h.claude);
    parts.agentSetup().setPromptAgent(AgentKind::claude);
    ClaudeHooksPrompt p(store, parts.agentSetup(), *config); // the real integrations
    p.show();
    EXPECT_EQ(p.state(), State::notInstalled);
    button(p, "promptInstallButton")->click();
    settle(p);
    EXPECT_EQ(p.state(), State::done);
    EXPECT_EQ(text(p, "promptMessage"), "Installed the zorvik plugin for Claude Code in ~/.claude. Run "
                                        "/reload-plugins in any session already open.");
    // Asks a newly made integration, so the answer does not rest on what the sheet believes about
    // its own install.
    EXPECT_TRUE(ClaudeIntegration().isPluginInstalled());
    EXPECT_EQ(claudeInstallEvents(), std::vector<std::string>{"true"});
}

TEST_F(PromptTest, AnAgentWithoutAnIntegrationGetsTheNotInstalledTextsAndInertButtons) {
    parts.agentSetup().setPromptAgent(AgentKind::codex);
    // The lookup gives null for every agent, as when the application has no integration for one.
    // The sheet has to fall back to its not-installed texts and must not dereference the result.
    ClaudeHooksPrompt p(store, parts.agentSetup(), *config, nullptr, [](AgentKind) -> const AgentIntegration* { return nullptr; });
    p.show();
    EXPECT_EQ(p.state(), State::notInstalled);
    button(p, "promptInstallButton")->click();
    // Checked straight after the click: with nothing to run, the button must not start any work,
    // and no message, good or bad, may appear.
    EXPECT_FALSE(p.busy());
    EXPECT_FALSE(p.installMessage().has_value());
}

// Here the presenter owns the sheet, and the test changes just the store's flag and the window's
// visibility. It separates two endings: the store withdrawing the sheet and the user dismissing
// it.
TEST_F(PromptTest, TheWindowShowsTheSheetWhileTheStoreWantsIt) {
    QMainWindow window;
    window.resize(900, 600);
    SheetPresenter sheets(store.window(), &window);
    sheets.add(WindowSheets::setupPrompt(store, parts.agentSetup(), *config, agents.lookup()));
    // Asks the presenter afresh at every call, since the sheet is replaced during the test. The
    // cast gives null both when nothing is shown and when the sheet is of another type.
    struct {
        SheetPresenter& sheets;
        ClaudeHooksPrompt* prompt() const { return qobject_cast<ClaudeHooksPrompt*>(sheets.shown()); }
    } presenter{sheets};
    parts.agentSetup().setPromptAgent(AgentKind::codex);
    store.window().setOpen(Overlay::claudeHooksPrompt, true);
    EXPECT_EQ(presenter.prompt(), nullptr) << "a hidden window keeps it back";
    window.show();
    ASSERT_NE(presenter.prompt(), nullptr);
    // A QPointer turns null once the sheet is destroyed, which lets the test confirm the deletion
    // without touching freed memory.
    QPointer<ClaudeHooksPrompt> first = presenter.prompt();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), &window);
    EXPECT_TRUE(first->isModal());

    // The store withdraws it: gone, and no dismissal recorded.
    store.window().setOpen(Overlay::claudeHooksPrompt, false);
    EXPECT_EQ(presenter.prompt(), nullptr);
    // Deletion by deleteLater waits for the event loop, which this test does not run here, so the
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Withdrawal must not count as the user's choice, or the sheet would stay away from an agent
    // nobody dismissed it for.
    EXPECT_TRUE(parts.agentSetup().dismissedAgents().empty());

    // Raised again: a fresh sheet; the user's dismissal takes it down.
    store.window().setOpen(Overlay::claudeHooksPrompt, true);
    ASSERT_NE(presenter.prompt(), nullptr);
    EXPECT_FALSE(presenter.prompt()->installMessage().has_value());
    // The sheet is fetched anew for the click, as the pointer from the first one is null by now.
    button(*presenter.prompt(), "promptDismissButton")->click();
    EXPECT_EQ(presenter.prompt(), nullptr);
    EXPECT_FALSE(store.window().isOpen(Overlay::claudeHooksPrompt));
    EXPECT_EQ(parts.agentSetup().dismissedAgents(), std::set<AgentKind>{AgentKind::codex});
}

// Every state, dark and light, grabbed to build/screenshots/ for a look.
TEST_F(PromptTest, Screenshots) {
    // Opens one sheet in the given state, lets `act` bring it further, then takes the picture and
    // checks the layout. An empty `act` pictures the sheet as it opened. The flags are cleared at
    // the end so the next shot starts from an absent plugin, even after an install.
    auto shoot = [&](AgentKind agent, bool present, bool disabled, const std::string& name,
                     const std::function<void(ClaudeHooksPrompt&)>& act = {}) {
        agents.of(agent).installed = present;
        agents.of(agent).disabled = disabled;
        auto p = open(agent);
        if (act)
            act(*p);
        screenshot(*p, name);
        // Nothing spills out of the sheet: the footer sits inside it.
        auto* footer = p->findChild<QWidget*>("promptFooter");
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, so a footer
        // flush with the edge of the 440 pixel sheet ends at 439.
        EXPECT_LE(footer->geometry().bottom(), p->height()) << name;
        EXPECT_GE(footer->geometry().top(), p->findChild<QWidget*>("promptAction")->geometry().bottom()) << name;
        agents.of(agent).installed = false;
        agents.of(agent).disabled = false;
    };
    for (const char* themeID : {"zorvik-dark", "solarized-light"}) {
        config->setThemeID(themeID);
        // The theme goes into the file name, as in "prompt-done-zorvik-dark.png", so the second
        // round does not overwrite the first.
        const std::string t = std::string("-") + themeID + ".png";
        shoot(AgentKind::codex, false, false, "prompt-not-installed" + t);
        shoot(AgentKind::claude, true, false, "prompt-not-running-here" + t);
        shoot(AgentKind::claude, true, true, "prompt-switched-off" + t);
        agents.codex.setInstallMessage("Installed the zorvik plugin for Codex.");
        shoot(AgentKind::codex, false, false, "prompt-done" + t, [&](ClaudeHooksPrompt& p) {
            button(p, "promptInstallButton")->click();
            // Waits for the result; otherwise the picture would show the busy sheet and not its
            // message.
            settle(p);
        });
        agents.codex.failWith("Codex couldn't add the plugin: \u201ccodex\u201d was not found in your login shell.");
        shoot(AgentKind::codex, false, false, "prompt-failed" + t, [&](ClaudeHooksPrompt& p) {
            button(p, "promptInstallButton")->click();
            settle(p);
        });
        // Clears the failure, since the second theme uses the same fake and needs its install to
        // succeed for the done picture.
        agents.codex.failWith({});
        agents.antigravity.setEnabledRoots({"/home/u/.gemini/config/config.json"});
        shoot(AgentKind::antigravity, true, true, "prompt-enabled" + t, [&](ClaudeHooksPrompt& p) {
            button(p, "promptEnableButton")->click();
            settle(p);
        });
    }
}

} // namespace
} // namespace zorvik::test
