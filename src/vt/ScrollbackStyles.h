#pragma once

#include <cstdint>
#include <vector>

#include "vt/Grid.h"

namespace zorvik::vt {

// Which style ids a grid's scrollback lines hold, for reclaiming a full style
// table without reading the whole scrollback each time. Scrollback lines do
// not change once there: each is read once, and for each id the newest line
// holding it is remembered; an id is held while that line is still kept.
// Lines laid out anew (a resize) are all read again on the next mark().
// Role: part of the engine; same thread as its Terminal; owns nothing shared.
class ScrollbackStyles {
public:
    // Sets used[id] for every id a scrollback line of `grid` holds (`used`
    // has an entry per id of the table).
    void mark(const Grid& grid, std::vector<bool>& used);
    // Every id a row's cells hold, once per run of cells in one style.
    template <typename F>
    static void forEachStyle(const Row& row, std::vector<Cell>& scratch, F&& visit) {
        int runs = 0;
        if (const uint8_t* narrow = row.narrowRuns(runs)) {
            for (int r = 0; r < runs; ++r) visit(Packed::load16(narrow + 4 * r + 2));
            return;
        }
        const Cell* cells = row.cells(scratch);
        for (int c = 0; c < row.size(); ++c)
            if (c == 0 || cells[c].style != cells[c - 1].style) visit(cells[c].style);
    }

private:
    // Per id: 1 + the number of the newest line read that holds it; 0: none.
    std::vector<uint64_t> newest_;
    uint64_t readTo_ = 0;   // lines numbered below this were read
    uint64_t reshapes_ = 0; // the grid's layout they were read in
    bool started_ = false;
    std::vector<Cell> scratch_;
};

}  // namespace zorvik::vt
