#pragma once

#include "models/SessionGroup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The session store as it travels to a new version of the program during
// a live update (and back, as the newest picture, when the update is
// rolled back): order, groups, focus, open quick terminals, the number
// counter and the window's place.
struct HandoffStoreRecord {
    std::vector<std::string> order;                // session ids in the user's order
    std::vector<SessionGroup> groups;              // in order
    std::vector<std::string> collapsedGroups;      // group ids, ascending
    std::optional<std::string> focusedSessionID;
    std::vector<std::string> quickTerminalOpenFor; // session ids, ascending
    std::int64_t sessionCounter = 0;
    std::optional<std::string> windowFrame;        // the main window's frame as text; none without one
    bool wasActive = false;
    // The main window's client area (without the window manager's frame)
    // in the same text form: what a new version restores exactly, where
    // the frame's size is known only once the window shows. None without a
    // main window; older versions leave it out.
    std::optional<std::string> windowClientArea;
    // What had the keyboard when it was not the focused session's pane:
    // "quickTerminal", or "find:" and the id of the session whose find bar
    // had it. None otherwise; older versions leave it out.
    std::optional<std::string> keyboardFocus;

    static constexpr std::string_view quickTerminalFocus = "quickTerminal";
    static constexpr std::string_view findFocusPrefix = "find:";

    bool operator==(const HandoffStoreRecord&) const = default;
};

} // namespace zorvik
