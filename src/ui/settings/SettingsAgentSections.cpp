// The agent integration sections: each agent's plugin health with its
// setup button, the switches that let agents drive Zorvik, and the Claude
// configuration folders.
#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "status/integrations/AntigravityIntegration.h"
#include "status/integrations/CodexIntegration.h"
#include "telemetry/TelemetryEvent.h"
#include "ui/settings/ClaudeConfigDirsBlock.h"
#include "ui/settings/IntegrationPanel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSections.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/kit/BoxLayouts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

namespace zorvik::SettingsSections {
namespace {

std::optional<std::string> chooseConfigDir(QWidget* parent) {
    // Qt's own chooser: it shows hidden folders and takes the "Add" title
    // whatever the desktop's chooser would do.
    QFileDialog dialog(parent, "Choose the directory CLAUDE_CONFIG_DIR points at.", QDir::homePath());
    dialog.setObjectName("configDirChooser");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setLabelText(QFileDialog::Accept, "Add");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir(dialog.selectedFiles().first()).absolutePath().toStdString();
}

AgentSettingsHooks withRunningAppDefaults(AgentSettingsHooks h) {
    h.fillDefaults();
    if (!h.codexPluginCached)
        h.codexPluginCached = [] { return CodexIntegration::installedVersion().has_value(); };
    if (!h.antigravityManifestPresent)
        h.antigravityManifestPresent = [] {
            std::error_code ec;
            return std::filesystem::exists(AntigravityIntegration::manifestPath(), ec);
        };
    if (!h.chooseConfigDir)
        h.chooseConfigDir = chooseConfigDir;
    return h;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A column of the given widgets, as one row of a section.
QWidget* stack(std::initializer_list<QWidget*> parts, int spacing = 6) {
    auto* box = new QWidget;
    auto* column = columnLayout(box, {}, spacing);
    for (QWidget* w : parts) {
        w->setParent(box);
        column->addWidget(w);
    }
    return box;
}

SettingsSection* claudeSection(SettingsPage& page, const AgentSettingsHooks& hooks) {
    AppConfig& c = page.config;
    auto* s = new SettingsSection("Claude Code integration",
                                  "claude integration hooks status line install setup repair broken missing not "
                                  "installed config directory claude_config_dir alternative mcp plugin control drive "
                                  "session type input agent agents codex antigravity");
    s->setObjectName("section.claudeIntegration");

    auto* panel = new IntegrationPanel(AgentKind::claude, hooks.lookup, IntegrationHealthView::Look::claude);
    SessionStore* store = &page.store;
    panel->installed = [store](bool succeeded) {
        store->recordEvent(TelemetryEvent::ClaudeIntegrationInstalled{succeeded});
    };
    s->addRow(stack({SettingsWidgets::richCaption(
                         "Installs the `zorvik` plugin for Claude Code into ~/.claude and every Claude config "
                         "directory found, including any CLAUDE_CONFIG_DIR. Zorvik no longer writes to your "
                         "settings.json: setup takes back out the hooks earlier versions put there, backing up each "
                         "file first. Your own hooks and your status line are left alone. Safe to re-run."),
                     panel}))
        ->setObjectName("row.claudeSetup");
    s->addRow(divider())->setObjectName("row.divider");

    QCheckBox* control = SettingsControls::flag<SettingId::controlServerEnabled>(page, "Let agents control Zorvik");
    control->setObjectName("controlServerEnabled");
    QCheckBox* typing = SettingsControls::flag<SettingId::controlAllowInput>(page, "Let agents type into sessions");
    typing->setObjectName("controlAllowInput");
    // Greyed, value kept, while agents may not drive Zorvik at all.
    page.onRefresh([&c, typing] { typing->setEnabled(c.controlServerEnabled()); });
    s->addRow(stack({SettingsWidgets::caption("That plugin also carries an MCP server, so a session can drive Zorvik: "
                                              "open new sessions, read the ones already running, manage groups and "
                                              "profiles, and change these settings."),
                     control, typing,
                     SettingsWidgets::caption(QString::fromUtf8(
                         "Typing is separate because it is one agent driving another \u2014 the session receives the "
                         "keystrokes as if you had typed them."))}))
        ->setObjectName("row.control");

    auto* folders = new ClaudeConfigDirsBlock(c, *panel, hooks.lookup, hooks.chooseConfigDir);
    s->addRow(folders)->setObjectName("row.configDirs");

    // Each opening reads the health, the switched-off state and the roots
    // afresh and starts without the last opening's result line.
    page.onAppear.push_back([panel, folders] {
        panel->clearMessage();
        folders->refreshConfigDirectories();
    });
    return s;
}

// Codex and Antigravity: an explanation, the health, the setup button, its
// result and a closing note; shown while `present` holds.
struct AgentText {
    AgentKind kind;
    const char* title;
    const char* name;
    const char* keywords;
    const char* intro;
    const char* note;
    bool healthOffMain; // the health read runs the agent's own tool
};

// The section and what reads its health again.
struct AgentSection {
    SettingsSection* section;
    std::function<void()> readHealth;
};

AgentSection agentSection(SettingsPage& page, const AgentSettingsHooks& hooks, const AgentText& text,
                          std::function<bool()> present) {
    auto* s = new SettingsSection(text.title, text.keywords);
    s->setObjectName(QString("section.") + text.name);
    auto* panel = new IntegrationPanel(text.kind, hooks.lookup, IntegrationHealthView::Look::compact);
    s->addRow(stack({SettingsWidgets::richCaption(QString::fromUtf8(text.intro)), panel}))
        ->setObjectName("row.setup");
    s->addRow(SettingsWidgets::richCaption(QString::fromUtf8(text.note)))->setObjectName("row.note");
    s->setCondition(present);
    const bool offMain = text.healthOffMain;
    // Nothing is read for an agent that is not on this machine.
    auto readHealth = [panel, offMain, present] {
        if (!present())
            return;
        if (offMain)
            panel->readHealthInBackground();
        else
            panel->readHealthHere();
    };
    page.onAppear.push_back([panel, readHealth] {
        panel->clearMessage();
        readHealth();
    });
    return {s, readHealth};
}

const AgentText codexText{
    AgentKind::codex,
    "Codex integration",
    "codexIntegration",
    "codex integration hooks plugin install setup repair broken trust marketplace agent openai",
    "Installs the same `zorvik` plugin for Codex \u2014 status hooks and the control server \u2014 from a "
    "marketplace Zorvik keeps in ~/.zorvik. Codex runs no hook it has not been told to trust, so this also writes "
    "the trust entries into ~/.codex/config.toml. Safe to re-run.",
    "Codex reports its model and permission mode on every hook, so those chips need no transcript. What it cannot "
    "report is *why* a session ended \u2014 so \"close the session when Claude exits\" stays Claude-only rather "
    "than acting on a catch-all.",
    true};

const AgentText antigravityText{
    AgentKind::antigravity,
    "Antigravity integration",
    "antigravityIntegration",
    "antigravity agy gemini integration hooks plugin install setup repair broken agent google",
    "Installs the same `zorvik` plugin for Antigravity, into ~/.gemini/config/plugins. No marketplace and no hook "
    "trust to set up \u2014 a plugin directory there is discovered on its own. Safe to re-run.",
    "Antigravity rows are quieter than the others, and that is its hook API rather than something missing here: "
    "nothing fires when a permission prompt goes up, there are no subagent events, and nothing reports a session "
    "ending. The context % does work \u2014 Antigravity records it per model call, with the window stated and a "
    "breakdown Zorvik checks the arithmetic of before showing anything.",
    false};

} // namespace

std::vector<SettingsSection*> agentIntegrations(SettingsPage& page, AgentSettingsHooks given) {
    const AgentSettingsHooks hooks = withRunningAppDefaults(std::move(given));

    // Whether Codex and Antigravity are on this machine: their command on
    // the login shell's PATH (known once the probe answers) or their plugin
    // on disk (read as the window opens and after each action).
    struct Presence {
        std::optional<std::set<AgentKind>> found;
        bool codexCached = false;
        bool antigravityManifest = false;
        bool has(AgentKind k) const { return found && found->count(k); }
    };
    auto presence = std::make_shared<Presence>();
    const auto readDisk = [presence, hooks] {
        presence->codexCached = hooks.codexPluginCached();
        presence->antigravityManifest = hooks.antigravityManifestPresent();
    };
    readDisk();

    SettingsSection* claude = claudeSection(page, hooks);
    const AgentSection codex = agentSection(page, hooks, codexText, [presence] {
        return presence->has(AgentKind::codex) || presence->codexCached;
    });
    const AgentSection antigravity = agentSection(page, hooks, antigravityText, [presence] {
        return presence->has(AgentKind::antigravity) || presence->antigravityManifest;
    });
    std::function<void()>* requery = &page.requery;

    // The disk is read again as the window opens, before the sections read
    // their health, and once an action has finished.
    const auto reread = [readDisk, requery] {
        readDisk();
        if (*requery)
            (*requery)();
    };
    page.onAppear.insert(page.onAppear.begin(), reread);
    for (SettingsSection* s : {claude, codex.section, antigravity.section})
        QObject::connect(s->findChild<IntegrationPanel*>(), &IntegrationPanel::busyChanged, s, [reread](bool busy) {
            if (!busy)
                reread();
        });
    // The login shell's answer may bring a section in while the window is
    // open; it reads its health then.
    hooks.whenAgentsKnown(claude, [presence, requery, codex, antigravity](const std::set<AgentKind>& found) {
        presence->found = found;
        if (*requery)
            (*requery)();
        for (const AgentSection* a : {&codex, &antigravity})
            if (a->section->window()->isVisible() && !a->section->findChild<IntegrationPanel*>()->health())
                a->readHealth();
    });
    return {claude, codex.section, antigravity.section};
}

} // namespace zorvik::SettingsSections
