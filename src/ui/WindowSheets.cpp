#include "ui/WindowSheets.h"

#include "models/SessionStore.h"
#include "ui/ClaudeHooksPrompt.h"
#include "ui/IntegrationRuns.h"
#include "ui/ShellActions.h"
#include "ui/overlays/CommandPalette.h"

namespace zorvik::WindowSheets {

SheetPresenter::Sheet setupPrompt(SessionStore& store, AppConfig& config, AgentIntegrations::Lookup lookup) {
    WindowState& w = store.window();
    return {"setupPrompt",
            [&w] { return w.claudeHooksPromptOpen(); },
            [&w] { w.setClaudeHooksPromptOpen(false); },
            [&store, &config, lookup](QWidget* window) -> QDialog* {
                auto* prompt = new ClaudeHooksPrompt(store, config, window, lookup);
                prompt->setAttribute(Qt::WA_DeleteOnClose, false);
                return prompt;
            },
            // Withdrawn by the store: no dismissal is recorded.
            [](QDialog* sheet) { static_cast<ClaudeHooksPrompt*>(sheet)->withdraw(); }};
}

SheetPresenter::Sheet palette(SessionStore& store, AppConfig& config, const ShellActions& actions,
                              AgentIntegrations::Lookup lookup) {
    WindowState& w = store.window();
    return {"palette",
            [&w] { return w.paletteOpen(); },
            [&w] { w.setPaletteOpen(false); },
            [&store, &config, &actions, lookup](QWidget* window) -> QDialog* {
                std::set<AgentKind> installed = actions.installedAgents ? actions.installedAgents() : std::set<AgentKind>{};
                return new CommandPalette(PaletteSources{store, config, actions, std::move(installed), lookup}, window);
            },
            {}};
}

void addAll(SheetPresenter& presenter, SessionStore& store, AppConfig& config, const ShellActions& actions) {
    const AgentIntegrations::Lookup integrations = IntegrationRuns::registry();
    presenter.add(palette(store, config, actions, integrations));
    presenter.add(setupPrompt(store, config, integrations));
}

} // namespace zorvik::WindowSheets
