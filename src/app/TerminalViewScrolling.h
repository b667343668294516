#pragma once

#include "ui/ShellActions.h"

namespace zorvik {

class Session;
class TerminalView;

// The menus' scrolling over a session's terminal view.
class TerminalViewScrolling final : public ScrollableTerminal {
public:
    // The view of a session; none when it has no view of the program's own.
    static TerminalView* viewOf(Session& session);
    // Copy, paste or select all for a terminal view with the keyboard; true
    // when `w` is one (a terminal has nothing to cut).
    static bool edit(QWidget* w, const char* action);

    void setView(TerminalView* view) { view_ = view; }
    // Only with scrollback above the screen.
    bool canScroll() const override;
    void scrollScreens(int screens) override;
    void scrollToFraction(double fraction) override;
    void showFind() override;

private:
    TerminalView* view_ = nullptr;
};

} // namespace zorvik
