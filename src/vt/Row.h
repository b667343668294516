#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <new>
#include <utility>
#include <vector>

#include "vt/Cell.h"

namespace zorvik::vt {

// A block of scrollback cells shared by many rows. Rows leaving the screen are
// copied into the current block one after another, so scrolling allocates
// nothing per line; a block frees itself when its last row is gone.
struct RowBlock {
    uint32_t live = 0;
    uint32_t used = 0;
    uint32_t capacity = 0;
    bool current = true;

    Cell* cells() { return reinterpret_cast<Cell*>(this + 1); }
    static RowBlock* create(uint32_t capacity) {
        void* p = std::malloc(sizeof(RowBlock) + size_t(capacity) * sizeof(Cell));
        if (!p) throw std::bad_alloc();
        auto* b = new (p) RowBlock;
        b->capacity = capacity;
        return b;
    }
    void release() {
        if (--live == 0 && !current) std::free(this);
    }
    void retire() {
        current = false;
        if (live == 0) std::free(this);
    }
};
static_assert(sizeof(RowBlock) % alignof(Cell) == 0);

// Scrollback rows are packed when that saves space. Every form starts with a
// uint16 run count and the pen runs (per run uint16 first column and uint32
// pen), then the characters:
//   Narrow     every cell a Latin-1 character, a byte per cell;
//   Wide       any cells, four bytes each (the code);
//   Patched    a byte per cell as Narrow, then a uint16 count and the cells
//              a byte cannot hold (wide characters and their second halves,
//              other scripts, clusters) as uint16 column and uint32 code
//              pairs in column order: a line of text with the odd wide
//              character or symbol stays near a byte per cell;
//   Patched16  the same with two bytes per cell: a character of the Basic
//              Multilingual Plane, 0xFFFF for the second half of a wide
//              character (the cell before it is then the wide first half).
//              Text in scripts beyond Latin-1, CJK above all, takes two
//              bytes a cell; emoji and clusters are patches.
// A patch overrides whatever the cell's bytes would read as.
namespace Packed {
enum Format : uint8_t { None = 0, Narrow = 1, Wide = 2, Patched = 3, Patched16 = 4 };
constexpr int kRunBytes = 6;
constexpr int kPatchBytes = 6;
constexpr uint16_t kSecondHalf16 = 0xFFFF;

inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Bytes each cell takes before the patches.
constexpr size_t charBytes(uint8_t format) {
    return format == Wide ? 4 : format == Patched16 ? 2 : 1;
}
constexpr bool hasPatches(uint8_t format) { return format == Patched || format == Patched16; }
inline int runCount(const uint8_t* p) { return load16(p); }
inline const uint8_t* runs(const uint8_t* p) { return p + 2; }
// The characters after the runs.
inline const uint8_t* body(const uint8_t* p) { return p + 2 + kRunBytes * load16(p); }
// A patched row's patch count; the patches follow it.
inline const uint8_t* patchList(uint8_t format, const uint8_t* p, int n) { return body(p) + charBytes(format) * size_t(n); }
inline int patchCount(uint8_t format, const uint8_t* p, int n) { return load16(patchList(format, p, n)); }
inline const uint8_t* patches(uint8_t format, const uint8_t* p, int n) { return patchList(format, p, n) + 2; }
inline size_t bytes(int runs, int n, uint8_t format, int patches = 0) {
    const size_t head = 2 + kRunBytes * size_t(runs) + charBytes(format) * size_t(n);
    return hasPatches(format) ? head + 2 + kPatchBytes * size_t(patches) : head;
}
// Runs are (first column, pen) pairs; `apply` gets each run's column range.
template <typename F>
inline void forRuns(const uint8_t* runs, int count, int n, F&& apply) {
    for (int r = 0; r < count; ++r) {
        int start = load16(runs + kRunBytes * r);
        int end = r + 1 < count ? load16(runs + kRunBytes * (r + 1)) : n;
        apply(start, end, load32(runs + kRunBytes * r + 2));
    }
}
inline uint32_t runValueAt(const uint8_t* runs, int count, int col) {
    uint32_t v = 0;
    for (int r = 0; r < count && load16(runs + kRunBytes * r) <= col; ++r) v = load32(runs + kRunBytes * r + 2);
    return v;
}
// The code a Patched16 row's two bytes at `col` read as, patches aside.
inline uint32_t code16(const uint8_t* chars, int n, int col) {
    const uint16_t v = load16(chars + 2 * col);
    if (v == kSecondHalf16) return Cell::kSpacerBit;
    return v | (col + 1 < n && load16(chars + 2 * (col + 1)) == kSecondHalf16 ? Cell::kWideBit : 0);
}
// The code a packed row holds at `col`.
inline uint32_t codeAt(uint8_t format, const uint8_t* p, int n, int col) {
    const uint8_t* chars = body(p);
    if (format == Narrow) return chars[col];
    if (format == Wide) return load32(chars + 4 * col);
    const uint8_t* list = patches(format, p, n);
    int lo = 0, hi = patchCount(format, p, n);
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int at = load16(list + kPatchBytes * mid);
        if (at == col) return load32(list + kPatchBytes * mid + 2);
        if (at < col) lo = mid + 1;
        else hi = mid;
    }
    return format == Patched ? chars[col] : code16(chars, n, col);
}
inline void decode(uint8_t format, const uint8_t* p, int n, Cell* out) {
    const uint8_t* chars = body(p);
    forRuns(runs(p), runCount(p), n, [&](int start, int end, uint32_t pen) {
        switch (format) {
        case Narrow:
        case Patched:
            for (int c = start; c < end; ++c) out[c] = Cell{chars[c], pen};
            break;
        case Patched16:
            for (int c = start; c < end; ++c) out[c] = Cell{code16(chars, n, c), pen};
            break;
        default:
            for (int c = start; c < end; ++c) out[c] = Cell{load32(chars + 4 * c), pen};
        }
    });
    if (!hasPatches(format)) return;
    const uint8_t* list = patches(format, p, n);
    for (int i = 0, count = patchCount(format, p, n); i < count; ++i)
        out[load16(list + kPatchBytes * i)].code = load32(list + kPatchBytes * i + 2);
}
inline Cell at(uint8_t format, const uint8_t* p, int n, int col) {
    return Cell{codeAt(format, p, n, col), runValueAt(runs(p), runCount(p), col)};
}
}  // namespace Packed

