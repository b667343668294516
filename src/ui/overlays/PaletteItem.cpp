/*
 * Narrows a list of palette items to indexes into the caller's vector, folding the query once and
 * joining title and subtitle with a space, so one query can span both.
 */
#include "ui/overlays/PaletteItem.h"

#include "ui/overlays/QueryText.h"

namespace zorvik::PaletteItems {

std::vector<std::size_t> matches(const std::vector<PaletteItem>& items, const QString& query) {
    const QString q = QueryText::folded(query);
    std::vector<std::size_t> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (q.isEmpty() || QueryText::contains(items[i].title + u' ' + items[i].subtitle, q))
            out.push_back(i);
    return out;
}

} // namespace zorvik::PaletteItems
