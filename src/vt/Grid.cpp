#include "vt/Grid.h"

#include "vt/Row.h"
#include "vt/Vectorize.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace zorvik::vt {

Grid::Grid(int cols, int rows, int scrollbackLimit) : cols_(cols), rows_(rows), limit_(std::max(0, scrollbackLimit)) {
    reserveLines(rows);
    count_ = rows;
    openLines();
}

namespace {

// One pass over a row leaving the screen: the OR of every cell's bits that
// rule out the narrow form, whether the pen ever changes, and the low byte
// of each code. One OR-ed word holds both: the code bits a byte cannot
// hold, and the pen bits that differ from the first cell's. Written as
// plain reductions in whole blocks so the compiler vectorizes it.
ZORVIK_VECTORIZED void scanCells(const Cell* cells, int n, uint8_t* chars, uint64_t& bad, uint64_t& penChange) {
    constexpr uint64_t kNotNarrow = 0x00000000FFFFFF00ull, kPen = 0xFFFFFFFF00000000ull;
    const auto* words = reinterpret_cast<const uint64_t*>(cells);
    const uint64_t firstPen = words[0] & kPen;
    uint64_t seen = 0;
    overlappingBlocks<32>(
        n,
        [&]<int B>(int first) {
            const uint64_t* __restrict in = words + first;
            uint8_t* __restrict out = chars + first;
            uint64_t acc = 0;
            for (int i = 0; i < B; ++i) {
                acc |= (in[i] ^ firstPen) & (kNotNarrow | kPen);
                out[i] = uint8_t(in[i]);
            }
            seen |= acc;
        },
        [&](int c) {
            seen |= (words[c] ^ firstPen) & (kNotNarrow | kPen);
            chars[c] = uint8_t(words[c]);
        });
    bad = seen & kNotNarrow;
    penChange = seen & kPen;
}

// What packing a row beyond Latin-1 needs, from one pass over its cells
// (the row before was one too, as text in other scripts comes): each
// code's two bytes as Packed::code16 reads them back (their low byte is
// the one-byte form's, see lowBytes) and which cells those do not read
// back as (the two-byte form's patches), which cells start a new pen, and
// the counts the forms' sizes take. Plain reductions and stores, one cell and the next per step,
// so the compiler vectorizes it.
struct RowSurvey {
    uint64_t bad = 0;      // bits that rule out the narrow form, ORed
    bool penChanges = false;
    int overByte = 0;      // codes a byte cannot hold: the one-byte form's patches
    int patches16 = 0;     // cells two bytes do not read back as
};
// Cell c's part of surveyCells, given the code of the cell after it: in
// masks, not choices, which the vectorizer would leave as branches.
[[gnu::always_inline]] inline void surveyCell(uint64_t v, uint32_t nextCode, uint16_t& two, uint8_t& patched,
                                              uint64_t& bad, uint32_t& over, uint32_t& patches) {
    constexpr uint64_t kNotNarrow = 0x00000000FFFFFF00ull;
    const uint32_t code = uint32_t(v);
    bad |= v & kNotNarrow;
    over += uint32_t(code > 0xFF);
    // Two bytes: the code below 0xFFFF (a wide one without its bit), the
    // second-half mark for a second half, else 0 (a patch then says it).
    const uint32_t second = uint32_t(code == Cell::kSpacerBit);
    const uint32_t fits = uint32_t((code & ~Cell::kWideBit) < Packed::kSecondHalf16);
    const uint32_t low = (code & (0u - fits) & 0xFFFFu) | ((0u - second) & Packed::kSecondHalf16);
    two = uint16_t(low);
    // What they read back as (a second half always reads right).
    const uint32_t read = low | ((0u - uint32_t(nextCode == Cell::kSpacerBit)) & Cell::kWideBit);
    const uint32_t off = (second ^ 1u) & uint32_t(read != code);
    patched = uint8_t(off);
    patches += off;
}

// surveyCells goes through whole blocks of this many cells, the row padded
// to one, so that no cell is left to a loop of one cell at a time.
constexpr int kSurveyBlock = 32;

// How far past a row's cells forMarked reads its marks.
constexpr int kMarkSlack = 64;

// `padded` holds the row's `n` cells, then cells with no code in the last
// one's pen up to the next whole block and one beyond: they read as no
// patch, no pen change and nothing beyond Latin-1.
ZORVIK_VECTORIZED void surveyCells(const Cell* __restrict padded, int n, uint16_t* __restrict chars16,
                                   uint8_t* __restrict patched16, uint8_t* __restrict penStarts, RowSurvey& out) {
    const auto* words = reinterpret_cast<const uint64_t*>(padded);
    uint64_t bad = 0;
    uint32_t change = 0, over = 0, patches = 0;
    for (int block = 0; block < n; block += kSurveyBlock) {
        for (int i = 0; i < kSurveyBlock; ++i) {
            const int c = block + i;
            const uint64_t v = words[c], next = words[c + 1];
            surveyCell(v, uint32_t(next), chars16[c], patched16[c], bad, over, patches);
            const uint32_t starts = uint32_t(next >> 32) != uint32_t(v >> 32) ? 1u : 0u;
            penStarts[c + 1] = uint8_t(starts);
            change |= starts;
        }
    }
    out.bad = bad;
    out.penChanges = change != 0;
    out.overByte = int(over);
    out.patches16 = int(patches);
}

// The one-byte form's characters from the two-byte form's: the same low
// byte for every cell that byte holds, whatever for the cells a byte cannot
// hold (patches in that form, or none there at all). Only for the odd row
// that turns out to fit a byte a cell, so the survey need not write both.
ZORVIK_VECTORIZED void lowBytes(const uint16_t* __restrict chars16, int n, uint8_t* __restrict chars) {
    for (int c = 0; c < n; ++c) chars[c] = uint8_t(chars16[c]);
}

constexpr uint32_t kBlockCells = 16384;  // 128 KiB of cells per scrollback block
constexpr int kMaxStoredCols = 65536;
}

