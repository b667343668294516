/*
 * Keeps `shown_` and the painted rows in step: `refresh` fills both from one filter pass in the
 * same order, so a row's index is also an index into `shown_`. Store changes and Return run
 * `refresh` as well as typing does, and `choose` turns an index back into a session.
 */
#include "ui/overlays/QuickSwitcher.h"

#include "models/Session.h"
#include "models/SessionStore.h"
#include "ui/overlays/SwitcherMatches.h"

#include <chrono>

namespace zorvik {

QuickSwitcher::QuickSwitcher(SessionStore& store, const Theme& theme, QWidget* window, Now now)
    : OverlaySheet(store, Overlay::switcher, window, theme, sheetWidth, QString::fromUtf8("Jump to session…"),
                   SheetRows::Look::session),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {
    setObjectName("quickSwitcher");
    setMaxListHeight(maxListHeight);
    onSubmit = [this] {
        // Lists again first, so the index is checked against the sessions of this moment.
        refresh();
        choose(selectedRow());
    };
    onChoose = [this](int i) { choose(i); };
    connect(&store, &SessionStore::changed, this, &QuickSwitcher::refresh);
    refresh();
}

void QuickSwitcher::refresh() {
    shown_ = SwitcherMatches::filter(store().displaySessions(), query());
    const WallTime now = now_();
    std::vector<SheetRow> rows;
    rows.reserve(shown_.size());
    for (Session* s : shown_)
        rows.push_back({QString::fromStdString(s->displayTitle()), {}, SwitcherMatches::subtitle(*s, now), s->agent().status()});
    setRows(std::move(rows), true);
    sayWhetherAnyMatch(!shown_.empty());
}

void QuickSwitcher::choose(int index) {
    // Without a session there, only the sheet goes.
    if (index >= 0 && index < static_cast<int>(shown_.size())) {
        // Held as a string of its own: a store change during `focus` would run `refresh` and
        // replace `shown_`.
        const std::string id = shown_[std::size_t(index)]->id();
        store().focus(id);
    }
    lowerFlag();
}

} // namespace zorvik
