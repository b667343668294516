#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vt/RowSpaces.h"

namespace zorvik::vt {

// Everything the engine reports to its host. One interface so the widget and
// the tests see the same callbacks. Every method has a harmless default.
class TerminalDelegate {
public:
    virtual ~TerminalDelegate() = default;

    // Bytes the terminal sends to the child: every report and query answer.
    virtual void sendToChild(std::string_view /*bytes*/) {}
    // OSC 0 and 2.
    virtual void titleChanged(std::string_view /*title*/) {}
    // OSC 0 and 1.
    virtual void iconTitleChanged(std::string_view /*title*/) {}
    // OSC 7: the raw text the shell reported.
    virtual void workingDirectoryChanged(std::string_view /*directory*/) {}
    virtual void bell() {}
    // OSC 52 write; `target` is the selection parameter ("c", "p", "s", …).
    virtual void clipboardWrite(std::string_view /*target*/, std::string_view /*text*/) {}
    // OSC 52 read. Answering nothing refuses, which is the default: a program's
    // output (or a file being shown) must not read the user's clipboard unasked.
    virtual std::optional<std::string> clipboardRead(std::string_view /*target*/) { return std::nullopt; }
    // OSC 1337 inline content; the payload after "1337;".
    virtual void inlineContent(std::string_view /*payload*/) {}
    // Screen rows [first, last] changed during the last feed.
    virtual void linesChanged(ScreenRow /*first*/, ScreenRow /*last*/) {}
    // The grid size changed (cols, rows).
    virtual void sizeChanged(int /*cols*/, int /*rows*/) {}
    // Palette, default colours or reverse video changed.
    virtual void colorsChanged() {}
    // DECSCUSR changed the cursor shape.
    virtual void cursorShapeChanged() {}
    // The active buffer switched between normal and alternate.
    virtual void bufferSwitched() {}
};

}  // namespace zorvik::vt
