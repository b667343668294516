#include "vt/ScrollbackRefs.h"

#include <algorithm>

namespace zorvik::vt {

namespace {

void stamp(PagedArray<uint64_t>& newest, uint32_t id, uint64_t line) {
    while (id >= newest.size()) newest.grow();
    newest[id] = line;
}

}  // namespace

void ScrollbackRefs::read(const Grid& grid) {
    const uint64_t first = grid.droppedLines();
    first_ = first;
    const uint64_t end = first + uint64_t(std::max(grid.screenTop(), 0));
    if (!started_ || grid.reshapes() != reshapes_ || readTo_ > end) {
        // Numbers may now name other lines: read them all again.
        for (PagedArray<uint64_t>* newest : {&newestPen_, &newestCluster_})
            for (uint32_t id = 0; id < newest->size(); ++id) (*newest)[id] = 0;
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

}  // namespace zorvik::vt