// One line of cells. Only the cells up to the last one ever written are
// stored; the rest read as empty. Rows leaving the screen are trimmed to what
// they hold, so scrollback costs 8 bytes per stored cell plus a small header.
class Row {
public:
    Row() = default;
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    Row(Row&& o) noexcept
        : cells_(std::exchange(o.cells_, nullptr)),
          block_(std::exchange(o.block_, nullptr)),
          size_(o.size_),
          cap_(o.cap_),
          wrapped_(o.wrapped_),
          packed_(o.packed_) {
        o.size_ = o.cap_ = 0;
        o.wrapped_ = false;
        o.packed_ = Packed::None;
    }
    Row& operator=(Row&& o) noexcept {
        if (this != &o) {
            release();
            cells_ = std::exchange(o.cells_, nullptr);
            block_ = std::exchange(o.block_, nullptr);
            size_ = std::exchange(o.size_, 0);
            cap_ = std::exchange(o.cap_, 0);
            wrapped_ = std::exchange(o.wrapped_, false);
            packed_ = std::exchange(o.packed_, uint8_t(Packed::None));
        }
        return *this;
    }
    ~Row() { release(); }

    // A row whose cells live in a scrollback block (`units` cells of it);
    // packed rows hold the packed form there.
    static Row inBlock(RowBlock* block, Cell* cells, int n, int units, bool wrapped, uint8_t format) {
        Row r;
        r.cells_ = cells;
        r.block_ = block;
        r.size_ = uint16_t(n);
        r.cap_ = uint16_t(units);
        r.wrapped_ = wrapped;
        r.packed_ = format;
        ++block->live;
        return r;
    }
    [[nodiscard]] bool packed() const noexcept { return packed_ != Packed::None; }
    // Packed at one or two bytes per cell, with the few cells those cannot
    // hold listed apart.
    [[nodiscard]] bool compact() const noexcept {
        return packed_ == Packed::Narrow || Packed::hasPatches(packed_);
    }
    // The row's cells: its own array, or a packed row's cells decoded into `scratch`.
    const Cell* cells(std::vector<Cell>& scratch) const {
        if (!packed_) return cells_;
        scratch.resize(size_t(size_));
        Packed::decode(packed_, reinterpret_cast<const uint8_t*>(cells_), size_, scratch.data());
        return scratch.data();
    }
    // A packed Latin-1 row's characters, a byte per cell (0 for an empty
    // cell); empty for any other row.
    [[nodiscard]] std::string_view narrowBytes() const noexcept {
        if (packed_ != Packed::Narrow) return {};
        return {reinterpret_cast<const char*>(Packed::body(packedBytes())), size_t(size_)};
    }
    // A packed Latin-1 row's pen runs: (uint16 first column, uint32 pen)
    // pairs, `count` of them; none for any other row.
    [[nodiscard]] const uint8_t* narrowRuns(int& count) const noexcept {
        return packed_ == Packed::Narrow ? penRuns(count) : (count = 0, nullptr);
    }
    // A packed row's pen runs, as narrowRuns; none for a row not packed.
    [[nodiscard]] const uint8_t* penRuns(int& count) const noexcept {
        if (!packed_) {
            count = 0;
            return nullptr;
        }
        count = Packed::runCount(packedBytes());
        return Packed::runs(packedBytes());
    }
    // A packed row of any cells: the code of each (four bytes, unaligned);
    // none for any other row.
    [[nodiscard]] const uint8_t* wideCodes() const noexcept {
        return packed_ == Packed::Wide ? Packed::body(packedBytes()) : nullptr;
    }
    // A patched row's patches: (uint16 column, uint32 code) pairs, `count`
    // of them, for the cells its bytes cannot hold; none for any other row.
    [[nodiscard]] const uint8_t* patches(int& count) const noexcept {
        if (!Packed::hasPatches(packed_)) {
            count = 0;
            return nullptr;
        }
        count = Packed::patchCount(packed_, packedBytes(), size_);
        return Packed::patches(packed_, packedBytes(), size_);
    }
    // Turn a packed row back into a writable array. The check stays inline:
    // every write to a screen row asks, and screen rows are unpacked.
    void unpack() {
        if (packed_) unpackStored();
    }

