#pragma once

#include "vt/input/KeyEvent.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// What a terminal tells the session that owns it, and the two things it
// asks of it: the one seam between a session and its terminal. The report
// names are the engine's own. Every call comes on the main thread; the
// terminal holds its events weakly (the owner clears them before it goes).
class TerminalEvents {
public:
    virtual ~TerminalEvents() = default;

    // ---- reports ----
    // OSC 0 and 2: the program's title, unfiltered.
    virtual void titleChanged(std::string_view title) = 0;
    // OSC 7: the working directory the shell reported, as it sent it (a path
    // or a file URL).
    virtual void workingDirectoryChanged(std::string_view directory) = 0;
    // Every slice of input on its way to the child (keys, paste, drops, text
    // sent as typed), before it is written; `pressed` is the key the bytes
    // encode when a key press produced them, else null.
    virtual void sendToChild(std::string_view /*bytes*/, const vt::KeyEvent* /*pressed*/) {}
    // The view is shown in a window at the size it shows; once, before the
    // window's first frame.
    virtual void ready() {}
    // The view took the keyboard focus.
    virtual void focused() {}
    // A short sentence for the user: something asked of the view failed (a
    // link no program opens).
    virtual void notice(const std::string& /*text*/) {}
    // The child has exited and been reaped.
    virtual void childExited() = 0;
    // The child could not be started at all; the view already shows why. No
    // exit report follows.
    virtual void childFailedToStart(const std::string& /*reason*/) {}

    // ---- questions ----
    // Does an agent run in the session? (File drops type differently.)
    virtual bool isAgentActive() const { return false; }
    // The session's directory, for links with relative paths.
    virtual std::optional<std::string> currentDirectory() const { return std::nullopt; }
};

} // namespace zorvik
