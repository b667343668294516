#pragma once

#include "status/integrations/AgentIntegrations.h"
#include "ui/SheetPresenter.h"

namespace zorvik {

class AppConfig;
class SessionStore;
struct ShellActions;

// The sheets of the main window, each shown while its window flag is up,
// in the order they take turns: the quick switcher, the command palette,
// search across sessions, the session overview, the agent set-up prompt,
// the row-layout introduction.
namespace WindowSheets {

SheetPresenter::Sheet setupPrompt(SessionStore& store, AppConfig& config, AgentIntegrations::Lookup lookup);
SheetPresenter::Sheet switcher(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet search(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet overview(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet rowLayoutIntro(SessionStore& store, AppConfig& config);
SheetPresenter::Sheet palette(SessionStore& store, AppConfig& config, const ShellActions& actions,
                              AgentIntegrations::Lookup lookup);

// All of them, with the real integrations.
void addAll(SheetPresenter& presenter, SessionStore& store, AppConfig& config, const ShellActions& actions);

} // namespace WindowSheets
} // namespace zorvik
