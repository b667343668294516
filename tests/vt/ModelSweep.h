#pragma once

#include <cstddef>
#include <vector>

namespace zorvik::vt::test {

// A sweep of a table's model, for the tests that check a table against
// one: the entries `keep` picks stay, their ids (read by `idOf`) marked
// used; the rest are erased. Returns the marks the table's own sweep takes.
template <class Model, class IdOf, class Keep>
std::vector<bool> sweepModel(Model& model, std::size_t slotCount, IdOf idOf, Keep keep) {
    std::vector<bool> used(slotCount, false);
    for (auto it = model.begin(); it != model.end();) {
        if (keep(*it)) {
            used[idOf(*it)] = true;
            ++it;
        } else {
            it = model.erase(it);
        }
    }
    return used;
}

} // namespace zorvik::vt::test
