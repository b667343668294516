#include "ui/WindowSheets.h"

#include "catalog/AppConfig.h"
#include "models/SessionLifecycle.h"
#include "models/StoreAssembly.h"
#include "ui/AcknowledgementsView.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/ClaudeHooksPrompt.h"
#include "ui/kit/IntegrationRuns.h"
#include "ui/profiles/ProfilesView.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/ShellActions.h"
#include "ui/PaletteItems.h"
#include "ui/overlays/CommandPalette.h"
#include "ui/overlays/MissionControl.h"
#include "ui/overlays/QuickSwitcher.h"
#include "ui/overlays/SearchAllSessions.h"
#include "ui/rowlayout/RowLayoutEditor.h"
#include "ui/rowlayout/RowLayoutIntro.h"

#include <QPointer>

namespace zorvik::WindowSheets {
namespace {

// The overlays stand over the panes, beside the sidebar, whose controls
// stay in view; a window that is no main window gives them all of it.
OverlaySheet* besideTheSidebar(OverlaySheet* sheet, QWidget* window) {
    auto* main = qobject_cast<MainWindow*>(window);
    if (!main)
        return sheet;
    QPointer<MainWindow> owner(main);
    sheet->setRoom([owner]() -> QRect {
        if (!owner)
            return {};
        const QWidget* panes = owner->content().paneColumn();
        if (!panes || !panes->isVisible())
            return owner->rect();
        return QRect(panes->mapTo(owner.data(), QPoint()), panes->size());
    });
    return sheet;
}

} // namespace

SheetPresenter::Sheet setupPrompt(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                                  AgentIntegrations::Lookup lookup) {
    return {Overlay::claudeHooksPrompt,
            [&store, &agentSetup, &config, lookup](QWidget* window) -> QDialog* {
                auto* prompt = new ClaudeHooksPrompt(store, agentSetup, config, window, lookup);
                prompt->setAttribute(Qt::WA_DeleteOnClose, false);
                return prompt;
            },
            // Withdrawn by the store: no dismissal is recorded.
            [](QDialog* sheet) { static_cast<ClaudeHooksPrompt*>(sheet)->withdraw(); }};
}

SheetPresenter::Sheet switcher(SessionStore& store, AppConfig& config) {
    return {Overlay::switcher,
            // The theme as it is when the sheet opens.
            [&store, &config](QWidget* window) -> QDialog* {
                return besideTheSidebar(new QuickSwitcher(store, config.theme(), window), window);
            },
            {}};
}

SheetPresenter::Sheet palette(SessionStore& store, AppConfig& config, const ShellActions& actions,
                              AgentIntegrations::Lookup lookup) {
    return {Overlay::palette,
            [&store, &config, &actions, lookup](QWidget* window) -> QDialog* {
                std::set<AgentKind> installed = actions.installedAgents ? actions.installedAgents() : std::set<AgentKind>{};
                PaletteSources sources{store, config, actions, std::move(installed), lookup};
                return besideTheSidebar(
                    new CommandPalette(store, config.theme(), [sources] { return PaletteItems::build(sources); }, window),
                    window);
            },
            {}};
}

SheetPresenter::Sheet search(SessionStore& store, AppConfig& config) {
    return {Overlay::search,
            [&store, &config](QWidget* window) -> QDialog* {
                return besideTheSidebar(new SearchAllSessions(store, config.theme(), window), window);
            },
            {}};
}

SheetPresenter::Sheet overview(SessionStore& store, AppConfig& config) {
    return {Overlay::grid,
            [&store, &config](QWidget* window) -> QDialog* { return new MissionControl(store, config.theme(), window); },
            {}};
}

SheetPresenter::Sheet profiles(StoreAssembly& parts, AppConfig& config, const ShellActions& actions) {
    return {Overlay::profiles,
            [&parts, &config, &actions](QWidget* window) -> QDialog* {
                ProfilesView::Services services;
                if (actions.spawn)
                    services.spawn = [&actions](const Profile& p) { actions.spawn(p, std::nullopt); };
                else
                    services.spawn = [&parts](const Profile& p) { parts.lifecycle().spawn(p, std::nullopt); };
                return new ProfilesView(parts.store(), parts.profilesSheet(), config, std::move(services), window);
            },
            {}};
}

SheetPresenter::Sheet acknowledgements(SessionStore& store, AppConfig& config) {
    return {Overlay::acknowledgements,
            [&store, &config](QWidget* window) -> QDialog* {
                return new AcknowledgementsView(store, config, {}, Acknowledgement::all(), window);
            },
            {}};
}

SheetPresenter::Sheet onboarding(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                                 const ShellActions& actions) {
    return {Overlay::onboarding,
            [&store, &agentSetup, &config, &actions](QWidget* window) -> QDialog* {
                OnboardingServices services = actions.onboarding;
                if (!services.rowLayoutEditor)
                    services.rowLayoutEditor = [&store, &config](QWidget* parent) -> QWidget* {
                        return new RowLayoutEditor(config, store, parent);
                    };
                return new OnboardingView(store, agentSetup, config, std::move(services), window);
            },
            {}};
}

SheetPresenter::Sheet rowLayoutIntro(SessionStore& store, AppConfig& config) {
    return {Overlay::rowLayoutIntro,
            [&store, &config](QWidget* window) -> QDialog* { return new RowLayoutIntro(store, config, window); },
            {}};
}

void addAll(SheetPresenter& presenter, StoreAssembly& parts, AppConfig& config, const ShellActions& actions) {
    SessionStore& store = parts.store();
    const AgentIntegrations::Lookup integrations = IntegrationRuns::registry();
    presenter.add(switcher(store, config));
    presenter.add(palette(store, config, actions, integrations));
    presenter.add(search(store, config));
    presenter.add(overview(store, config));
    presenter.add(onboarding(store, parts.agentSetup(), config, actions));
    presenter.add(setupPrompt(store, parts.agentSetup(), config, integrations));
    presenter.add(rowLayoutIntro(store, config));
    presenter.add(profiles(parts, config, actions));
    presenter.add(acknowledgements(store, config));
}

} // namespace zorvik::WindowSheets
