/*
 * Runs the search for the present query and keeps its result in `hits_`, in the order of the rows
 * painted from it, so a clicked row's index finds its hit. The message line is set from the same
 * result, and `choose` turns an index back into a session.
 */
#include "ui/overlays/SearchAllSessions.h"

#include "models/Session.h"
#include "models/SessionStore.h"

namespace zorvik {

SearchAllSessions::SearchAllSessions(SessionStore& store, const Theme& theme, QWidget* window)
    : OverlaySheet(store, Overlay::search, window, theme, sheetWidth, "Search all sessions' output",
                   SheetRows::Look::hit) {
    setObjectName("searchAllSessions");
    setListHeight(listHeight);
    onSubmit = [this] {
        // Searches once more, so Return acts on the output as it stands now. The list has no
        // selection, hence row 0; with no hits `choose` only lowers the flag.
        refresh();
        choose(0);
    };
    onChoose = [this](int i) { choose(i); };
    refresh();
}

void SearchAllSessions::refresh() {
    hits_ = SessionSearch::search(store().displaySessions(), query());
    setMessage(SessionSearch::message(query(), !hits_.empty()));
    std::vector<SheetRow> rows;
    rows.reserve(hits_.size());
    for (const SearchHit& hit : hits_)
        rows.push_back({QString::fromStdString(hit.session->displayTitle()), QString::number(hit.count) + u'\u00d7',
                        hit.snippet, std::nullopt, std::pair(hit.matchStart, hit.matchLength)});
    setRows(std::move(rows), false);
}

void SearchAllSessions::choose(int index) {
    if (index >= 0 && index < static_cast<int>(hits_.size())) {
        const std::string id = hits_[std::size_t(index)].session->id();
        store().focus(id);
    }
    lowerFlag();
}

} // namespace zorvik
