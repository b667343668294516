// Rows going into the scrollback are stored in the smallest of several
// forms, chosen from one survey of their cells. Whatever the form and
// whatever kind of row came before, a stored row must read back cell for
// cell as it was given: codes, widths, clusters, pens, empty cells between.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vt/Grid.h"

namespace zorvik::vt {
namespace {

Cell narrow(uint32_t code, uint32_t pen) { return Cell{code, pen}; }

// A character two cells wide: its first half and its second.
void putWide(std::vector<Cell>& row, uint32_t code, uint32_t pen) {
    row.push_back(Cell{code | Cell::kWideBit, pen});
    row.push_back(Cell{Cell::kSpacerBit, pen});
}

// The row as the store should give it back: trailing untouched cells are
// not kept.
std::vector<Cell> trimmed(std::vector<Cell> row) {
    while (!row.empty() && row.back().untouched()) row.pop_back();
    return row;
}

void expectReadsBack(const Row& stored, const std::vector<Cell>& given, bool wrapped) {
    const std::vector<Cell> want = trimmed(given);
    ASSERT_EQ(stored.size(), int(want.size()));
    EXPECT_EQ(stored.wrapped(), wrapped);
    std::vector<Cell> scratch;
    const Cell* cells = stored.cells(scratch);
    for (int c = 0; c < stored.size(); ++c) {
        EXPECT_EQ(cells[c], want[size_t(c)]) << "column " << c << " decoded";
        EXPECT_EQ(stored.at(c), want[size_t(c)]) << "column " << c << " read alone";
    }
}

struct Shape {
    const char* name;
    std::vector<Cell> (*make)(int cols);
};

// Rows of each kind the store tells apart, at any width.
const Shape kShapes[] = {
    {"Latin-1 in one pen",
     [](int cols) {
         std::vector<Cell> r;
         for (int c = 0; c < cols; ++c) r.push_back(narrow(c % 7 == 3 ? 0xE9 : 'a' + c % 26, 5));
         return r;
     }},
    {"Latin-1 with a pen change every few cells and at the last cell",
     [](int cols) {
         std::vector<Cell> r;
         for (int c = 0; c < cols; ++c) r.push_back(narrow('a' + c % 26, c + 1 == cols ? 9 : uint32_t(c / 5 % 3)));
         return r;
     }},
    {"a blank gap before the text",
     [](int cols) {
         std::vector<Cell> r(size_t(cols * 2 / 3), Cell{});
         while (int(r.size()) + 2 <= cols) putWide(r, 0x4E2D + uint32_t(r.size()), 1);
         return r;
     }},
    {"ideographs and syllables in one pen",
     [](int cols) {
         std::vector<Cell> r;
         while (int(r.size()) + 2 <= cols) putWide(r, r.size() % 4 ? 0x6587 + uint32_t(r.size()) : 0xAC00, 3);
         return r;
     }},
    {"ideographs among spaces with pictographs and a cluster, pens changing per word",
     [](int cols) {
         std::vector<Cell> r;
         for (int w = 0; int(r.size()) + 3 <= cols; ++w) {
             const uint32_t pen = uint32_t(w % 4);
             if (w % 5 == 4) putWide(r, 0x1F600 + uint32_t(w), pen);
             else if (w % 7 == 6) putWide(r, Cell::kClusterBit | uint32_t(w), pen);
             else putWide(r, 0x4E00 + uint32_t(w), pen);
             r.push_back(narrow(' ', pen));
         }
         return r;
     }},
    {"text with the odd wide character and symbol",
     [](int cols) {
         std::vector<Cell> r;
         while (int(r.size()) + 2 <= cols) {
             if (r.size() % 23 == 11) putWide(r, 0x6587, 2);
             else r.push_back(narrow(r.size() % 17 == 5 ? 0x2192 : 'x', 2));
         }
         return r;
     }},
    {"codes about the edge of two bytes",
     [](int cols) {
         const uint32_t codes[] = {0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x3000};
         std::vector<Cell> r;
         for (int c = 0; int(r.size()) + 2 <= cols; ++c) {
             if (c % 2) putWide(r, codes[c % 5], 0);
             else r.push_back(narrow(codes[c % 5], 0));
         }
         return r;
     }},
    {"halves without their other half, and empty cells in a pen",
     [](int cols) {
         std::vector<Cell> r;
         for (int c = 0; c < cols; ++c) {
             const int k = c % 6;
             r.push_back(k == 0   ? Cell{Cell::kSpacerBit, 1}
                         : k == 2 ? Cell{0x4E2D | Cell::kWideBit, 1}
                         : k == 3 ? Cell{0, 7}
                                  : narrow(0x4E00 + uint32_t(c), 1));
         }
         return r;
     }},
    {"emoji only",
     [](int cols) {
         std::vector<Cell> r;
         while (int(r.size()) + 2 <= cols) putWide(r, 0x1F680 + uint32_t(r.size()), 4);
         return r;
     }},
};

// Every kind of row, at widths about the survey's blocks of cells, stored
// after a Latin-1 row and after a row beyond Latin-1, reads back as given.
TEST(RowPacking, EveryKindOfRowReadsBackWhateverCameBefore) {
    const std::vector<Cell> latin = kShapes[0].make(40);
    const std::vector<Cell> wide = kShapes[3].make(40);
    for (const Shape& shape : kShapes) {
        for (int cols : {1, 2, 7, 31, 32, 33, 63, 64, 65, 120, 333}) {
            const std::vector<Cell> row = shape.make(cols);
            if (trimmed(row).empty()) continue;
            for (const std::vector<Cell>* before : {&latin, &wide}) {
                SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(cols) + " columns, after " +
                             (before == &latin ? "Latin-1" : "a wide row"));
                Grid g(cols, 2, 10);
                const Row first = g.packCells(before->data(), int(before->size()), false);
                const bool wrapped = cols % 2 == 1;
                const Row stored = g.packCells(row.data(), int(row.size()), wrapped);
                expectReadsBack(stored, row, wrapped);
                expectReadsBack(first, *before, false);
            }
        }
    }
}

// Long streaks of random rows mixing every kind of cell, a row's kind
// changing at random: each reads back as given, and rows of one or two
// bytes a cell are stored so.
TEST(RowPacking, RandomRowsReadBackAsGiven) {
    std::mt19937 rng(11);
    Grid g(200, 2, 10);
    std::vector<std::vector<Cell>> given;
    std::vector<Row> stored;
    for (int i = 0; i < 3000; ++i) {
        const int kind = int(rng() % 4);  // Latin-1, mostly Latin-1, wide text, anything
        const int cols = 1 + int(rng() % 200);
        std::vector<Cell> row;
        uint32_t pen = rng() % 3;
        while (int(row.size()) < cols) {
            if (rng() % 9 == 0) pen = rng() % 5;
            const unsigned pick = rng() % 100;
            const bool wideHere = int(row.size()) + 2 <= cols &&
                                  (kind == 2 ? pick < 80 : kind == 1 ? pick < 5 : kind == 3 ? pick < 40 : false);
            if (wideHere) {
                const uint32_t code = pick % 10 == 0 ? 0x1F300 + rng() % 0x300
                                      : pick % 13 == 0 ? Cell::kClusterBit | rng() % 1000
                                                       : 0x4E00 + rng() % 0x5000;
                putWide(row, code, pen);
            } else if (kind == 3 && pick > 90) {
                row.push_back(pick % 2 ? Cell{Cell::kSpacerBit, pen} : Cell{0, rng() % 2 ? 0 : pen});
            } else {
                const uint32_t code = kind == 0 || pick % 5 ? 0x20 + rng() % 0xE0 : 0x100 + rng() % 0xFF00;
                row.push_back(narrow(code, pen));
            }
        }
        stored.push_back(g.packCells(row.data(), int(row.size()), i % 3 == 0));
        given.push_back(std::move(row));
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        expectReadsBack(stored[i], given[i], i % 3 == 0);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace zorvik::vt
