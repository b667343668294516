// Resizing: the normal buffer reflows wrapped lines to the new width; the
// cursor and saved cursor move with the text they stand on.
#include <algorithm>
#include <cstring>

#include "vt/Terminal.h"

namespace zorvik::vt {

namespace {

using Tracked = TextPoint;  // a position that moves with the text: column, absolute line

bool blank(const Row& r) {
    for (int c = 0; c < r.size(); ++c)
        if (!r.at(c).untouched()) return false;
    return true;
}

Row rowFrom(const Cell* cells, int n, bool wrapped) {
    Row r;
    if (n > 0) {
        Cell* d = r.ensure(n);
        std::memcpy(static_cast<void*>(d), cells, size_t(n) * sizeof(Cell));
        r.trim();
    }
    r.setWrapped(wrapped);
    return r;
}

// Joins each run of wrapped rows and splits it again at the new width.
std::vector<Row> reflow(std::vector<Row>& lines, int oldCols, int newCols, const std::vector<Tracked*>& points) {
    std::vector<Row> out;
    out.reserve(lines.size());
    // New positions are applied at the end, so a moved point is never matched again.
    std::vector<std::pair<Tracked*, Tracked>> moved;
    std::vector<Cell> cells, scratch;
    std::vector<int> starts;
    size_t i = 0;
    while (i < lines.size()) {
        size_t j = i + 1;
        while (j < lines.size() && lines[j].wrapped()) ++j;
        // A line of one row that fits the new width moves as it is, so packed
        // scrollback stays packed and a resize costs little.
        if (j == i + 1 && lines[i].size() <= newCols && !lines[i].wrapped()) {
            bool pointFits = true;
            for (Tracked* p : points)
                if (p->line == int(i) && p->col >= newCols) pointFits = false;
            if (pointFits) {
                for (Tracked* p : points)
                    if (p->line == int(i)) moved.emplace_back(p, Tracked{p->col, int(out.size())});
                out.push_back(std::move(lines[i]));
                i = j;
                continue;
            }
        }
        cells.clear();
        std::vector<std::pair<Tracked*, int>> here;  // point, offset in the logical line
        for (size_t k = i; k < j; ++k) {
            const Row& r = lines[k];
            bool continues = k + 1 < j;
            int take = continues ? oldCols : std::min(r.size(), oldCols);
            // The empty last cell a wide character left when it wrapped is not text.
            if (continues && oldCols > 1 && r.at(oldCols - 1).untouched() && lines[k + 1].at(0).isWide()) take = oldCols - 1;
            for (Tracked* p : points)
                if (p->line == int(k)) here.emplace_back(p, int(cells.size()) + p->col);
            const Cell* rc = r.cells(scratch);
            for (int c = 0; c < take; ++c) cells.push_back(c < r.size() ? rc[c] : Cell{});
        }
        if (newCols < 2) {
            // One column cannot hold a two-cell character: it becomes a blank.
            std::erase_if(cells, [](const Cell& c) { return c.isSpacer(); });
            for (Cell& c : cells)
                if (c.isWide()) c = Cell{0, c.pen};
        }
        while (!cells.empty() && cells.back().untouched()) cells.pop_back();
        starts.clear();
        size_t firstOut = out.size();
        size_t pos = 0;
        do {
            size_t n = std::min(size_t(newCols), cells.size() - pos);
            size_t stored = n;
            // A wide character that does not fit moves down, leaving its cell empty.
            if (n == size_t(newCols) && n > 1 && cells[pos + n - 1].isWide()) stored = n - 1, n = n - 1;
            starts.push_back(int(pos));
            out.push_back(rowFrom(cells.data() + pos, int(stored), pos != 0));
            pos += n;
        } while (pos < cells.size());
        for (auto& [p, offset] : here) {
            size_t r = size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
            int col = offset - starts[r];
            while (col >= newCols) {
                col -= newCols;
                ++r;
            }
            while (firstOut + r >= out.size()) out.emplace_back();
            moved.emplace_back(p, Tracked{col, int(firstOut + r)});
        }
        i = j;
    }
    for (auto& [p, at] : moved) *p = at;
    return out;
}

}  // namespace

void Terminal::resize(int cols, int rows) {
    cols = std::clamp(cols, 1, kMaxCols);
    rows = std::clamp(rows, 1, kMaxRows);
    if (cols == cols_ && rows == rows_) return;
    int oldCols = cols_;
    // The view's top line and the selection move with the text they are on.
    std::vector<TextPoint*> carried;
    TextPoint viewTop{0, displayTop().value};
    bool scrolledBack = active_ == &normal_ && viewOffset_ > 0;
    if (scrolledBack) carried.push_back(&viewTop);
    std::optional<SelectionRange> sel = active_ == &normal_ ? selection_ : std::nullopt;
    if (sel) {
        carried.push_back(&sel->start);
        carried.push_back(&sel->end);
    }
    resizeBuffer(normal_, cols, rows, true, carried);
    resizeBuffer(alt_, cols, rows, false, {});
    // Lines laid out anew may bring scrollback cells back onto the screens,
    // which a reclaim under way read when it began.
    if (reclaiming_.phase != Reclaiming::Phase::Idle) markScreens();
    cols_ = cols;
    rows_ = rows;
    tabs_.resize(size_t(cols));
    resetTabs(oldCols);
    for (Buffer* b : {&normal_, &alt_}) {
        b->top = 0, b->bottom = rows - 1, b->left = 0, b->right = cols - 1;
    }
    viewOffset_ = scrolledBack ? std::clamp(screenTop().value - viewTop.line, 0, screenTop().value) : 0;
    selection_.reset();
    if (sel && sel->end.line >= 0 && sel->start.line < lineCount()) {
        sel->start.line = std::max(sel->start.line, 0);
        sel->end.line = std::min(sel->end.line, lineCount() - 1);
        selection_ = sel;
        selectionAnchor_ = sel->start;
    }
    lastValid_ = false;
    markAllDirty();
    if (delegate_) delegate_->sizeChanged(cols, rows);
}

void Terminal::resizeBuffer(Buffer& b, int cols, int rows, bool allowReflow, const std::vector<TextPoint*>& carried) {
    Grid& g = b.grid;
    int oldCols = g.cols();
    int oldTop = g.screenTop();
    int count = g.lineCount();
    std::vector<Row> lines;
    lines.reserve(size_t(count));
    for (int i = 0; i < count; ++i) lines.push_back(std::move(g.line(i)));

    Tracked cursor{b.cursor.col, oldTop + b.cursor.row};
    Tracked saved{b.saved.col, oldTop + b.saved.row};
    if (cols != oldCols) {
        if (allowReflow) {
            std::vector<Tracked*> points{&cursor, &saved};
            points.insert(points.end(), carried.begin(), carried.end());
            lines = reflow(lines, oldCols, cols, points);
        } else {
            for (Row& r : lines) {
                if (r.size() > cols) {
                    if (r.at(cols - 1).isWide()) r.mutableData()[cols - 1] = Cell{0, unlinked(r.at(cols - 1).pen)};
                    r.truncate(cols);
                    r.trim();
                }
            }
        }
    }
    // Blank rows below the cursor give way first, so the text stays put.
    while (int(lines.size()) > rows && int(lines.size()) > cursor.line + 1 && blank(lines.back())) lines.pop_back();
    while (int(lines.size()) < rows) lines.emplace_back();
    int dropped = 0;
    int excess = int(lines.size()) - rows - g.scrollbackLimit();
    if (excess > 0) {
        lines.erase(lines.begin(), lines.begin() + excess);
        dropped = excess;
    }
    int top = int(lines.size()) - rows;
    b.cursor.row = std::clamp(cursor.line - dropped - top, 0, rows - 1);
    b.cursor.col = std::clamp(cursor.col, 0, cols - 1);
    b.cursor.pendingWrap = b.cursor.pendingWrap && cols == oldCols;
    b.saved.row = std::clamp(saved.line - dropped - top, 0, rows - 1);
    b.saved.col = std::clamp(saved.col, 0, cols - 1);
    for (TextPoint* p : carried) p->line -= dropped;
    g.assign(cols, rows, std::move(lines));
}

}  // namespace zorvik::vt
