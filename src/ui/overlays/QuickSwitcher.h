#pragma once

#include "platform/WallTime.h"
#include "ui/overlays/OverlaySheet.h"

#include <functional>
#include <vector>

namespace zorvik {

class Session;
class SessionStore;

// The quick switcher: the sessions in sidebar order with their status mark
// and a one-line subtitle, narrowed by part of a title, folder or branch.
// Shown while the window's `switcherOpen` flag is up, built afresh with an
// empty query at each opening; it follows every keystroke and every store
// change. Return focuses the highlighted session (the first, or where Up
// and Down moved it), a click the clicked one; either, and Escape, lower
// the flag. Main thread only.
class QuickSwitcher final : public OverlaySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;
    static constexpr int maxListHeight = 320;
    // The wall clock, replaceable in tests.
    using Now = std::function<WallTime()>;

    QuickSwitcher(SessionStore& store, const Theme& theme, QWidget* window, Now now = {});

    const std::vector<Session*>& shown() const { return shown_; }
    void choose(int index);

private:
    void refresh() override;

    Now now_;
    std::vector<Session*> shown_;
};

} // namespace zorvik
