// Cursor movement, scrolling, erasing, inserting and deleting.
#include <algorithm>
#include <cstring>

#include "vt/Terminal.h"

namespace zorvik::vt {

bool Terminal::inScrollRegion() const {
    return active_->cursor.row >= active_->top && active_->cursor.row <= active_->bottom;
}

// Without left and right margins narrowing the line, callers such as `index` still ask this, so
// `left` and `right` have to hold usable columns whatever the margin mode.
bool Terminal::inHorizontalMargins() const {
    return active_->cursor.col >= active_->left && active_->cursor.col <= active_->right;
}

// Out-of-range targets are pulled in by the clamps. Dropping the pending wrap makes the next
// character print at the new position instead of starting another line first.
void Terminal::moveTo(int col, int row) {
    CursorState& cur = active_->cursor;
    cur.col = clampCol(col);
    cur.row = clampRow(row);
    cur.pendingWrap = false;
}

// Takes zero-based coordinates. In origin mode they count from the margins and can't leave them:
// with top 4 and bottom 9, row 2 lands on 6 and row 20 on 9. Columns are shifted only while
// left/right margins are enabled.
void Terminal::moveToOrigin(int col, int row) {
    if (decModes_.origin) {
        const Buffer& b = *active_;
        int r = std::clamp(row + b.top, b.top, b.bottom);
        int c = decModes_.leftRightMargins ? std::clamp(col + b.left, b.left, b.right) : col;
        moveTo(c, r);
    } else {
        moveTo(col, row);
    }
}

void Terminal::cursorUp(int n, bool clampToMargin) {
    CursorState& cur = active_->cursor;
    // The top margin stops the cursor only if it starts at or below it. With top 5, moving up 10
    // from row 7 ends on 5, but from row 3 it ends on 0.
    int limit = clampToMargin && cur.row >= active_->top ? active_->top : 0;
    moveTo(cur.col, std::max(cur.row - n, limit));
}

void Terminal::cursorDown(int n, bool clampToMargin) {
    CursorState& cur = active_->cursor;
    int limit = clampToMargin && cur.row <= active_->bottom ? active_->bottom : rows_ - 1;
    moveTo(cur.col, std::min(cur.row + n, limit));
}

void Terminal::cursorForward(int n) {
    CursorState& cur = active_->cursor;
    // A cursor already right of the margin isn't pulled back to it; it may run on to the last
    // column.
    int limit = cur.col <= active_->right ? active_->right : cols_ - 1;
    moveTo(std::min(cur.col + n, limit), cur.row);
}

void Terminal::cursorBackward(int n) {
    CursorState& cur = active_->cursor;
    int limit = cur.col >= active_->left ? active_->left : 0;
    moveTo(std::max(cur.col - n, limit), cur.row);
}

void Terminal::carriageReturn() {
    CursorState& cur = active_->cursor;
    // A cursor left of the left margin goes to column 0, not rightwards to the margin.
    cur.col = decModes_.leftRightMargins && cur.col >= active_->left ? active_->left : 0;
    cur.pendingWrap = false;
}

void Terminal::lineFeed() { index(); }

// Moves down one row, keeping the column. On the bottom margin the region scrolls instead, but a
// cursor outside the left/right margins then neither scrolls nor moves. Below the region the
// cursor descends to the last screen row and stays there.
void Terminal::index() {
    CursorState& cur = active_->cursor;
    cur.pendingWrap = false;
    if (cur.row == active_->bottom) {
        if (inHorizontalMargins()) scrollUp(1);
    } else if (cur.row < rows_ - 1) {
        ++cur.row;
    }
}

void Terminal::reverseIndex() {
    CursorState& cur = active_->cursor;
    cur.pendingWrap = false;
    if (cur.row == active_->top) {
        if (inHorizontalMargins()) scrollDown(1);
    } else if (cur.row > 0) {
        --cur.row;
    }
}

void Terminal::nextLine() {
    carriageReturn();
    index();
}

void Terminal::backspace() {
    CursorState& cur = active_->cursor;
    if (cur.pendingWrap) {
        cur.pendingWrap = false;
        // xterm keeps the cursor on the last column and steps back from there.
    }
    int left = cur.col >= active_->left ? active_->left : 0;
    if (cur.col > left) {
        --cur.col;
    } else if (decModes_.reverseWrap && decModes_.autowrap && cur.row > active_->top) {
        --cur.row;
        cur.col = active_->right;
    }
}

void Terminal::tab(int n) {
    CursorState& cur = active_->cursor;
    int right = cur.col <= active_->right ? active_->right : cols_ - 1;
    // A tab never clears a pending wrap: at the margin it has nowhere to go
    // and the next character still starts the next line (as in xterm), so a
    // row of tab-separated columns that reaches the margin loses nothing.
    while (n-- > 0 && cur.col < right) {
        // Stepping before testing leaves a stop the cursor already stands on: with stops every 8
        // columns, column 3 goes to 8 and column 8 to 16. Without a further stop it halts at the
        // limit.
        do ++cur.col;
        while (cur.col < right && !tabs_[size_t(cur.col)]);
    }
}

void Terminal::backTab(int n) {
    CursorState& cur = active_->cursor;
    int left = cur.col >= active_->left ? active_->left : 0;
    cur.pendingWrap = false;
    while (n-- > 0 && cur.col > left) {
        do --cur.col;
        while (cur.col > left && !tabs_[size_t(cur.col)]);
    }
}

// Stops before `from` are kept, so a widened screen can get defaults in its new columns alone:
// from 80 with 100 columns sets 80, 88 and 96 and clears the others there.
void Terminal::resetTabs(int from) {
    tabs_.resize(size_t(cols_));
    for (int c = std::max(from, 0); c < cols_; ++c) tabs_[size_t(c)] = c % 8 == 0;
}

// Parameters are one-based, and zero or less means the screen edge. On 24 rows, 5 and 10 give rows
// 4 to 9.
void Terminal::setTopBottomMargins(int top, int bottom) {
    int t = top > 0 ? top - 1 : 0;
    int b = bottom > 0 ? std::min(bottom - 1, rows_ - 1) : rows_ - 1;
    // A region needs at least two rows. A smaller one is ignored, leaving both the margins and the
    // cursor as they were.
    if (t >= b) return;
    active_->top = t;
    active_->bottom = b;
    moveToOrigin(0, 0);
}

// ---------------------------------------------------------------- rows

void Terminal::fillRow(Row& row, int from, int to, uint32_t fill) {
    // The range is half-open, [from, to). Wide characters cut by either end are dealt with first,
    // so no half is left beside the blanks.
    if (from >= to) return;
    if (from < row.size()) fixWideAt(row, from);
    if (to - 1 < row.size()) fixWideAt(row, to - 1);
    // Plain blanks reaching the end of the stored cells needn't be stored: the row is shortened
    // instead. A coloured fill has to be written out.
    if (fill == 0 && to >= row.size()) {
        row.truncate(from);
        return;
    }
    row.reserve(cols_);
    Cell* cells = row.ensure(to);
    for (int c = from; c < to; ++c) cells[c] = Cell{0, fill};
}

void Terminal::insertBlanks(Row& row, int col, int n, int right, uint32_t fill) {
    if (col > right) return;
    if (col >= row.size() && fill == 0) return;  // nothing stored to move
    // Bounded by the space up to the margin, so the move below can't get a negative length.
    n = std::min(n, right - col + 1);
    row.reserve(cols_);
    Cell* cells = row.ensure(right + 1);
    if (cells[col].isSpacer()) fixWideAt(row, col);
    if (right + 1 < cols_) fixWideAt(row, right);  // a pair across the margin
    // The cell at `right - n` is the last one kept. If it is the first half of a wide character,
    // its spacer would be pushed off the margin, so the pair is broken up before the move.
    if (right - n >= col && cells[right - n].isWide()) fixWideAt(row, right - n);
    int move = right + 1 - col - n;
    // Source and destination overlap, hence memmove. With col 2, right 9 and n 3, the cells 2 to 6
    // move to 5 to 9, and 2 to 4 become blank.
    if (move > 0) std::memmove(static_cast<void*>(cells + col + n), cells + col, size_t(move) * sizeof(Cell));
    for (int c = col; c < col + n; ++c) cells[c] = Cell{0, fill};
}

void Terminal::deleteCells(Row& row, int col, int n, int right, uint32_t fill) {
    if (col > right) return;
    if (col >= row.size() && fill == 0) return;
    n = std::min(n, right - col + 1);
    row.reserve(cols_);
    Cell* cells = row.ensure(right + 1);
    if (cells[col].isSpacer()) fixWideAt(row, col);
    // The first cell that survives the deletion must not be a spacer whose wide half is among the
    // deleted ones.
    if (col + n <= right && cells[col + n].isSpacer()) fixWideAt(row, col + n);
    if (right + 1 < cols_ && cells[right].isWide()) fixWideAt(row, right);
    int move = right + 1 - col - n;
    if (move > 0) std::memmove(static_cast<void*>(cells + col), cells + col + n, size_t(move) * sizeof(Cell));
    for (int c = right + 1 - n; c <= right; ++c) cells[c] = Cell{0, fill};
}

void Terminal::copyCells(Row& dst, const Row& src, int left, int right) {
    if (left >= dst.size() && left >= src.size()) return;
    dst.reserve(cols_);
    Cell* d = dst.ensure(right + 1);
    // Breaks up the destination's own wide pairs at the margins before their inner halves are
    // overwritten.
    fixWideAt(dst, left);
    fixWideAt(dst, right);
    for (int c = left; c <= right; ++c) d[c] = src.at(c);
    // Pairs cut by the margins lose their other half.
    if (d[left].isSpacer()) d[left] = Cell{0, unlinked(d[left].pen)};
    if (d[right].isWide()) d[right] = Cell{0, unlinked(d[right].pen)};
}

// The sign passed to `scrollRegion` is the direction, so counts below one are stopped here rather
// than scrolling the other way.
void Terminal::scrollRegionUp(int top, int bottom, int left, int right, int n) {
    if (n > 0) scrollRegion(top, bottom, left, right, n);
}

void Terminal::scrollRegionDown(int top, int bottom, int left, int right, int n) {
    if (n > 0) scrollRegion(top, bottom, left, right, -n);
}

void Terminal::scrollRegion(int top, int bottom, int left, int right, int by) {
    const int height = bottom - top + 1;
    if (height <= 0) return;
    const bool up = by > 0;
    // Scrolling further than the region is high just blanks it. For rows 2 to 9 and `by` 3, n is 3
    // and rows 7 to 9 come in; for -3, rows 2 to 4 do.
    const int n = std::min(up ? by : -by, height);
    // The rows that come in, blank: at the bottom going up, at the top going down.
    const int inFirst = up ? bottom - n + 1 : top, inLast = up ? bottom : top + n - 1;
    uint32_t fill = eraseStyle();
    Grid& g = active_->grid;
    if (left == 0 && right == cols_ - 1) {
        if (up && top == 0 && bottom == rows_ - 1) {
            // The whole screen going up: its top rows go into the scrollback.
            for (int i = 0; i < n; ++i) {
                bool dropped = g.scrollUp();
                if (dropped) linesDropped(1);
                // A view scrolled back moves one line further back with each new line, so it stays
                // on the same text until it reaches the oldest. An offset of 0 keeps following the
                // output.
                if (viewOffset_ > 0 && active_ == &normal_) viewOffset_ = std::min(viewOffset_ + 1, g.screenTop());
                // Painting is skipped for the plain style, which relies on the grid handing back
                // the incoming row already blank.
                if (fill != 0) fillRow(g.screenRow(rows_ - 1), 0, cols_, fill);
            }
        } else {
            g.rotate(top, bottom, up ? n : -n);
            if (fill != 0)
                for (int r = inFirst; r <= inLast; ++r) fillRow(g.screenRow(r), 0, cols_, fill);
        }
    } else {
        if (up) {
            // Copying runs in the direction of the scroll, top down here and bottom up below, so
            // each source row is read before it is overwritten.
            for (int r = top; r + n <= bottom; ++r) copyCells(g.screenRow(r), g.screenRow(r + n), left, right);
        } else {
            for (int r = bottom; r - n >= top; --r) copyCells(g.screenRow(r), g.screenRow(r - n), left, right);
        }
        for (int r = inFirst; r <= inLast; ++r) fillRow(g.screenRow(r), left, right + 1, fill);
    }
    markDirty(top);
    markDirty(bottom);
}

void Terminal::scrollUp(int n) {
    const Buffer& b = *active_;
    scrollRegionUp(b.top, b.bottom, b.left, b.right, n);
}

void Terminal::scrollDown(int n) {
    const Buffer& b = *active_;
    scrollRegionDown(b.top, b.bottom, b.left, b.right, n);
}

void Terminal::insertLines(int n) {
    Buffer& b = *active_;
    if (!inScrollRegion() || !inHorizontalMargins()) return;
    // The region starts at the cursor's row, so rows above it stay put. Excess counts are cut down
    // in `scrollRegion`.
    scrollRegionDown(b.cursor.row, b.bottom, b.left, b.right, n);
    b.cursor.col = b.left;
    b.cursor.pendingWrap = false;
}

void Terminal::deleteLines(int n) {
    Buffer& b = *active_;
    if (!inScrollRegion() || !inHorizontalMargins()) return;
    // Lines deleted from the top never go to the scrollback.
    int height = b.bottom - b.cursor.row + 1;
    // `rotate` and the fill loop use n directly. Unbounded, the loop would start above the cursor
    // and blank rows that must stay.
    n = std::min(n, height);
    Grid& g = b.grid;
    uint32_t fill = eraseStyle();
    if (b.left == 0 && b.right == cols_ - 1) {
        // Rotates directly because `scrollRegionUp` would take the scrollback path when the cursor
        // is on row 0 and the margins span the screen. The narrower case below can't reach that
        // path.
        g.rotate(b.cursor.row, b.bottom, n);
        if (fill != 0)
            for (int r = b.bottom - n + 1; r <= b.bottom; ++r) fillRow(g.screenRow(r), 0, cols_, fill);
        for (int r = b.cursor.row; r <= b.bottom; ++r) markDirty(r);
    } else {
        scrollRegionUp(b.cursor.row, b.bottom, b.left, b.right, n);
    }
    b.cursor.col = b.left;
    b.cursor.pendingWrap = false;
}

void Terminal::insertChars(int n) { shiftCursorRow(&Terminal::insertBlanks, n); }

void Terminal::deleteChars(int n) { shiftCursorRow(&Terminal::deleteCells, n); }

// The cursor's row from the cursor to the right margin, shifted by `shift`
// with blanks in the erase style; nothing outside the margins.
void Terminal::shiftCursorRow(RowShift shift, int n) {
    CursorState& cur = active_->cursor;
    // Outside the margins nothing changes, not even a pending wrap.
    if (!inHorizontalMargins()) return;
    (this->*shift)(screenRow(cur.row), cur.col, n, active_->right, eraseStyle());
    cur.pendingWrap = false;
    markDirty(cur.row);
}

void Terminal::eraseChars(int n) {
    CursorState& cur = active_->cursor;
    // Clipped at the screen edge, not the right margin: unlike deleting characters, erasing moves
    // no cells and ignores margins.
    eraseCells(cur.row, cur.col, std::min(cols_, cur.col + n), false);
    cur.pendingWrap = false;
}

void Terminal::eraseCells(int rowIndex, int from, int to, bool selective) {
    if (from >= to) return;
    Row& row = screenRow(rowIndex);
    markDirty(rowIndex);
    if (selective) {
        // Cells past the stored end are blank already, so a selective erase doesn't add any.
        to = std::min(to, row.size());
        for (int c = from; c < to; ++c) {
            Cell& cell = row.mutableData()[c];
            if (style(cell.pen).flags & kProtected) continue;
            if (cell.isWide() || cell.isSpacer()) fixWideAt(row, c);
            // Selectively erased cells keep their own pen without its link, whereas a normal erase
            // uses the current erase style.
            cell = Cell{0, unlinked(cell.pen)};
        }
        return;
    }
    fillRow(row, from, to, eraseStyle());
    // Only an erase of the full width ends the row's wrapped state; a partial one leaves it.
    if (from == 0 && to >= cols_) row.setWrapped(false);
}

void Terminal::eraseInDisplay(int mode, bool selective) {
    CursorState& cur = active_->cursor;
    switch (mode) {
    case 0:
        eraseCells(cur.row, cur.col, cols_, selective);
        for (int r = cur.row + 1; r < rows_; ++r) eraseCells(r, 0, cols_, selective);
        break;
    case 1:
        for (int r = 0; r < cur.row; ++r) eraseCells(r, 0, cols_, selective);
        // The end is exclusive, so the + 1 includes the cursor's own cell.
        eraseCells(cur.row, 0, cur.col + 1, selective);
        break;
    case 2:
        for (int r = 0; r < rows_; ++r) eraseCells(r, 0, cols_, selective);
        break;
    case 3:
        // Leaves the screen and a pending wrap alone; the selective form does nothing.
        if (!selective) clearScrollback();
        return;
    default: return;
    }
    cur.pendingWrap = false;
}

void Terminal::eraseInLine(int mode, bool selective) {
    CursorState& cur = active_->cursor;
    switch (mode) {
    case 0: eraseCells(cur.row, cur.col, cols_, selective); break;
    case 1: eraseCells(cur.row, 0, cur.col + 1, selective); break;
    case 2: eraseCells(cur.row, 0, cols_, selective); break;
    default: return;
    }
    cur.pendingWrap = false;
}

// Writes every cell in pen 0, whatever the current attributes, and resets the margins to the full
// screen before homing the cursor.
void Terminal::fillScreen(char32_t ch) {
    Buffer& b = *active_;
    for (int r = 0; r < rows_; ++r) {
        Row& row = screenRow(r);
        row.clear();
        row.reserve(cols_);
        Cell* cells = row.ensure(cols_);
        for (int c = 0; c < cols_; ++c) cells[c] = Cell{uint32_t(ch), 0};
    }
    b.top = 0, b.bottom = rows_ - 1, b.left = 0, b.right = cols_ - 1;
    moveTo(0, 0);
    markAllDirty();
}

// The state is kept per buffer, so saving on the alternate screen doesn't overwrite what the
// normal one saved.
void Terminal::saveCursor() {
    Buffer& b = *active_;
    SavedCursor& s = b.saved;
    s.col = b.cursor.col;
    s.row = b.cursor.row;
    s.pendingWrap = b.cursor.pendingWrap;
    s.attribute = attr_;
    s.originMode = decModes_.origin;
    std::copy(std::begin(charsets_), std::end(charsets_), s.charsets);
    s.gl = gl_;
}

void Terminal::restoreCursor() {
    Buffer& b = *active_;
    const SavedCursor& s = b.saved;
    decModes_.origin = s.originMode;
    std::copy(std::begin(s.charsets), std::end(s.charsets), charsets_);
    gl_ = s.gl;
    setAttribute(s.attribute);
    // Saved positions are absolute screen coordinates, so origin mode, though just restored, must
    // not shift them. `moveTo` also clamps them in case the screen has shrunk since.
    moveTo(s.col, s.row);
    updateFastPath();
}

}  // namespace zorvik::vt
