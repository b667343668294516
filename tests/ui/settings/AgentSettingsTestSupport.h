#pragma once

#include "../../status/ClaudeHome.h"
#include "../../status/FakeAgentIntegration.h"
#include "SettingsTestSupport.h"
#include "catalog/LoginShell.h"
#include "status/integrations/AntigravityIntegration.h"
#include "status/integrations/CodexIntegration.h"
#include "ui/settings/ClaudeConfigDirsBlock.h"
#include "ui/settings/IntegrationPanel.h"
#include "ui/settings/SettingsSections.h"

#include <QLabel>
#include <QPushButton>

#include <sys/stat.h>

namespace zorvik::test {

// The Settings window with the agent sections, in a temporary HOME whose
// login shell finds what the test puts in its "bin" folder (a `node` from
// the start). The shell is asked afresh for every window, as a new launch
// would; the folder chooser answers what the test chose.
struct AgentSettingsFixture : SettingsFixture {
    std::filesystem::path root = std::filesystem::canonical(home.path());
    std::filesystem::path bin = root / "bin";
    ScopedEnv noConfigDir{"CLAUDE_CONFIG_DIR", std::nullopt};
    ScopedEnv noCodexHome{"CODEX_HOME", std::nullopt};
    std::optional<ScopedEnv> shell;
    AgentSettingsHooks hooks;
    std::optional<std::string> chosenConfigDir;
    int choosings = 0;

    AgentSettingsFixture() {
        ClaudeConfig::setUserAdded({});
        std::filesystem::create_directories(bin);
        tool("node", "");
        shell.emplace("SHELL", writeNoisyShell(root, bin).string());
        NodeProbe::probeNow();
        hooks.whenAgentsKnown = [](QObject*, std::function<void(const std::set<AgentKind>&)> fn) {
            const auto out = LoginShell::output(AgentKinds::probeCommand(), std::chrono::seconds(20));
            fn(out ? AgentKinds::installedFromCommandOutput(*out) : std::set<AgentKind>{});
        };
        hooks.chooseConfigDir = [this](QWidget*) {
            ++choosings;
            return chosenConfigDir;
        };
        services.agentSections = [this](SettingsPage& page) {
            return SettingsSections::agentIntegrations(page, hooks);
        };
    }
    ~AgentSettingsFixture() override {
        ClaudeConfig::setUserAdded({});
        CodexIntegration::forgetExecutable();
        AntigravityIntegration::forgetExecutable();
    }

    // A shell script on the login shell's PATH.
    void tool(const std::string& name, const std::string& body) {
        const auto path = bin / name;
        writeFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        CodexIntegration::forgetExecutable();
        AntigravityIntegration::forgetExecutable();
    }

    IntegrationPanel* panel(const std::string& section) {
        SettingsSection* s = this->section(section);
        return s ? s->findChild<IntegrationPanel*>() : nullptr;
    }
    QPushButton* button(const std::string& section, const char* name) {
        return panel(section)->findChild<QPushButton*>(name);
    }
    // The texts of the health line, top to bottom.
    QStringList healthTexts(const std::string& section) {
        QStringList out;
        auto* view = panel(section)->findChild<IntegrationHealthView*>();
        if (!view->isVisibleTo(window.get()))
            return out;
        for (QLabel* l : view->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                out << l->text();
        return out;
    }
    QString message(const std::string& section) {
        auto* label = panel(section)->findChild<QLabel*>("integrationMessage");
        return label->isVisibleTo(window.get()) ? label->text() : QString();
    }
    // Waits for the section's action or health read to end.
    bool settled(const std::string& section) {
        if (!spinUntil([&] { return !panel(section)->busy(); }))
            return false;
        IntegrationRuns::queue().sync([] {}); // a health read queued behind it
        drainMainQueue();
        return true;
    }
    ClaudeConfigDirsBlock* folders() { return window->findChild<ClaudeConfigDirsBlock*>(); }
    // The roots as listed, joined by "|".
    std::string roots() { return folders()->shownRoots().join("|").toStdString(); }
    std::vector<std::string> removeRows() {
        std::vector<std::string> out;
        for (QLabel* l : folders()->findChildren<QLabel*>("addedConfigDirPath"))
            if (l->isVisibleTo(window.get()))
                out.push_back(l->text().toStdString());
        return out;
    }
};

} // namespace zorvik::test
