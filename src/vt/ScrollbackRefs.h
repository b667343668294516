#pragma once

#include <cstdint>
#include <vector>

#include "vt/PagedArray.h"
#include "vt/Grid.h"

namespace zorvik::vt {

// Which pens and clusters a grid's scrollback lines hold, for reclaiming the
// tables without reading the whole scrollback each time. Scrollback lines
// do not change once there: each is read once, and for each id the newest
// line holding it is remembered; an id is held while that line is still
// kept. Lines laid out anew (a resize) are all read again on the next read().
// Role: part of the engine; same thread as its Terminal; owns nothing shared.
class ScrollbackRefs {
public:
    // Reads the lines that reached the scrollback since the last call.
    void read(const Grid& grid);
    // Whether a scrollback line kept at the last read() holds the id: every
    // line there then is counted, and a line read once stays counted while
    // it is kept, so an id found in one at any time since is held still.
    [[nodiscard]] bool holdsPen(uint32_t id) const { return held(newestPen_, id); }
    [[nodiscard]] bool holdsCluster(uint32_t id) const { return held(newestCluster_, id); }

    // Every pen a row's cells hold, once per run of cells in one pen, and
    // every cluster id.
    template <typename Pen, typename Cluster>
    static void forEachRef(const Row& row, std::vector<Cell>& scratch, Pen&& pen, Cluster&& cluster) {
        int runs = 0;
        if (const uint8_t* p = row.penRuns(runs)) {
            for (int r = 0; r < runs; ++r) pen(Packed::load32(p + Packed::kRunBytes * r + 2));
            if (const uint8_t* codes = row.wideCodes())
                for (int c = 0; c < row.size(); ++c) {
                    const Cell cell{Packed::load32(codes + 4 * c), 0};
                    if (cell.isCluster()) cluster(cell.clusterId());
                }
            int count = 0;
            if (const uint8_t* list = row.patches(count))
                for (int i = 0; i < count; ++i) {
                    const Cell cell{Packed::load32(list + Packed::kPatchBytes * i + 2), 0};
                    if (cell.isCluster()) cluster(cell.clusterId());
                }
            return;
        }
        const Cell* cells = row.cells(scratch);
        for (int c = 0; c < row.size(); ++c) {
            if (c == 0 || cells[c].pen != cells[c - 1].pen) pen(cells[c].pen);
            if (cells[c].isCluster()) cluster(cells[c].clusterId());
        }
    }

private:
    // The line numbered s is kept while s >= first_, so its stamp s + 1 > first_.
    [[nodiscard]] bool held(const PagedArray<uint64_t>& newest, uint32_t id) const {
        return id < newest.size() && newest[id] > first_;
    }

    // Per id: 1 + the number of the newest line read that holds it; 0: none.
    PagedArray<uint64_t> newestPen_;
    PagedArray<uint64_t> newestCluster_;
    uint64_t readTo_ = 0;   // lines numbered below this were read
    uint64_t first_ = 0;    // the oldest line kept at the last read()
    uint64_t reshapes_ = 0; // the grid's layout they were read in
    bool started_ = false;
    std::vector<Cell> scratch_;
};

}  // namespace zorvik::vt
