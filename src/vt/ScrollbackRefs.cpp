#include "vt/ScrollbackRefs.h"

#include <algorithm>

namespace zorvik::vt {

namespace {

void stamp(BigArray<uint64_t>& newest, uint32_t id, uint64_t line) {
    if (id >= newest.size()) {
        BigArray<uint64_t> grown(std::max<size_t>({size_t(id) + 1, newest.size() * 2, 1024}));
        std::copy(newest.begin(), newest.end(), grown.begin());
        newest.swap(grown);
    }
    newest[id] = line;
}

// The line numbered s is kept while s >= first, so its stamp s + 1 > first.
void markKept(const BigArray<uint64_t>& newest, uint64_t first, std::vector<bool>& used) {
    const size_t n = std::min(used.size(), newest.size());
    for (size_t id = 0; id < n; ++id)
        if (newest[id] > first) used[id] = true;
}

}  // namespace

void ScrollbackRefs::read(const Grid& grid) {
    const uint64_t first = grid.droppedLines();
    const uint64_t end = first + uint64_t(std::max(grid.screenTop(), 0));
    if (!started_ || grid.reshapes() != reshapes_ || readTo_ > end) {
        // Numbers may now name other lines: read them all again.
        std::fill(newestPen_.begin(), newestPen_.end(), 0);
        std::fill(newestCluster_.begin(), newestCluster_.end(), 0);
        readTo_ = first;
        reshapes_ = grid.reshapes();
        started_ = true;
    }
    readTo_ = std::max(readTo_, first);  // lines dropped before they were read hold nothing now
    for (; readTo_ < end; ++readTo_) {
        const uint64_t line = readTo_ + 1;
        forEachRef(
            grid.line(int(readTo_ - first)), scratch_, [&](uint32_t id) { stamp(newestPen_, id, line); },
            [&](uint32_t id) { stamp(newestCluster_, id, line); });
    }
}

void ScrollbackRefs::mark(const Grid& grid, std::vector<bool>& pens, std::vector<bool>& clusters) {
    read(grid);
    const uint64_t first = grid.droppedLines();
    markKept(newestPen_, first, pens);
    markKept(newestCluster_, first, clusters);
}

}  // namespace zorvik::vt
