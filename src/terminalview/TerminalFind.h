#pragma once

#include "terminalview/TextMatcher.h"
#include "terminalview/VtTerminal.h"

#include <vector>

namespace zorvik {

// One occurrence of the searched text: its first and last cell in absolute
// lines of the buffer searched (the two may lie on different rows when the
// text runs across a soft wrap).
struct FindMatch {
    vt::TextPoint start;
    vt::TextPoint end;
    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

namespace TerminalFind {

// Every match in the buffer on show, scrollback included, oldest first.
// Rows joined by automatic wrapping are searched as one line.
std::vector<FindMatch> findAll(const vt::Terminal& terminal, const TextMatcher& matcher);

} // namespace TerminalFind
} // namespace zorvik
