#include "vt/ScrollbackStyles.h"

#include <algorithm>

namespace zorvik::vt {

void ScrollbackStyles::mark(const Grid& grid, std::vector<bool>& used) {
    const uint64_t first = grid.droppedLines();
    const uint64_t end = first + uint64_t(std::max(grid.screenTop(), 0));
    if (!started_ || grid.reshapes() != reshapes_ || readTo_ > end) {
        // Numbers may now name other lines: read them all again.
        std::fill(newest_.begin(), newest_.end(), 0);
        readTo_ = first;
        reshapes_ = grid.reshapes();
        started_ = true;
    }
    readTo_ = std::max(readTo_, first);  // lines dropped before they were read hold nothing now
    if (newest_.size() < used.size()) newest_.resize(used.size(), 0);
    for (; readTo_ < end; ++readTo_) {
        const uint64_t stamp = readTo_ + 1;
        forEachStyle(grid.line(int(readTo_ - first)), scratch_, [&](uint16_t id) {
            if (id >= newest_.size()) newest_.resize(size_t(id) + 1, 0);
            newest_[id] = stamp;
        });
    }
    // The line numbered s is kept while s >= first, so its stamp s + 1 > first.
    const size_t n = std::min(used.size(), newest_.size());
    for (size_t id = 0; id < n; ++id)
        if (newest_[id] > first) used[id] = true;
}

}  // namespace zorvik::vt
