#include "app/TerminalViewScrolling.h"

#include "models/Session.h"
#include "terminal/SessionTerminalView.h"
#include "terminal/SessionTerminalHost.h"

#include <string>

namespace zorvik {

TerminalView* TerminalViewScrolling::viewOf(Session& session) {
    return SessionTerminalHost::viewOf(session.terminal());
}

bool TerminalViewScrolling::edit(QWidget* w, const char* action) {
    auto* view = qobject_cast<TerminalView*>(w);
    if (!view)
        return false;
    const std::string a = action;
    if (a == "copy")
        view->copySelection();
    else if (a == "paste")
        view->paste();
    else if (a == "selectAll")
        view->selectAll();
    return true;
}

bool TerminalViewScrolling::canScroll() const { return view_ && view_->terminal().screenTop().value > 0; }

void TerminalViewScrolling::showFind() {
    if (view_)
        view_->showFind();
}

void TerminalViewScrolling::scrollScreens(int screens) {
    if (!view_)
        return;
    for (; screens < 0; ++screens)
        view_->scrollPageUp();
    for (; screens > 0; --screens)
        view_->scrollPageDown();
}

void TerminalViewScrolling::scrollToFraction(double fraction) {
    if (!view_)
        return;
    if (fraction <= 0.0)
        view_->scrollToTop();
    else
        view_->scrollToBottom();
}

} // namespace zorvik
