/*
 * Carries out the commands that menus and palette share. Scrolling, finding and closing look up
 * their target afresh on each call, through the store's focused session or a ShellActions
 * callback, and return quietly when a link in that chain is missing. Font stepping and the agent
 * preset depend on the config alone.
 */
#include "ui/SessionCommands.h"

#include "catalog/AppConfig.h"
#include "models/Session.h"
#include "models/SessionStore.h"
#include "ui/ShellActions.h"

#include <algorithm>
#include <string>

namespace zorvik::SessionCommands {

void scroll(const ShellActions& actions, Scroll how) {
    ScrollableTerminal* view = actions.focusedTerminalView ? actions.focusedTerminalView() : nullptr;
    if (!view || !view->canScroll())
        return;
    switch (how) {
    // Negative steps go towards older output; as fractions, 0.0 is the oldest line and 1.0 the
    // live screen.
    case Scroll::back: view->scrollScreens(-1); break;
    case Scroll::forward: view->scrollScreens(1); break;
    case Scroll::top: view->scrollToFraction(0.0); break;
    case Scroll::bottom: view->scrollToFraction(1.0); break;
    }
}

void findInSession(SessionStore& store, const ShellActions& actions) {
    const auto& id = store.focusedSessionID();
    Session* s = id ? store.session(*id) : nullptr;
    ScrollableTerminal* view = s && actions.sessionTerminalView ? actions.sessionTerminalView(*s) : nullptr;
    if (view)
        view->showFind();
}

void closeFocused(SessionStore& store, const ShellActions& actions) {
    if (const auto& id = store.focusedSessionID(); id && actions.close)
        actions.close(*id, false, false);
}

void stepFontSize(AppConfig& config, int step) {
    const double size = config.fontSize();
    // Only the sign of `step` counts: 3 still adds one point, and 0 takes one away.
    config.setFontSize(step > 0 ? std::min(size + 1, maxFontSize) : std::max(size - 1, minFontSize));
}

Profile agentPreset(AgentKind kind, const AppConfig& config) {
    const std::string exe(commandNames(kind).front());
    Profile preset;
    preset.name = exe;
    preset.cwd = config.defaultDirectory();
    preset.command = exe;
    return preset;
}

} // namespace zorvik::SessionCommands
