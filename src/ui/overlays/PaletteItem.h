#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace zorvik {

// One row of the command palette: a title on the left, a shortcut hint or
// a short description on the right, and what choosing it does.
struct PaletteItem {
    QString title;
    QString subtitle;
    std::function<void()> run;
    // Runs on a later main-queue turn, once the palette has left the screen
    // (items that open another sheet, the quick terminal or the profiles).
    bool nextTurn = false;
};

namespace PaletteItems {

// The indexes of the items whose "title subtitle" (lower-cased) contains
// the query trimmed of spaces and tabs and lower-cased; all of them for an
// empty one. List order, no limit.
std::vector<std::size_t> matches(const std::vector<PaletteItem>& items, const QString& query);

} // namespace PaletteItems
} // namespace zorvik
