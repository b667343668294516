#pragma once

#include "status/integrations/AgentIntegrations.h"
#include "ui/SheetPresenter.h"

namespace zorvik {

class AgentSetupState;
class AppConfig;
class SessionStore;
class StoreAssembly;
struct ShellActions;

// The sheets of the main window, each shown while its window flag is up,
// in the order they take turns: the quick switcher, the command palette,
// search across sessions, the session overview, the first-run onboarding,
// the agent set-up prompt, the row-layout introduction, the profile
// manager, the acknowledgements.
namespace WindowSheets {

SheetPresenter::Sheet setupPrompt(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                                  AgentIntegrations::Lookup lookup);
SheetPresenter::Sheet switcher(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet search(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet overview(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet rowLayoutIntro(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet palette(SessionStore& store, AppConfig& config, const ShellActions& actions,
                              AgentIntegrations::Lookup lookup);
// A profile launched starts through `actions.spawn`, else the lifecycle.
SheetPresenter::Sheet profiles(StoreAssembly& parts, AppConfig& config, const ShellActions& actions);
SheetPresenter::Sheet acknowledgements(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet onboarding(SessionStore& store, AgentSetupState& agentSetup, AppConfig& config,
                                 const ShellActions& actions);

// All of them, with the real integrations.
void addAll(SheetPresenter& presenter, StoreAssembly& parts, AppConfig& config, const ShellActions& actions);

} // namespace WindowSheets
} // namespace zorvik