Grid::~Grid() {
    segments_.clear();
    if (block_) block_->retire();
}

Row Grid::toScrollback(const Row& row) { return packCells(row.data(), row.size(), row.wrapped()); }

namespace {

// Scratch for one row, made on the first use in a thread: as thread-local
// arrays it would be zeroed at the start of every thread of the process.
// Nothing in it is initialised, so only the pages that rows as wide as the
// widest one so far reach are ever touched (its 1.3 MB, zeroed, took 2-3 ms
// of the first scroll).
struct PackScratch {
    uint8_t chars[kMaxStoredCols];
    uint16_t runStart[kMaxStoredCols];
    uint32_t runPen[kMaxStoredCols];
    // For surveyCells: a row's cells padded to whole blocks, and what it
    // finds for each (past the row as well). Raw storage: Cell's members
    // have initialisers. Cells are copied in before they are read.
    alignas(Cell) unsigned char paddedBytes[sizeof(Cell) * (kMaxStoredCols + kSurveyBlock + 1)];
    Cell* padded() { return reinterpret_cast<Cell*>(paddedBytes); }
    uint8_t chars8[kMaxStoredCols + kSurveyBlock];
    uint16_t chars16[kMaxStoredCols + kSurveyBlock];
    uint8_t patched16[kMaxStoredCols + kMarkSlack];      // 1 where the two bytes do not read back as the code
    uint8_t penStarts[kMaxStoredCols + kMarkSlack + 1];  // 1 where a cell's pen differs from the one before
};
PackScratch& packScratch() {
    static thread_local std::unique_ptr<PackScratch> scratch;
    if (!scratch) scratch.reset(new PackScratch);
    return *scratch;
}

void store16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
void store32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// Writes the `count` patches after a patched row's characters: every cell
// `isPatch` names, with its code.
template <typename IsPatch>
void storePatches(uint8_t* p, const Cell* cells, int count, IsPatch&& isPatch) {
    store16(p, uint16_t(count));
    p += 2;
    for (int c = 0, left = count; left > 0; ++c)
        if (isPatch(c)) {
            store16(p, uint16_t(c));
            store32(p + 2, cells[c].code);
            p += Packed::kPatchBytes;
            --left;
        }
}

// Bit i set where the low bit of marks[i] is, of eight marks: one multiply
// gathers them into the top byte.
inline uint64_t markBits8(const uint8_t* marks) {
    uint64_t eight;
    std::memcpy(&eight, marks, 8);
    return ((eight & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56;
}

// Calls `each(c)` for every cell c < n marked 1, in order, from marks of 0
// or 1 that can be read up to kMarkSlack past n: the marks of 64 cells at a
// time as a mask, so that the few marked cells of a row cost a branch each,
// not one per group of cells, and the row's length none.
template <typename Each>
[[gnu::always_inline]] inline void forMarked(const uint8_t* marks, int n, Each&& each) {
    for (int base = 0; base < n; base += 64) {
        uint64_t mask = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 64; k += 8) mask |= markBits8(marks + base + k) << k;
        if (n - base < 64) mask &= (uint64_t(1) << (n - base)) - 1;
        for (; mask != 0; mask &= mask - 1) each(base + std::countr_zero(mask));
    }
}

// The same for patches marked by a byte per cell (as forMarked reads
// them): a row of text in other scripts has a patch only every few words,
// where its pictographs are.
void storeMarkedPatches(uint8_t* p, const Cell* cells, const uint8_t* marked, int n, int count) {
    store16(p, uint16_t(count));
    p += 2;
    forMarked(marked, n, [&](int c) {
        store16(p, uint16_t(c));
        store32(p + 2, cells[c].code);
        p += Packed::kPatchBytes;
    });
}

// The pen runs of a row whose pen changes, comparing each cell's pen with
// the one before; answers how many.
int collectRuns(const Cell* cells, int n, uint16_t* runStart, uint32_t* runPen) {
    runStart[0] = 0;
    runPen[0] = cells[0].pen;
    int runs = 1;
    for (int c = 1; c < n; ++c) {
        if (cells[c].pen != cells[c - 1].pen) {
            runStart[runs] = uint16_t(c);
            runPen[runs++] = cells[c].pen;
        }
    }
    return runs;
}

// The same from the cells surveyCells marked as starting a new pen (as
// forMarked reads them, the first cell unmarked): most rows change pen a
// few times at most (a blank gap before the text, a coloured word).
int collectMarkedRuns(const Cell* cells, const uint8_t* starts, int n, uint16_t* runStart, uint32_t* runPen) {
    runStart[0] = 0;
    runPen[0] = cells[0].pen;
    int runs = 1;
    forMarked(starts, n, [&](int c) {
        runStart[runs] = uint16_t(c);
        runPen[runs++] = cells[c].pen;
    });
    return runs;
}

// The run count and the runs; answers where the characters go.
uint8_t* storeRuns(uint8_t* p, const uint16_t* runStart, const uint32_t* runPen, int runs) {
    store16(p, uint16_t(runs));
    p += 2;
    for (int r = 0; r < runs; ++r, p += Packed::kRunBytes) {
        store16(p, runStart[r]);
        store32(p + 2, runPen[r]);
    }
    return p;
}

}  // namespace

Cell* Grid::blockRoom(uint32_t units) {
    if (!block_ || block_->used + units > block_->capacity) {
        if (block_) block_->retire();
        block_ = RowBlock::create(std::max(kBlockCells, units));
    }
    Cell* dst = block_->cells() + block_->used;
    block_->used += units;
    return dst;
}

Row Grid::packNarrow(const uint8_t* chars, int n, const uint16_t* runStart, const uint32_t* runPen, int runs,
                     bool wrapped) {
    if (n == 0) {
        Row r;
        r.setWrapped(wrapped);
        return r;
    }
    const size_t bytes = Packed::bytes(runs, n, Packed::Narrow);
    const auto units = uint32_t((bytes + sizeof(Cell) - 1) / sizeof(Cell));
    Cell* dst = blockRoom(units);
    uint8_t* body = storeRuns(reinterpret_cast<uint8_t*>(dst), runStart, runPen, runs);
    std::memcpy(body, chars, size_t(n));
    return Row::inBlock(block_, dst, n, int(units), wrapped, Packed::Narrow);
}

Row Grid::packCells(const Cell* cells, int n, bool wrapped) {
    while (n > 0 && cells[n - 1].untouched()) --n;
    if (n == 0) {
        Row r;
        r.setWrapped(wrapped);
        return r;
    }
    PackScratch& scratch = packScratch();
    // Rows come in streaks of one kind: after a row beyond Latin-1 the
    // next is surveyed for every form at once.
    if (packedWide_) return packSurveyed(cells, n, wrapped);
    // Latin-1 text packs to a byte per cell plus pen runs. First an OR over
    // all cells: any non-Latin-1, wide or cluster bit, and whether the pen
    // ever changes (the common case is one pen).
    uint64_t bad = 0, penChange = 0;
    scanCells(cells, n, scratch.chars, bad, penChange);
    if (bad != 0) return packSurveyed(cells, n, wrapped);
    scratch.runStart[0] = 0;
    scratch.runPen[0] = cells[0].pen;
    const int runs = penChange != 0 ? collectRuns(cells, n, scratch.runStart, scratch.runPen) : 1;
    return packNarrow(scratch.chars, n, scratch.runStart, scratch.runPen, runs, wrapped);
}

Row Grid::packSurveyed(const Cell* cells, int n, bool wrapped) {
    PackScratch& scratch = packScratch();
    RowSurvey survey;
    std::memcpy(static_cast<void*>(scratch.padded()), cells, size_t(n) * sizeof(Cell));
    // A whole block and one past it, whatever of it the row's last block needs:
    // a fill of a fixed count.
    const Cell pad{0, cells[n - 1].pen};
#pragma GCC unroll 33
    for (int i = 0; i <= kSurveyBlock; ++i) scratch.padded()[n + i] = pad;
    // The first cell starts the first run, not a new one; marks past the
    // row that the survey does not write read as none.
    scratch.penStarts[0] = 0;
    std::memset(scratch.patched16 + n, 0, kMarkSlack);
    std::memset(scratch.penStarts + n + 1, 0, kMarkSlack);
    surveyCells(scratch.padded(), n, scratch.chars16, scratch.patched16, scratch.penStarts, survey);
    int runs = 1;
    scratch.runStart[0] = 0;
    scratch.runPen[0] = cells[0].pen;
    if (survey.penChanges) runs = collectMarkedRuns(cells, scratch.penStarts, n, scratch.runStart, scratch.runPen);
    packedWide_ = survey.bad != 0;
    if (!packedWide_) {
        lowBytes(scratch.chars16, n, scratch.chars8);
        return packNarrow(scratch.chars8, n, scratch.runStart, scratch.runPen, runs, wrapped);
    }
    // Otherwise the smallest of: a byte per cell with the few cells a byte
    // cannot hold listed after (the usual line with a wide character or a
    // symbol), two bytes per cell likewise (text in other scripts), four
    // bytes per cell, each with the runs, or the cells as they are. Two
    // bytes can only win with more than a patch per six cells at one.
    uint8_t format = Packed::Patched;
    size_t bytes = Packed::bytes(runs, n, Packed::Patched, survey.overByte);
    if (6 * survey.overByte > n) {
        if (const size_t b16 = Packed::bytes(runs, n, Packed::Patched16, survey.patches16); b16 < bytes) {
            format = Packed::Patched16;
            bytes = b16;
        }
    }
    if (const size_t wideBytes = Packed::bytes(runs, n, Packed::Wide); wideBytes < bytes) {
        format = Packed::Wide;
        bytes = wideBytes;
    }
    if (bytes >= size_t(n) * sizeof(Cell)) {
        format = Packed::None;
        bytes = size_t(n) * sizeof(Cell);
    }
    const auto units = uint32_t((bytes + sizeof(Cell) - 1) / sizeof(Cell));
    Cell* dst = blockRoom(units);
    if (format == Packed::None) {
        std::memcpy(static_cast<void*>(dst), cells, bytes);
        return Row::inBlock(block_, dst, n, int(units), wrapped, format);
    }
    uint8_t* body = storeRuns(reinterpret_cast<uint8_t*>(dst), scratch.runStart, scratch.runPen, runs);
    if (format == Packed::Wide) {
        for (int c = 0; c < n; ++c) store32(body + 4 * c, cells[c].code);
    } else if (format == Packed::Patched) {
        lowBytes(scratch.chars16, n, body);
        storePatches(body + n, cells, survey.overByte, [&](int c) { return cells[c].code > 0xFF; });
    } else {
        std::memcpy(body, scratch.chars16, 2 * size_t(n));
        storeMarkedPatches(body + 2 * size_t(n), cells, scratch.patched16, n, survey.patches16);
    }
    return Row::inBlock(block_, dst, n, int(units), wrapped, format);
}

void Grid::reserveLines(int n) {
    const unsigned want = std::bit_ceil(unsigned(std::max(n, 1)));
    const unsigned had = capacity();
    if (want <= had) return;
    if (had < kSegmentRows) {
        // A ring smaller than a segment: its few lines move to the start of
        // a first segment of the new size.
        auto first = std::make_unique<Row[]>(std::min(want, kSegmentRows));
        for (int i = 0; i < count_; ++i) first[unsigned(i)] = std::move(line(i));
        segments_.clear();
        segments_.resize(std::max(1u, want / kSegmentRows));
        segments_[0] = std::move(first);
        head_ = 0;
    } else {
        // Slots keep their place. Lines that wrapped past the old end (at
        // slots below the oldest line's) move up by the old capacity, to
        // follow on in the larger ring: whole segments by pointer, the
        // rest of the last one row by row.
        const unsigned oldSegments = had / kSegmentRows;
        segments_.resize(want / kSegmentRows);
        const unsigned end = head_ + unsigned(count_);
        const unsigned wrapped = end > had ? end - had : 0;
        for (unsigned k = 0; k < wrapped / kSegmentRows; ++k) segments_[oldSegments + k] = std::move(segments_[k]);
        if (const unsigned rest = wrapped % kSegmentRows) {
            const unsigned k = wrapped / kSegmentRows;
            auto moved = std::make_unique<Row[]>(kSegmentRows);
            for (unsigned i = 0; i < rest; ++i) moved[i] = std::move(segments_[k][i]);
            segments_[oldSegments + k] = std::move(moved);
        }
    }
    mask_ = want - 1;
}

Row& Grid::openSlot(unsigned at) {
    std::unique_ptr<Row[]>& segment = segments_[at / kSegmentRows];
    if (!segment) segment = std::make_unique<Row[]>(kSegmentRows);
    return segment[at % kSegmentRows];
}

Row& Grid::slotAfterLast() { return openSlot((head_ + unsigned(count_)) & mask_); }

void Grid::openLines() {
    const unsigned n = std::min(unsigned(count_) + 1, capacity());
    for (unsigned i = 0; i < n;) {
        const unsigned at = (head_ + i) & mask_;
        openSlot(at);
        i += kSegmentRows - at % kSegmentRows;
    }
}

bool Grid::makeRoomForLine() {
    if (count_ - rows_ >= limit_) {
        slot(head_) = Row{};
        head_ = (head_ + 1) & mask_;
        --count_;
        ++dropped_;
        return true;
    }
    if (unsigned(count_) == capacity()) reserveLines(count_ + 1);
    return false;
}

bool Grid::scrollUp() {
    if (limit_ == 0) {
        // No scrollback: the top row is cleared and becomes the bottom row.
        Row& bottom = slotAfterLast();
        if (&bottom != &slot(head_)) std::swap(slot(head_), bottom);
        bottom.clear();
        head_ = (head_ + 1) & mask_;
        ++dropped_;
        return false;
    }
    // The leaving row goes to the scrollback as an exact-size copy; its
    // full-width buffer is reused for the new bottom row, so steady scrolling
    // costs one small allocation per line and no reallocation.
    Row compact = toScrollback(screenRow(0));
    const bool dropped = makeRoomForLine();
    Row& leaving = screenRow(0);
    Row& bottom = slotAfterLast();
    bottom = std::move(leaving);
    bottom.clear();
    leaving = std::move(compact);
    ++count_;
    return dropped;
}

void Grid::reserveScrollback(int n) {
    if (n <= 0) return;
    reserveLines(int(std::min<int64_t>(int64_t(count_) + n, int64_t(rows_) + limit_)));
}

bool Grid::appendScrollback(Row&& row) {
    const bool dropped = makeRoomForLine();
    // The screen's top row, blank like all of them, moves to the bottom; the
    // new line takes its place above the screen.
    Row& top = screenRow(0);
    slotAfterLast() = std::move(top);
    top = std::move(row);
    ++count_;
    return dropped;
}

bool Grid::screenBlank() const {
    for (int r = 0; r < rows_; ++r) {
        const Row& row = screenRow(r);
        if (row.size() != 0 || row.wrapped()) return false;
    }
    return true;
}

void Grid::rotate(int top, int bottom, int n) {
    int height = bottom - top + 1;
    if (height <= 0 || n == 0) return;
    int k = std::min(std::abs(n), height);
    int base = screenTop() + top;
    std::vector<Row> tmp;
    tmp.reserve(size_t(height));
    for (int i = 0; i < height; ++i) tmp.push_back(std::move(line(base + i)));
    if (n > 0) std::rotate(tmp.begin(), tmp.begin() + k, tmp.end());
    else std::rotate(tmp.begin(), tmp.end() - k, tmp.end());
    int firstNew = n > 0 ? height - k : 0;
    for (int i = 0; i < k; ++i) tmp[size_t(firstNew + i)].clear();
    for (int i = 0; i < height; ++i) line(base + i) = std::move(tmp[size_t(i)]);
}

void Grid::setScrollbackLimit(int limit) {
    limit_ = std::max(0, limit);
    int excess = (count_ - rows_) - limit_;
    if (excess > 0) dropOldest(excess);
}

int Grid::clearScrollback() {
    int n = count_ - rows_;
    if (n > 0) dropOldest(n);
    return std::max(n, 0);
}

void Grid::dropOldest(int n) {
    for (int i = 0; i < n; ++i) line(i) = Row{};
    head_ = (head_ + unsigned(n)) & mask_;
    count_ -= n;
    dropped_ += uint64_t(n);
}

int Grid::pushBlank(int n) {
    int dropped = 0;
    for (int i = 0; i < n; ++i) {
        if (count_ - rows_ >= limit_ && count_ >= rows_) {
            // Same as a scroll: recycle the oldest.
            Row& bottom = slotAfterLast();
            if (&bottom != &slot(head_)) std::swap(slot(head_), bottom);
            bottom = Row{};
            head_ = (head_ + 1) & mask_;
            ++dropped;
            ++dropped_;
            continue;
        }
        if (unsigned(count_) == capacity()) reserveLines(count_ + 1);
        slotAfterLast() = Row{};
        ++count_;
    }
    return dropped;
}

void Grid::popBottom(int n) {
    for (int i = 0; i < n; ++i) line(count_ - 1 - i) = Row{};
    count_ -= n;
    ++reshapes_;
}

void Grid::assign(int cols, int rows, std::vector<Row>&& lines) {
    cols_ = cols;
    rows_ = rows;
    ++reshapes_;
    segments_.clear();
    mask_ = 0;
    head_ = 0;
    count_ = 0;
    reserveLines(std::max<int>(int(lines.size()), rows));
    for (auto& r : lines) {
        slotAfterLast() = std::move(r);
        ++count_;
    }
    openLines();
    // Screen rows are written in place: none of them stays packed. Rows laid
    // out anew above the screen (a reflow) are packed as scrolling packs them.
    const int top = std::max(0, count_ - rows_);
    for (int i = 0; i < top; ++i)
        if (Row& r = line(i); !r.packed() && r.size() > 0) r = packCells(r.data(), r.size(), r.wrapped());
    for (int i = top; i < count_; ++i) line(i).unpack();
}

size_t Grid::heapBytes() const {
    size_t total = segments_.capacity() * sizeof(segments_[0]);
    for (const auto& segment : segments_)
        if (segment) total += std::min(capacity(), kSegmentRows) * sizeof(Row);
    for (int i = 0; i < count_; ++i) total += line(i).heapBytes();
    return total;
}

size_t Grid::packedLines() const {
    size_t n = 0;
    for (int i = 0; i < count_; ++i) n += line(i).compact();
    return n;
}

size_t Grid::storedCells() const {
    size_t total = 0;
    for (int i = 0; i < count_; ++i) total += size_t(line(i).size());
    return total;
}

}  // namespace zorvik::vt
