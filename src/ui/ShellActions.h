#pragma once

#include "catalog/AgentKind.h"
#include "catalog/Profile.h"
#include "ui/onboarding/OnboardingServices.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace zorvik {

class Session;

// What the menus ask of a terminal view: its own scrolling and find bar.
class ScrollableTerminal {
public:
    virtual ~ScrollableTerminal() = default;
    virtual bool canScroll() const = 0;
    // By whole screens (as many lines as the terminal has rows); positive
    // moves towards the newest output.
    virtual void scrollScreens(int screens) = 0;
    // 0.0 the oldest scrollback line, 1.0 the live screen.
    virtual void scrollToFraction(double fraction) = 0;
    virtual void showFind() = 0;
};

// The store operations and terminal views the window, its menus and the
// tray reach. The application fills them in from the session store and the
// terminal host; an empty hook does nothing, so every piece of the window
// can be built and tested on its own.
struct ShellActions {
    std::function<Session*(const std::optional<Profile>& profile, const std::optional<std::string>& group)> spawn;
    std::function<void(const std::string& id, bool claudeExited, bool skipConfirm)> close;
    std::function<void()> toggleQuickTerminal;
    std::function<void()> clearFocusedScrollback;
    std::function<void()> applyThemeAppearance;
    // The widget showing a session's terminal; the pane takes it in and
    // gives it back when it goes (the session keeps owning it).
    std::function<QWidget*(Session&)> terminalWidget;
    // The focused session's quick terminal, while it is open.
    std::function<QWidget*()> quickTerminalWidget;
    // The view with the keyboard focus (quick terminal first), and a
    // session's own view.
    std::function<ScrollableTerminal*()> focusedTerminalView;
    std::function<ScrollableTerminal*(Session&)> sessionTerminalView;
    // Shows the summon panel when it is closed, closes it when it is shown.
    std::function<void()> toggleSummon;
    // Opens the profile manager; `creating` makes and selects a new profile.
    std::function<void(bool creating)> openProfiles;
    std::function<void()> showSettings;
    // The agents the login shell found so far (empty until it answers).
    std::function<std::set<AgentKind>()> installedAgents;
    // Asks the updater for a check now; unset while this build has none.
    std::function<void()> checkForUpdates;
    // Cut, copy, paste or select all ("cut", "copy", "paste", "selectAll")
    // for the widget with the keyboard; unset: the widget's own slot.
    std::function<void(const char* action)> editFocused;
    std::function<void()> showAbout;
    // The desktop's signal that a key had nothing to act on; unset: the
    // display's bell (QApplication::beep).
    std::function<void()> errorBell;
    std::function<void()> quit;
    // Brings the main window forward (reopening it when closed).
    std::function<void()> activate;
    // What the first-run onboarding reaches beyond the store and settings:
    // the notification check, the help and legal addresses. Empty members
    // fall back to the application's own.
    OnboardingServices onboarding;
    // The window can show the first-run onboarding and the row-layout
    // introduction. Without them their flags stay down: a flag nothing can
    // clear would hold the other sheets back for good.
    bool firstRunSheets = false;
};

} // namespace zorvik
