#pragma once

#include "catalog/AgentKind.h"
#include "catalog/Profile.h"
#include "catalog/SettingsTable.h"

namespace zorvik {

class AppConfig;
class SessionStore;
struct ShellActions;

// The commands the menus and the command palette share, so both do the
// same thing the same way. Main thread only; a missing target (no focused
// session, no view, nothing to scroll) does nothing.
namespace SessionCommands {

// Font size steps stop at the setting's bounds.
inline constexpr double minFontSize = settingDescriptor(SettingId::fontSize).lower;
inline constexpr double maxFontSize = settingDescriptor(SettingId::fontSize).upper;

enum class Scroll { back, forward, top, bottom };

// Scrolls the view with the keyboard (quick terminal first) when it has
// scrollback: by a screen, or to the oldest line or the live screen.
void scroll(const ShellActions& actions, Scroll how);
// Shows the find bar of the focused session's own terminal, also while its
// quick terminal has the keyboard.
void findInSession(SessionStore& store, const ShellActions& actions);
// Closes the focused session, asking first when the store's rule says so.
void closeFocused(SessionStore& store, const ShellActions& actions);
// One point larger (step > 0) or smaller, never past the bound it moves
// towards.
void stepFontSize(AppConfig& config, int step);
// A one-off preset, never saved: the agent's executable in the default
// folder.
Profile agentPreset(AgentKind kind, const AppConfig& config);

} // namespace SessionCommands
} // namespace zorvik
