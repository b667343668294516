#pragma once

#include "ui/overlays/OverlaySheet.h"
#include "ui/overlays/SessionSearch.h"

#include <vector>

namespace zorvik {

class SessionStore;

// Search across sessions: the sessions whose output holds the typed text,
// busiest first, each with its number of matching lines and the first of
// them. Shown while the window's `searchOpen` flag is up, built afresh with
// an empty query at each opening; the hits follow every keystroke. Return
// focuses the first hit's session, a click the clicked one; either, and
// Escape, lower the flag. Main thread only.
class SearchAllSessions final : public OverlaySheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int listHeight = 360;

    SearchAllSessions(SessionStore& store, const Theme& theme, QWidget* window);

    const std::vector<SearchHit>& hits() const { return hits_; }
    void choose(int index);

private:
    void refresh() override;

    std::vector<SearchHit> hits_;
};

} // namespace zorvik
