/*
 * Builds the command palette's list: each entry pairs a title and subtitle with a closure that
 * carries out the command when chosen. The closures refer to the store, config and shell actions
 * passed in, so those three must outlive the returned items. Optional ShellActions callbacks that
 * do the work are tested when an item runs, so an unset one leaves the item listed but without
 * effect. Agent set-up goes further than a direct call: it starts a background install and reports
 * back through a toast on the store's window.
 */
#include "ui/PaletteItems.h"

#include "ui/row/SidebarItems.h"
#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "platform/AppVersion.h"
#include "platform/QtText.h"
#include "platform/Shortcuts.h"
#include "telemetry/TelemetryEvent.h"
#include "ui/kit/IntegrationRuns.h"
#include "ui/SessionCommands.h"
#include "ui/ShellActions.h"
#include "ui/ZorvikCommands.h"
#include "models/SessionWalk.h"

namespace zorvik::PaletteItems {
namespace {

using SessionCommands::Scroll;

// The menu's shortcut as the desktop writes it ("Ctrl+Alt+Shift+F").
QString hint(std::string_view name) { return Shortcuts::displayText(name); }

// Claude gets a fixed title; the other kinds have their short name put into the pattern.
QString setupTitle(AgentKind kind) {
    return kind == AgentKind::claude ? QStringLiteral("Set up Claude Code Integration")
                                     : QString("Set up %1 Integration").arg(qs(shortName(kind)));
}

// Installs the agent's plugin off the main thread; its sentence, success
// or failure, shows as a toast.
void setUp(SessionStore& store, const AgentIntegrations::Lookup& lookup, AgentKind kind) {
    // An empty lookup and a lookup that finds nothing end the same way: no install and no toast.
    const AgentIntegration* integration = lookup ? lookup(kind) : nullptr;
    if (!integration)
        return;
    // The install closure holds a bare pointer, so the integration the lookup returned has to stay
    // alive until the background run ends. Only the result closure touches the store, which
    // belongs to the main thread.
    IntegrationRuns::inBackground(
        &store, [integration] { return IntegrationRuns::install(*integration); },
        [&store](IntegrationRuns::Result result) {
            // A result without text shows nothing, whether the install succeeded or not.
            if (!result.text.empty())
                store.window().flash(result.text, result.ok ? ToastTone::done : ToastTone::failure);
        });
}

} // namespace

// Titles, subtitles and the set of items are fixed here, while settings and focus are read again
// when an item runs. An item kept for long can therefore show an old title yet still act on the
// current state.
std::vector<PaletteItem> build(const PaletteSources& src) {
    // These locals are references, so a closure capturing one by reference refers to the caller's
    // object and stays valid after this function returns. Capturing `src` itself would tie the
    // closure to an argument that may be a temporary.
    SessionStore& store = src.store;
    AppConfig& config = src.config;
    const ShellActions& actions = src.actions;
    const std::vector<AgentKind> agents = AgentKinds::launchable(src.installed);
    std::vector<PaletteItem> items;
    // Appends in call order, so the order of the calls below is the order of the palette.
    auto add = [&](QString title, QString subtitle, std::function<void()> run, bool nextTurn = false) {
        items.push_back({std::move(title), std::move(subtitle), std::move(run), nextTurn});
    };

    add("New Shell Session", "spawn a shell", [&actions] {
        if (actions.spawn)
            actions.spawn(std::nullopt, std::nullopt);
    });
    // agentPreset takes the same first command name, so the subtitle names the executable the item
    // will run.
    for (AgentKind kind : agents) {
        const QString exe = QString::fromUtf8(commandNames(kind).front());
        // The default folder as it is now, when the list is built.
        const Profile preset = SessionCommands::agentPreset(kind, config);
        // The preset is captured by value because it lives for one pass of the loop only.
        add(QString("New %1 Session").arg(qs(shortName(kind))), "run " + exe, [&actions, preset] {
            if (actions.spawn)
                actions.spawn(preset, std::nullopt);
        });
    }
    add("Quick Terminal", hint("quickTerminal") + QString::fromUtf8(" · scratch shell, not a session"),
        [&actions] {
            if (actions.toggleQuickTerminal)
                actions.toggleQuickTerminal();
        },
        true);
    add("Find in Session", hint("findInSession"), [&store, &actions] { SessionCommands::findInSession(store, actions); });
    add("Search All Sessions", hint("searchAllSessions"), [&store] { store.window().setOpen(Overlay::search, true); }, true);
    add("Clear Scrollback", hint("clearScrollback"), [&actions] {
        if (actions.clearFocusedScrollback)
            actions.clearFocusedScrollback();
    });
    add("Scroll Back", hint("scrollBack"), [&actions] { SessionCommands::scroll(actions, Scroll::back); });
    add("Scroll Forward", hint("scrollForward"), [&actions] { SessionCommands::scroll(actions, Scroll::forward); });
    add("Scroll to Top", hint("scrollToTop"), [&actions] { SessionCommands::scroll(actions, Scroll::top); });
    add("Scroll to Bottom", hint("scrollToBottom"), [&actions] { SessionCommands::scroll(actions, Scroll::bottom); });
    add("Next Session Needing You", hint("nextSessionNeedingYou"), [&store] { store.walk().focusNextWaiting(); });
    add("Next Session", hint("nextSession"), [&store] { store.walk().walkSessions(1); });
    add("Previous Session", hint("previousSession"), [&store] { store.walk().walkSessions(-1); });
    add("Next Group", hint("nextGroup"), [&store] { store.walk().walkGroups(1); });
    add("Previous Group", hint("previousGroup"), [&store] { store.walk().walkGroups(-1); });
    add("New Group", {}, [&store] { SidebarItems::newGroup(store, std::nullopt); });
    add(QString::fromUtf8("Profiles…"), QString::fromUtf8("create · edit · launch"),
        [&actions] {
            if (actions.openProfiles)
                actions.openProfiles(false);
        },
        true);
    add("Increase Font Size", hint("increaseFontSize"), [&config] { SessionCommands::stepFontSize(config, 1); });
    add("Decrease Font Size", hint("decreaseFontSize"), [&config] { SessionCommands::stepFontSize(config, -1); });
    // Both toggles read the setting when the item runs, so they flip its value at that moment, not
    // the one it had when the list was built.
    add("Toggle Resource Bar", {}, [&config] { config.setShowResourceBar(!config.showResourceBar()); });
    add("Toggle Activity Subtitles", {}, [&config] { config.setAiSummaries(!config.aiSummaries()); });
    add("Check for Updates", "v" + QString::fromStdString(appVersion()), [&store, &actions] {
        store.recordEvent(TelemetryEvent::FeatureUsed{Feature::checkedForUpdates});
        if (actions.checkForUpdates)
            actions.checkForUpdates();
    });
    add(QString::fromUtf8("Settings…"), hint("settings"), [&actions] {
        if (actions.showSettings)
            actions.showSettings();
    });
    // Tested while building, unlike the callbacks above: without first-run sheets the item is left
    // out.
    if (actions.firstRunSheets)
        add("Welcome to Zorvik", "guide", [&store] { store.window().setOpen(Overlay::onboarding, true); }, true);
    add("Close Session", hint("closeWindow"), [&store, &actions] { SessionCommands::closeFocused(store, actions); });
    // The lookup is copied into each closure, since `src` may be gone by the time the item runs.
    for (AgentKind kind : agents)
        add(setupTitle(kind), {}, [&store, lookup = src.lookup, kind] { setUp(store, lookup, kind); });
    // Captures the id instead of the Session pointer, so a session that closes while the list
    // exists leaves no dangling pointer in its item.
    for (Session* s : store.displaySessions())
        add("Go to: " + QString::fromStdString(s->displayTitle()), "session", [&store, id = s->id()] { store.focus(id); });
    return items;
}

} // namespace zorvik::PaletteItems