    [[nodiscard]] int size() const noexcept { return size_; }
    // Unpacked rows only (screen rows always are).
    [[nodiscard]] const Cell* data() const noexcept { return cells_; }
    [[nodiscard]] Cell at(int col) const noexcept {
        if (col >= size_ || col < 0) return Cell{};
        return packed_ ? Packed::at(packed_, reinterpret_cast<const uint8_t*>(cells_), size_, col) : cells_[col];
    }
    // The row was entered by automatic wrapping from the row above.
    [[nodiscard]] bool wrapped() const noexcept { return wrapped_; }
    void setWrapped(bool w) noexcept { wrapped_ = w; }
    [[nodiscard]] size_t heapBytes() const noexcept { return size_t(cap_) * sizeof(Cell); }

    // Cells [0, n) stored and writable; new ones are empty.
    Cell* ensure(int n) {
        unpack();
        if (n > size_) {
            if (n > cap_) grow(n);
            std::memset(static_cast<void*>(cells_ + size_), 0, size_t(n - size_) * sizeof(Cell));
            size_ = uint16_t(n);
        }
        return cells_;
    }
    // Cells [0, to) stored for writing [from, to): only the gap before `from`
    // is cleared, since the caller overwrites the rest at once.
    Cell* extendForWrite(int from, int to) {
        unpack();
        if (to > size_) {
            if (to > cap_) grow(to);
            if (from > size_) std::memset(static_cast<void*>(cells_ + size_), 0, size_t(from - size_) * sizeof(Cell));
            size_ = uint16_t(to);
        }
        return cells_;
    }
    Cell* mutableData() {
        unpack();
        return cells_;
    }

    // Forget cells from `n` on (they read as empty again).
    void truncate(int n) {
        unpack();
        if (n < size_) size_ = uint16_t(n < 0 ? 0 : n);
    }
    void clear() {
        if (packed_) *this = Row{};
        size_ = 0;
        wrapped_ = false;
    }
    // Drop trailing untouched cells and give back unused capacity.
    void trim() {
        unpack();
        while (size_ > 0 && cells_[size_ - 1].untouched()) --size_;
        if (block_) return;
        if (size_ == 0) {
            std::free(cells_);
            cells_ = nullptr;
            cap_ = 0;
        } else if (cap_ > size_) {
            if (auto* p = static_cast<Cell*>(std::realloc(cells_, size_t(size_) * sizeof(Cell)))) {
                cells_ = p;
                cap_ = size_;
            }
        }
    }
    void reserve(int n) {
        unpack();
        if (n > cap_) grow(n);
    }

private:
    // Out of line, so that unpack() stays a test and a branch.
    [[gnu::noinline]] void unpackStored() {
        auto* p = static_cast<Cell*>(std::malloc(size_t(size_ > 0 ? size_ : 1) * sizeof(Cell)));
        if (!p) throw std::bad_alloc();
        Packed::decode(packed_, reinterpret_cast<const uint8_t*>(cells_), size_, p);
        if (block_) std::exchange(block_, nullptr)->release();
        cells_ = p;
        cap_ = size_;
        packed_ = Packed::None;
    }
    // Out of line: the write paths that call it run per character and must
    // stay small enough to be inlined.
    [[gnu::noinline]] void grow(int n) {
        if (block_) {
            // Leaving the shared block: take a private copy.
            auto* p = static_cast<Cell*>(std::malloc(size_t(n) * sizeof(Cell)));
            if (!p) throw std::bad_alloc();
            std::memcpy(static_cast<void*>(p), cells_, size_t(size_) * sizeof(Cell));
            std::exchange(block_, nullptr)->release();
            cells_ = p;
            cap_ = uint16_t(n);
            return;
        }
        auto* p = static_cast<Cell*>(std::realloc(cells_, size_t(n) * sizeof(Cell)));
        if (!p) throw std::bad_alloc();
        cells_ = p;
        cap_ = uint16_t(n);
    }
    [[nodiscard]] const uint8_t* packedBytes() const noexcept { return reinterpret_cast<const uint8_t*>(cells_); }
    void release() noexcept {
        if (block_) block_->release();
        else std::free(cells_);
        block_ = nullptr;
        cells_ = nullptr;
    }

    Cell* cells_ = nullptr;
    RowBlock* block_ = nullptr;
    uint16_t size_ = 0;
    uint16_t cap_ = 0;
    bool wrapped_ = false;
    uint8_t packed_ = Packed::None;  // Packed::Format
};

}  // namespace zorvik::vt
