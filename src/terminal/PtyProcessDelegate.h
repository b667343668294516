#pragma once

#include "terminalview/PtyWindowSize.h"

#include <string_view>

namespace zorvik {

// How a pseudo-terminal process reaches its terminal view; every call comes
// on the main thread.
class PtyProcessDelegate {
public:
    virtual ~PtyProcessDelegate() = default;

    // The window size to give a new pseudo-terminal.
    virtual PtyWindowSize ptyWindowSize() = 0;

    // One chunk of the child's output, in the order it was read.
    virtual void ptyDidRead(std::string_view data) = 0;

    // The output is on screen now: it is handed over ahead of the output
    // of sessions nobody sees, which waits its share of the main thread.
    virtual bool ptyOutputShown() const { return true; }

    // The child has exited and been reaped.
    virtual void ptyDidExit() = 0;
};

} // namespace zorvik
