#include "ui/WindowSheets.h"

#include "catalog/AppConfig.h"
#include "models/SessionStore.h"
#include "ui/ClaudeHooksPrompt.h"
#include "ui/IntegrationRuns.h"
#include "ui/ShellActions.h"
#include "ui/overlays/CommandPalette.h"
#include "ui/overlays/MissionControl.h"
#include "ui/overlays/QuickSwitcher.h"
#include "ui/overlays/SearchAllSessions.h"
#include "ui/rowlayout/RowLayoutIntro.h"

namespace zorvik::WindowSheets {

SheetPresenter::Sheet setupPrompt(SessionStore& store, AppConfig& config, AgentIntegrations::Lookup lookup) {
    return {Overlay::claudeHooksPrompt,
            [&store, &config, lookup](QWidget* window) -> QDialog* {
                auto* prompt = new ClaudeHooksPrompt(store, config, window, lookup);
                prompt->setAttribute(Qt::WA_DeleteOnClose, false);
                return prompt;
            },
            // Withdrawn by the store: no dismissal is recorded.
            [](QDialog* sheet) { static_cast<ClaudeHooksPrompt*>(sheet)->withdraw(); }};
}

SheetPresenter::Sheet switcher(SessionStore& store, AppConfig& config) {
    return {Overlay::switcher,
            // The theme as it is when the sheet opens.
            [&store, &config](QWidget* window) -> QDialog* { return new QuickSwitcher(store, config.theme(), window); },
            {}};
}

SheetPresenter::Sheet palette(SessionStore& store, AppConfig& config, const ShellActions& actions,
                              AgentIntegrations::Lookup lookup) {
    return {Overlay::palette,
            [&store, &config, &actions, lookup](QWidget* window) -> QDialog* {
                std::set<AgentKind> installed = actions.installedAgents ? actions.installedAgents() : std::set<AgentKind>{};
                return new CommandPalette(PaletteSources{store, config, actions, std::move(installed), lookup}, window);
            },
            {}};
}

SheetPresenter::Sheet search(SessionStore& store, AppConfig& config) {
    return {Overlay::search,
            [&store, &config](QWidget* window) -> QDialog* { return new SearchAllSessions(store, config.theme(), window); },
            {}};
}

SheetPresenter::Sheet overview(SessionStore& store, AppConfig& config) {
    return {Overlay::grid,
            [&store, &config](QWidget* window) -> QDialog* { return new MissionControl(store, config.theme(), window); },
            {}};
}

SheetPresenter::Sheet rowLayoutIntro(SessionStore& store, AppConfig& config) {
    return {Overlay::rowLayoutIntro,
            [&store, &config](QWidget* window) -> QDialog* { return new RowLayoutIntro(store, config, window); },
            {}};
}

void addAll(SheetPresenter& presenter, SessionStore& store, AppConfig& config, const ShellActions& actions) {
    const AgentIntegrations::Lookup integrations = IntegrationRuns::registry();
    presenter.add(switcher(store, config));
    presenter.add(palette(store, config, actions, integrations));
    presenter.add(search(store, config));
    presenter.add(overview(store, config));
    presenter.add(setupPrompt(store, config, integrations));
    presenter.add(rowLayoutIntro(store, config));
}

} // namespace zorvik::WindowSheets
