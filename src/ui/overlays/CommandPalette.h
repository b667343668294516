#pragma once

#include "ui/overlays/OverlaySheet.h"
#include "ui/overlays/PaletteItem.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace zorvik {

class SessionStore;
struct Theme;

// The command palette: the application's commands, a launcher per agent
// and a jump per session as one list narrowed by the typed query. Shown
// while the window's `paletteOpen` flag is up; built afresh, with an empty
// query, at each opening. The items are rebuilt at every keystroke and
// every store change, so a renamed session shows its new title at once.
// Return runs the highlighted row (the first, or where Up and Down moved
// it), a click the clicked row; either lowers the flag first. Main thread
// only.
class CommandPalette final : public OverlaySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int listHeight = 360;

    // `items` builds the whole list afresh, in the palette's order.
    using Items = std::function<std::vector<PaletteItem>()>;

    CommandPalette(SessionStore& store, const Theme& theme, Items items, QWidget* window);

    // The items now listed, in order.
    std::vector<const PaletteItem*> shown() const;
    // Lowers the flag, then runs the item (on the next main-queue turn for
    // the items that open something else).
    void choose(std::size_t shownIndex);

private:
    void refresh() override;

    Items build_;
    std::vector<PaletteItem> items_;
    std::vector<std::size_t> shown_;
};

} // namespace zorvik
