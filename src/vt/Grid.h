#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vt/Row.h"

namespace zorvik::vt {

// The rows of one buffer as a ring: the oldest scrollback line first, the
// screen's rows last. Absolute line numbers count from the oldest kept line;
// when the scrollback is full, scrolling drops the oldest and reuses its row.
//
// The ring's slots live in segments of kSegmentRows, each allocated when a
// line first reaches it. Growing the ring therefore leaves every line where
// it is, but for those that had wrapped past the old end (whole segments of
// them move by pointer, at most one segment's worth row by row), and touches
// no memory before a line needs it: a scrollback of 200,000 lines grows with
// no pause on the way, where copying the whole ring at each doubling held the
// thread for tens of milliseconds.
class Grid {
public:
    Grid(int cols, int rows, int scrollbackLimit);
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    [[nodiscard]] int cols() const { return cols_; }
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] int lineCount() const { return count_; }
    [[nodiscard]] int screenTop() const { return count_ - rows_; }
    [[nodiscard]] int scrollbackLimit() const { return limit_; }
    // Lines ever dropped from the oldest end: the line at absolute number n
    // is the (droppedLines() + n)th line this grid ever kept, a number that
    // stays with it while lines only come in at the bottom and leave at the
    // top.
    [[nodiscard]] uint64_t droppedLines() const { return dropped_; }
    // How often the lines were laid out anew (replaced, or cut from the
    // bottom): numbers seen before may since stand for other lines.
    [[nodiscard]] uint64_t reshapes() const { return reshapes_; }

    Row& line(int abs) { return slot((head_ + unsigned(abs)) & mask_); }
    [[nodiscard]] const Row& line(int abs) const { return slot((head_ + unsigned(abs)) & mask_); }
    Row& screenRow(int row) { return line(count_ - rows_ + row); }
    [[nodiscard]] const Row& screenRow(int row) const { return line(count_ - rows_ + row); }

    // Scroll the whole screen up one line. The top row becomes scrollback (or
    // is dropped without scrollback). Answers whether the oldest line was dropped.
    bool scrollUp();
    // Move screen rows [top, bottom] by n: up (n > 0) or down (n < 0); rows that
    // come in are cleared.
    void rotate(int top, int bottom, int n);

    void setScrollbackLimit(int limit);
    // Drop every scrollback line; answers how many were dropped.
    int clearScrollback();
    // Replace everything; `lines` holds at least `rows` rows, the last rows are
    // the screen. Lines above it are kept packed, screen rows unpacked.
    void assign(int cols, int rows, std::vector<Row>&& lines);
    // Drop `n` oldest lines (0 < n <= scrollback lines).
    void dropOldest(int n);
    // Append n blank lines at the bottom (growing the count); answers how many
    // oldest lines fell off as a result.
    int pushBlank(int n);
    // Remove the last n lines (n < lineCount).
    void popBottom(int n);
    void setRows(int rows) {
        rows_ = rows;
        ++reshapes_;
    }

    // ---- Scrollback written directly ----
    // Whether every screen row is blank: nothing stored, not wrapped.
    [[nodiscard]] bool screenBlank() const;
    // Puts a packed row after the last scrollback line (dropping the oldest
    // when the scrollback is full; answers whether it did). Only while the
    // screen is blank: its rows change places. Needs a scrollback limit.
    bool appendScrollback(Row&& row);
    // Room for `n` more scrollback lines (as many as the limit keeps) in one
    // step, so that a long run of appendScrollback moves no slot again.
    void reserveScrollback(int n);
    // Scrollback rows in their stored form. packCells trims trailing
    // untouched cells and picks the smallest form, as rows leaving the screen
    // get; packNarrow stores Latin-1 cells as they are given: `n` > 0
    // characters (0 for an empty cell, never one untouched at the end), and
    // `runs` pen runs, the first at column 0, each with a pen other than the
    // one before.
    Row packCells(const Cell* cells, int n, bool wrapped);
    Row packNarrow(const uint8_t* chars, int n, const uint16_t* runStart, const uint32_t* runPen, int runs,
                   bool wrapped);

    [[nodiscard]] size_t heapBytes() const;
    [[nodiscard]] size_t storedCells() const;
    // Lines stored at one or two bytes per cell (Row::compact).
    [[nodiscard]] size_t packedLines() const;

    static constexpr unsigned kSegmentRows = 1024;

private:
    // A slot of the ring; its segment is allocated (every slot from the
    // oldest line to one past the newest is).
    Row& slot(unsigned at) { return segments_[at / kSegmentRows][at % kSegmentRows]; }
    [[nodiscard]] const Row& slot(unsigned at) const { return segments_[at / kSegmentRows][at % kSegmentRows]; }
    // Slot `at`, its segment allocated if no line reached it before.
    Row& openSlot(unsigned at);
    // The slot one past the newest line, opened.
    Row& slotAfterLast();
    // Allocates the segments of every slot from the oldest line to one past
    // the newest.
    void openLines();
    void reserveLines(int n);
    // Room for one more line: the oldest scrollback line dropped when the
    // scrollback is full (answers whether it was), else the ring grown
    // when it is. Slots move when it grows.
    bool makeRoomForLine();
    Row toScrollback(const Row& row);
    // packCells for a row beyond Latin-1, or one after such a row: every
    // form's figures in one pass over its cells.
    Row packSurveyed(const Cell* cells, int n, bool wrapped);
    Cell* blockRoom(uint32_t units);  // room for a packed row in the current block

    // capacity() / kSegmentRows segments (one of capacity() rows while the
    // ring is smaller than a segment); null until a line reaches it.
    std::vector<std::unique_ptr<Row[]>> segments_;
    [[nodiscard]] unsigned capacity() const { return segments_.empty() ? 0 : mask_ + 1; }
    unsigned mask_ = 0;
    unsigned head_ = 0;
    int count_ = 0;
    int cols_;
    int rows_;
    int limit_;
    RowBlock* block_ = nullptr;  // where scrollback rows are appended
    uint64_t dropped_ = 0;
    uint64_t reshapes_ = 0;
    bool packedWide_ = false;  // the last row packed was beyond Latin-1
};

}  // namespace zorvik::vt
