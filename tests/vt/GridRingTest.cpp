// The lines of a buffer live in a ring of segments that grows as the
// scrollback fills. Growing must keep every line, in order, whether or not
// the ring had wrapped, and must leave lines where they are: moving the whole
// ring at each doubling held the main thread for tens of milliseconds once a
// large scrollback passed 65,536 lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "vt/Grid.h"
#include "vt/Terminal.h"

namespace zorvik::vt {
namespace {

struct Growth {
    const char* name;
    int limit;        // scrollback to begin with
    int printed;      // lines printed under it
    int raisedLimit;  // then the scrollback is raised to this
    int printedAfter; // and this many more lines are printed
};

// Every line kept reads back its number, one after another, and the last
// one printed is the last one kept above the (empty) bottom row.
TEST(GridRing, GrowingKeepsEveryLineInOrder) {
    const Growth cases[] = {
        {"from empty past several segments", 5000, 5000, 5000, 0},
        {"a wrapped ring of two segments raised to eight", 1500, 10000, 6000, 5000},
        {"a wrapped ring smaller than a segment raised past one", 200, 1000, 3000, 3000},
        {"a wrapped ring of eight segments raised twice over", 6000, 20000, 30000, 20000},
    };
    for (const Growth& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t({20, 5, c.limit});
        int n = 0;
        for (; n < c.printed; ++n) t.feed(std::to_string(n) + "\r\n");
        t.setScrollbackLimit(c.raisedLimit);
        for (; n < c.printed + c.printedAfter; ++n) t.feed(std::to_string(n) + "\r\n");
        // The cursor sits on the empty last row; the lines above it are the
        // last ones printed.
        const int kept = t.lineCount() - 1;
        // Lines dropped under the first limit stay gone.
        ASSERT_EQ(kept, std::min(std::min(c.printed, c.limit + 4) + c.printedAfter, c.raisedLimit + 4));
        const int first = n - kept;
        for (int i = 0; i < kept; ++i) {
            ASSERT_EQ(t.lineText(AbsoluteLine(i)), std::to_string(first + i)) << "line " << i << " of " << kept;
        }
    }
}

// Scrolls until the ring is about to grow, then once more, and counts the
// lines that changed place: none for a ring that had not wrapped, fewer
// than a segment for one that had.
TEST(GridRing, GrowingLeavesLinesWhereTheyAre) {
    struct Case {
        const char* name;
        int limit;
        int scrolledFirst;  // scrolls under `limit`, so that the ring wraps
        int raisedLimit;
        int mostMoved;
    };
    const Case cases[] = {
        {"never wrapped", 200000, 3000, 200000, 0},
        {"wrapped within one segment", 1000, 3000, 5000, int(Grid::kSegmentRows) - 1},
        {"wrapped across segments", 3000, 9000, 20000, int(Grid::kSegmentRows) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(10, 5, c.limit);
        for (int i = 0; i < c.scrolledFirst; ++i) g.scrollUp();
        g.setScrollbackLimit(c.raisedLimit);
        // The ring grows when a line comes in with every slot taken: its
        // capacity is the next power of two at or above the line count.
        const int full = int(std::bit_ceil(unsigned(g.lineCount())));
        for (int i = g.lineCount(); i < full; ++i) g.scrollUp();
        ASSERT_EQ(g.lineCount(), full);
        std::vector<const Row*> before;
        for (int i = 0; i < g.lineCount(); ++i) before.push_back(&g.line(i));
        g.scrollUp();  // grows the ring
        int moved = 0;
        for (int i = 0; i < int(before.size()); ++i) moved += &g.line(i) != before[size_t(i)];
        EXPECT_LE(moved, c.mostMoved) << "of " << before.size() << " lines";
    }
}

}  // namespace
}  // namespace zorvik::vt
