// Printing: ASCII runs, scalars, grapheme clusters, wide characters, charsets.
#include <algorithm>
#include <array>
#include <cstring>

#include "vt/Terminal.h"
#include "vt/Unicode.h"
#include "vt/Vectorize.h"

namespace zorvik::vt {

namespace {

// DEC Special Graphics for 0x5F..0x7E (line drawing in ncurses programs).
constexpr char32_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// The hot loop of plain output, kept apart so the compiler vectorizes it,
// in whole blocks: a line's few characters past the last whole block would
// otherwise go one at a time.
ZORVIK_VECTORIZED void fillAscii(Cell* out, const char* s, int k, uint32_t pen) {
    const uint64_t attrs = uint64_t(pen) << 32;
    auto* words = reinterpret_cast<uint64_t*>(out);
    overlappingBlocks<32>(
        k,
        [&]<int B>(int first) {
            const char* __restrict in = s + first;
            uint64_t* __restrict cells = words + first;
            for (int i = 0; i < B; ++i) cells[i] = attrs | uint8_t(in[i]);
        },
        [&](int i) { words[i] = attrs | uint8_t(s[i]); });
}

// Per scalar's properties: whether it starts a cell of its own and ends its
// cluster whatever ordinary scalar follows. A table, since a run of text
// asks it of every character.
constexpr auto kStandsAlone = [] {
    std::array<bool, 256> t{};
    for (int props = 0; props < 256; ++props) {
        const int cls = Unicode::boundaryClassOf(uint8_t(props));
        t[size_t(props)] =
            Unicode::breaksBefore(cls) && Unicode::breaksAfter(cls) && Unicode::widthOf(uint8_t(props)) > 0;
    }
    return t;
}();
inline bool standsAlone(uint8_t props) { return kStandsAlone[props]; }

}  // namespace

void Terminal::updateFastPath() {
    asciiFast_ = !ansiModes_.insert && singleShift_ < 0 && charsets_[gl_] == Charset::Ascii;
}

char32_t Terminal::mapCharset(char32_t cp) {
    Charset cs = charsets_[singleShift_ >= 0 ? singleShift_ : gl_];
    if (singleShift_ >= 0) {
        singleShift_ = -1;
        updateFastPath();
    }
    if (cs == Charset::DecGraphics && cp >= 0x5F && cp <= 0x7E) return kDecGraphics[cp - 0x5F];
    if (cs == Charset::Uk && cp == '#') return 0x00A3;
    return cp;
}

void Terminal::fixWideAt(Row& row, int col) {
    if (col >= row.size() || col < 0) return;
    Cell* cells = row.mutableData();
    if (cells[col].isSpacer()) {
        if (col > 0) cells[col - 1] = Cell{0, unlinked(cells[col - 1].pen)};
        cells[col] = Cell{0, unlinked(cells[col].pen)};
    } else if (cells[col].isWide()) {
        if (col + 1 < row.size()) cells[col + 1] = Cell{0, unlinked(cells[col + 1].pen)};
        cells[col] = Cell{0, unlinked(cells[col].pen)};
    }
}

void Terminal::wrapLine() {
    Buffer& b = *active_;
    CursorState& cur = b.cursor;
    cur.pendingWrap = false;
    int left = decModes_.leftRightMargins && cur.col >= b.left && cur.col <= b.right ? b.left : 0;
    if (cur.row == b.bottom) scrollUp(1);
    else if (cur.row < rows_ - 1) ++cur.row;
    cur.col = left;
    screenRow(cur.row).setWrapped(true);
}

void Terminal::printAscii(const char* s, size_t n) {
    if (!asciiFast_) {
        for (size_t i = 0; i < n; ++i) print(char32_t(uint8_t(s[i])));
        return;
    }
    Buffer& b = *active_;
    CursorState& cur = b.cursor;
    const uint32_t pen = penId_;
    while (n > 0) {
        if (cur.pendingWrap) {
            if (decModes_.autowrap) wrapLine();
            else cur.pendingWrap = false;
        }
        int right = cur.col <= b.right ? b.right : cols_ - 1;
        int room = right - cur.col + 1;
        int k = int(std::min<size_t>(n, size_t(room)));
        Row& row = screenRow(cur.row);
        row.reserve(cols_);
        int end = cur.col + k;
        // Wide pairs cut by this run lose their other half.
        if (cur.col < row.size() && row.data()[cur.col].isSpacer()) fixWideAt(row, cur.col);
        if (end - 1 < row.size() && row.data()[end - 1].isWide()) fixWideAt(row, end - 1);
        Cell* cells = row.extendForWrite(cur.col, end);
        fillAscii(cells + cur.col, s, k, pen);
        markDirty(cur.row);
        s += k;
        n -= size_t(k);
        if (end > right) {
            cur.col = right;
            if (decModes_.autowrap) {
                cur.pendingWrap = true;
            } else if (n > 0) {
                // Without autowrap the rest lands on the last column in turn.
                cells[right] = Cell{uint32_t(uint8_t(s[n - 1])), pen};
                s += n;
                n = 0;
            }
        } else {
            cur.col = end;
        }
        lastRow_ = cur.row;
        lastCol_ = end - 1;
        lastCp_ = char32_t(uint8_t(s[-1]));
    }
    lastValid_ = true;
    lastOther_ = true;
    graphemeState_ = 0;
    lastCode_ = lastCp_;
    lastWidth_ = 1;
}

void Terminal::print(char32_t cp) {
    if (cp < 0x80) {
        if (cp < 0x20 || cp == 0x7F) return;
        cp = mapCharset(cp);
    }
    uint8_t props = Unicode::properties(cp);
    int cls = Unicode::boundaryClassOf(props);
    int w = Unicode::widthOf(props);
    bool other = Unicode::breaksAfter(cls);
    bool fresh = Unicode::breaksBefore(cls);
    // Fast path for runs of ordinary scalars (CJK text, most symbols): no
    // cluster can continue, nothing wraps, no wide pair is cut.
    Buffer& b = *active_;
    CursorState& cur = b.cursor;
    if (fresh && w > 0 && (!lastValid_ || (graphemeState_ == 0 && lastOther_)) && !cur.pendingWrap &&
        !ansiModes_.insert && cur.col <= b.right && cur.col + w - 1 <= b.right) {
        Row& row = screenRow(cur.row);
        constexpr uint32_t kPairBits = Cell::kWideBit | Cell::kSpacerBit;
        bool cut = (cur.col < row.size() && (row.data()[cur.col].code & kPairBits)) ||
                   (w == 2 && cur.col + 1 < row.size() && (row.data()[cur.col + 1].code & kPairBits));
        if (!cut && !row.packed()) {
            row.reserve(cols_);
            Cell* cells = row.extendForWrite(cur.col, cur.col + w);
            if (w == 2) {
                cells[cur.col] = Cell{uint32_t(cp) | Cell::kWideBit, penId_};
                cells[cur.col + 1] = Cell{Cell::kSpacerBit, penId_};
            } else {
                cells[cur.col] = Cell{uint32_t(cp), penId_};
            }
            markDirty(cur.row);
            lastValid_ = true;
            lastRow_ = cur.row;
            lastCol_ = cur.col;
            lastCode_ = uint32_t(cp);
            lastWidth_ = w;
            lastCp_ = cp;
            lastOther_ = other;
            graphemeState_ = 0;
            cur.col += w;
            if (cur.col > b.right) {
                cur.col = b.right;
                cur.pendingWrap = decModes_.autowrap;
            }
            return;
        }
    }
    if (lastValid_) {
        // Two ordinary scalars with no pending sequence always break.
        bool plainPair = graphemeState_ == 0 && fresh && lastOther_;
        if (!plainPair && !Unicode::graphemeBreak(lastCp_, cp, graphemeState_)) {
            joinCluster(cp);
            lastCp_ = cp;
            lastOther_ = other;
            return;
        }
    } else {
        graphemeState_ = 0;
    }
    if (w == 0) return;  // zero-width with nothing to attach to
    printCell(uint32_t(cp), w);
    lastCp_ = cp;
    lastOther_ = other;
}

void Terminal::printRun(const char32_t* cps, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Asked first here, so that marks and the letters they follow (a
        // cluster after each) do not pay for setting up a row per character.
        const bool fresh = !lastValid_ || (graphemeState_ == 0 && lastOther_);
        const size_t written =
            asciiFast_ && fresh && standsAlone(Unicode::properties(cps[i])) ? printStandalone(cps + i, n - i) : 0;
        i += written;
        if (written > 0) continue;
        if (cps[i] >= 0x80) {
            print(cps[i++]);  // a cluster goes on, a wrap, a cut pair, insert mode
            continue;
        }
        // ASCII between the characters takes the ASCII path, as it would
        // outside a run (after a mark, say).
        char text[16];
        size_t k = 0;
        while (i < n && cps[i] < 0x80 && k < sizeof text) text[k++] = char(cps[i++]);
        printAscii(text, k);
    }
}

size_t Terminal::printStandalone(const char32_t* cps, size_t n) {
    Buffer& b = *active_;
    CursorState& cur = b.cursor;
    // Nothing pending may join the first scalar, and the cursor is inside
    // the margins; a wrap waiting for it is done only for one that starts a
    // cell of its own.
    if ((lastValid_ && (graphemeState_ != 0 || !lastOther_)) || cur.col > b.right) return 0;
    if (cur.pendingWrap) {
        if (!decModes_.autowrap || !standsAlone(Unicode::properties(cps[0]))) return 0;
        wrapLine();
    }
    const int right = b.right;
    int col = cur.col;
    Row& row = screenRow(cur.row);
    row.reserve(cols_);
    const int oldSize = row.size();
    // Room to the margin: the cells past the written ones are cut off again below.
    Cell* const cells = row.extendForWrite(col, right + 1);
    const uint32_t pen = penId_;
    constexpr uint32_t kPairBits = Cell::kWideBit | Cell::kSpacerBit;
    size_t i = 0;
    int lastWidth = 1;
    for (; i < n; ++i) {
        const char32_t cp = cps[i];
        const uint8_t props = Unicode::properties(cp);
        const int w = Unicode::widthOf(props);
        if (!standsAlone(props) || col + w - 1 > right) break;
        // A wide pair this would cut takes the careful path.
        if (col < oldSize && ((cells[col].code & kPairBits) || (w == 2 && col + 1 < oldSize &&
                                                                 (cells[col + 1].code & kPairBits))))
            break;
        // Without a branch on the width: a narrow character's cell takes
        // the place of the second half written first.
        static_assert(Cell::kWideBit == 1u << 29);
        cells[col + w - 1] = Cell{Cell::kSpacerBit, pen};
        cells[col] = Cell{uint32_t(cp) | uint32_t(w - 1) << 29, pen};
        col += w;
        lastWidth = w;
    }
    row.truncate(std::max(oldSize, col));
    if (i == 0) return 0;
    markDirty(cur.row);
    lastValid_ = true;
    lastRow_ = cur.row;
    lastCol_ = col - lastWidth;
    lastCode_ = uint32_t(cps[i - 1]);
    lastWidth_ = lastWidth;
    lastCp_ = cps[i - 1];
    lastOther_ = true;
    graphemeState_ = 0;
    cur.col = col;
    if (cur.col > right) {
        cur.col = right;
        cur.pendingWrap = decModes_.autowrap;
    }
    return i;
}

void Terminal::printCell(uint32_t code, int width) {
    Buffer& b = *active_;
    CursorState& cur = b.cursor;
    if (cur.pendingWrap) {
        if (decModes_.autowrap) wrapLine();
        else cur.pendingWrap = false;
    }
    int right = cur.col <= b.right ? b.right : cols_ - 1;
    int left = (decModes_.leftRightMargins && cur.col >= b.left) ? b.left : 0;
    if (width == 2 && cur.col + 1 > right) {
        if (right - left < 1) return;  // a one-column area cannot hold it
        if (decModes_.autowrap) {
            // Leave the last column empty and wrap (the row's flag says so).
            Row& row = screenRow(cur.row);
            fixWideAt(row, cur.col);
            if (cur.col < row.size()) row.mutableData()[cur.col] = Cell{};
            markDirty(cur.row);
            wrapLine();
            right = cur.col <= b.right ? b.right : cols_ - 1;
        } else {
            cur.col = right - 1;
        }
    }
    if (ansiModes_.insert) insertBlanks(screenRow(cur.row), cur.col, width, right, 0);
    Row& row = screenRow(cur.row);
    row.reserve(cols_);
    constexpr uint32_t kPairBits = Cell::kWideBit | Cell::kSpacerBit;
    if (cur.col < row.size() && (row.data()[cur.col].code & kPairBits)) fixWideAt(row, cur.col);
    if (width == 2 && cur.col + 1 < row.size() && (row.data()[cur.col + 1].code & kPairBits))
        fixWideAt(row, cur.col + 1);
    Cell* cells = row.extendForWrite(cur.col, cur.col + width);
    cells[cur.col] = Cell{code | (width == 2 ? Cell::kWideBit : 0u), penId_};
    if (width == 2) cells[cur.col + 1] = Cell{Cell::kSpacerBit, penId_};
    markDirty(cur.row);
    lastValid_ = true;
    lastRow_ = cur.row;
    lastCol_ = cur.col;
    lastCode_ = code;
    lastWidth_ = width;
    cur.col += width;
    if (cur.col > right) {
        cur.col = right;
        cur.pendingWrap = decModes_.autowrap;
    }
}

void Terminal::joinCluster(char32_t cp) {
    if (lastRow_ >= rows_ || lastCol_ >= cols_) return;
    Row& row = screenRow(lastRow_);
    if (lastCol_ >= row.size()) return;
    Cell& cell = row.mutableData()[lastCol_];
    if (cell.isSpacer() || cell.empty()) return;
    // Clusters repeat (an accented letter, an emoji sequence): the join
    // cache remembers which cluster (cell, scalar) made lately.
    const uint32_t base = cell.value();
    const uint32_t h = base * 0x9E3779B1u ^ uint32_t(cp) * 0x85EBCA77u;
    JoinCacheEntry& slot = joinCache_[(h ^ (h >> 16)) & (kJoinCacheSize - 1)];
    const bool known = joinedCode_ != 0 && joinedCode_ == base;  // its text is in joinedText_
    joinedCode_ = 0;
    uint32_t id = slot.idPlus1 - 1;
    if (slot.idPlus1 == 0 || slot.base != base || slot.cp != uint32_t(cp)) {
        // Not met lately: the new text is the cell's and the scalar's bytes,
        // stored under a new id.
        char text[kMaxClusterBytes + 4];
        size_t size;
        if (!cell.isCluster()) {
            size = size_t(Unicode::encodeUtf8(cell.scalar(), text));
        } else if (known) {
            size = joinedSize_;
            std::memcpy(text, joinedText_, size);
        } else {
            const std::string_view old = clusters_.at(cell.clusterId());
            size = std::min(old.size(), kMaxClusterBytes);
            std::memcpy(text, old.data(), size);
        }
        if (size >= kMaxClusterBytes) return;  // enough marks on one character
        size += size_t(Unicode::encodeUtf8(cp, text + size));
        id = addCluster(std::string_view(text, size));
        if (id == UINT32_MAX) return;
        slot = JoinCacheEntry{base, uint32_t(cp), id + 1};
        std::memcpy(joinedText_, text, size);
        joinedSize_ = uint32_t(size);
        joinedCode_ = Cell::kClusterBit | id;
    } else if (known || !cell.isCluster()) {
        // Found: keep its text at hand when it is known without a read, for
        // a mark that may follow.
        size_t size = known ? joinedSize_ : 0;
        if (!cell.isCluster()) size = size_t(Unicode::encodeUtf8(cell.scalar(), joinedText_));
        if (size < kMaxClusterBytes) {
            joinedSize_ = uint32_t(size + size_t(Unicode::encodeUtf8(cp, joinedText_ + size)));
            joinedCode_ = Cell::kClusterBit | id;
        }
    }
    bool wide = cell.isWide();
    cell.code = Cell::kClusterBit | id | (wide ? Cell::kWideBit : 0u);
    markDirty(lastRow_);
    // VS16 asks for emoji presentation: two cells when there is room.
    CursorState& cur = active_->cursor;
    if (cp == 0xFE0F && !wide && lastRow_ == cur.row) {
        int right = lastCol_ <= active_->right ? active_->right : cols_ - 1;
        bool cursorAfter = !cur.pendingWrap && cur.col == lastCol_ + 1;
        if (lastCol_ + 1 <= right && cursorAfter) {
            row.ensure(lastCol_ + 2);
            fixWideAt(row, lastCol_ + 1);
            Cell* cells = row.mutableData();
            cells[lastCol_].code |= Cell::kWideBit;
            cells[lastCol_ + 1] = Cell{Cell::kSpacerBit, cells[lastCol_].pen};
            cur.col = lastCol_ + 2;
            if (cur.col > right) {
                cur.col = right;
                cur.pendingWrap = decModes_.autowrap;
            }
            lastWidth_ = 2;
        }
    }
    lastCode_ = row.mutableData()[lastCol_].code & Cell::kValueMask;
}

void Terminal::repeatLast(int n) {
    if (lastCode_ == 0) return;
    uint32_t code = lastCode_;
    int width = lastWidth_;
    n = std::min(n, cols_ * rows_);
    for (int i = 0; i < n; ++i) printCell(code, width);
    lastValid_ = false;
}

}  // namespace zorvik::vt
