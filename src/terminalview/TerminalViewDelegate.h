#pragma once

#include "vt/input/KeyEvent.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

class TerminalView;

// What a terminal view reports to its owner. Every call arrives on the main
// thread; every method has a harmless default so an owner overrides only
// what it needs. Calls made while output is being fed must not feed the
// same view again.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;

    // The grid changed size (the view was resized or the font changed).
    virtual void sizeChanged(TerminalView& /*view*/, int /*columns*/, int /*rows*/) {}
    // The program set the window title (OSC 0/2).
    virtual void titleChanged(TerminalView& /*view*/, std::string_view /*title*/) {}
    // The shell reported its working directory (OSC 7), as it sent it.
    virtual void workingDirectoryChanged(TerminalView& /*view*/, std::string_view /*directory*/) {}
    // Bytes for the child: typed keys, paste, drops, text sent as typed and
    // the terminal's answers to queries. The one path of all input.
    virtual void sendToChild(TerminalView& /*view*/, std::string_view /*bytes*/) {}
    // A pressed key's encoding on its way to the child, with the key it
    // encodes; by default input like any other.
    virtual void sendKeyToChild(TerminalView& view, std::string_view bytes, const vt::KeyEvent& /*key*/) {
        sendToChild(view, bytes);
    }
    // The engine's answers to the program's queries; by default input like
    // any other. An owner may drop them, as when the program stopped reading.
    virtual void sendReplyToChild(TerminalView& view, std::string_view bytes) { sendToChild(view, bytes); }
    // The first line shown changed (an absolute line of the active buffer).
    virtual void scrolled(TerminalView& /*view*/, int /*displayTop*/) {}
    // The user clicked a link: its text (the URI of an explicit hyperlink) and
    // the hyperlink's parameters (empty for links found in the text).
    virtual void openLink(TerminalView& /*view*/, std::string_view /*link*/, std::string_view /*parameters*/) {}
    virtual void bell(TerminalView& /*view*/) {}
    // The program asked to put text on the clipboard (OSC 52).
    virtual void clipboardCopy(TerminalView& /*view*/, std::string_view /*bytes*/) {}
    // The program asked to read the clipboard (OSC 52); nothing refuses.
    virtual std::optional<std::string> clipboardRead(TerminalView& /*view*/) { return std::nullopt; }
    // A vendor inline-content sequence (OSC 1337), the payload after "1337;".
    virtual void inlineContent(TerminalView& /*view*/, std::string_view /*payload*/) {}
    // Screen rows [first, last] changed while output was fed.
    virtual void linesChanged(TerminalView& /*view*/, vt::ScreenRow /*first*/, vt::ScreenRow /*last*/) {}
};

} // namespace zorvik
