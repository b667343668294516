/*
 * Turns the typed query into rows and runs the one picked. refresh() rebuilds items_ and shown_
 * together; shown_ holds indices into items_, so row n is items_[shown_[n]], and choose() follows
 * the same path back.
 */
#include "ui/overlays/CommandPalette.h"

#include "models/SessionStore.h"
#include "platform/MainQueue.h"

namespace zorvik {

CommandPalette::CommandPalette(SessionStore& store, const Theme& theme, Items items, QWidget* window)
    : OverlaySheet(store, Overlay::palette, window, theme, sheetWidth, "Run a command", SheetRows::Look::command),
      build_(std::move(items)) {
    setObjectName("commandPalette");
    setListHeight(listHeight);
    onSubmit = [this] {
        // Return then acts on the current query and store; with no match it just closes the
        // palette.
        refresh();
        if (shown_.empty())
            lowerFlag();
        else
            choose(std::size_t(selectedRow()));
    };
    onChoose = [this](int i) { choose(std::size_t(i)); };
    connect(&store, &SessionStore::changed, this, &CommandPalette::refresh);
    refresh();
}

std::vector<const PaletteItem*> CommandPalette::shown() const {
    std::vector<const PaletteItem*> out;
    for (std::size_t i : shown_)
        out.push_back(&items_[i]);
    return out;
}

void CommandPalette::refresh() {
    // This invalidates the pointers an earlier shown() returned.
    items_ = build_();
    shown_ = PaletteItems::matches(items_, query());
    std::vector<SheetRow> rows;
    rows.reserve(shown_.size());
    for (std::size_t i : shown_)
        rows.push_back({items_[i].title, items_[i].subtitle, {}, std::nullopt});
    setRows(std::move(rows), true);
    sayWhetherAnyMatch(!shown_.empty());
}

void CommandPalette::choose(std::size_t shownIndex) {
    // Also stops a negative row, which becomes a huge index when cast.
    if (shownIndex >= shown_.size())
        return;
    // The item outlives the palette, which goes with the flag.
    const PaletteItem item = items_[shown_[shownIndex]];
    SessionStore& store = this->store();
    lowerFlag();
    if (!item.run)
        return;
    // The posted task captures the store and a copy of run, not the palette, which may be gone by
    // then.
    if (item.nextTurn)
        MainQueue::post(&store, [&store, run = item.run] {
            store.window().setOpen(Overlay::palette, false);
            run();
        });
    else
        item.run();
}

} // namespace zorvik
