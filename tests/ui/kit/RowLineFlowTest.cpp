/*
 * Checks how a row of parts is broken into lines and how each line's width is shared among them,
 * without any widgets. One table of cases runs through arrange, covering the breaks, the squeezing
 * and the growth of flexible, fill and fixed parts. Two plain tests then pin down the pieces it
 * rests on: the least width of a part and when two sizings are equal.
 */
#include "ui/kit/RowLineFlow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

using namespace RowLineFlow;
using Lines = std::vector<std::vector<Placement>>;

Item flex(double w, double min) { return {w, Sizing::flexible(min)}; }
Item fill(double w, double min) { return {w, Sizing::fill(min)}; }
Item fixedItem(double w) { return {w, Sizing::fixed()}; }

// In expected, each inner list is one line, and each placement is the part's index in items
// followed by the width it is given.
struct Case {
    std::string name;
    std::vector<Item> items;
    double width;
    double spacing;
    Lines expected;
};

class ArrangeTable : public ::testing::TestWithParam<Case> {};

TEST_P(ArrangeTable, BreaksAndShares) {
    const Case& c = GetParam();
    EXPECT_EQ(arrange(c.items, c.width, c.spacing), c.expected) << c.name;
}

// A part joins a line while the minimum widths and the gaps fit. At width 120 with spacing 5, a
// minimum of 60, a gap and a fixed 50 make 115, so two parts share the line; a third would need 65
// more and opens a new one. The first part then grows into what is left, 120 - 5 - 50 = 65.
INSTANTIATE_TEST_SUITE_P(
    RowLineFlow, ArrangeTable,
    ::testing::Values(
        Case{"no items give no lines", {}, 200, 5, {}},
        // Ideal size: one line, every part at its cap.
        Case{"unbounded keeps one line at ideal widths",
             {flex(80, 40), fixedItem(30), fill(20, 50)},
             unbounded,
             5,
             {{{0, 80}, {1, 30}, {2, 50}}}},
        // Width 0: each part alone; flexible and fill squeezed to 0, fixed overflows.
        Case{"zero width puts each part on its own line",
             {flex(80, 40), fixedItem(30), fill(20, 50)},
             0,
             5,
             {{{0, 0}}, {{1, 30}}, {{2, 0}}}},
        Case{"a lone flexible part too wide is squeezed to the line", {flex(200, 150)}, 100, 5, {{{0, 100}}}},
        Case{"a lone fill part too wide is squeezed to the line", {fill(10, 150)}, 100, 5, {{{0, 100}}}},
        Case{"a lone fixed part too wide overflows", {fixedItem(150)}, 100, 5, {{{0, 150}}}},
        // Spare 60 between headrooms 10 and 100: the first takes 10, the second 50.
        Case{"spare width goes to the least hungry first",
             {flex(30, 20), flex(120, 20)},
             105,
             5,
             {{{0, 30}, {1, 70}}}},
        Case{"fill parts take what flexible parts leave",
             {flex(60, 40), fill(10, 30), flex(50, 40)},
             200,
             5,
             {{{0, 60}, {1, 80}, {2, 50}}}},
        Case{"two fill parts split the remainder evenly",
             {fill(0, 20), fixedItem(30), fill(0, 20)},
             140,
             5,
             {{{0, 50}, {1, 30}, {2, 50}}}},
        Case{"equal headroom is served in line order",
             {flex(50, 20), flex(50, 20)},
             55,
             5,
             {{{0, 25}, {1, 25}}}},
        Case{"a part whose minimum does not fit opens a new line",
             {flex(100, 60), fixedItem(50), flex(100, 60)},
             120,
             5,
             {{{0, 65}, {1, 50}}, {{2, 100}}}},
        Case{"fixed parts never grow", {fixedItem(20), fixedItem(30)}, 300, 5, {{{0, 20}, {1, 30}}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants each
        // one unique, so two cases must not differ in punctuation alone.
        std::string n;
        for (char ch : info.param.name)
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// A fill part keeps its minimum even when its own width is smaller, 10 against 120, where a
// flexible part would fall back to its own width.
TEST(RowLineFlow, MinimumWidthByKind) {
    EXPECT_EQ(minimumWidth(flex(30, 56)), 30); // narrower than its minimum: its own width
    EXPECT_EQ(minimumWidth(flex(80, 56)), 56);
    EXPECT_EQ(minimumWidth(fill(10, 120)), 120);
    EXPECT_EQ(minimumWidth(fixedItem(42)), 42);
}

// A fixed part has no use for a minimum, so the 3 must not make two fixed sizings differ.
TEST(RowLineFlow, SizingEqualityIgnoresFixedMinimum) {
    EXPECT_EQ(Sizing::flexible(96), Sizing::flexible(96));
    EXPECT_NE(Sizing::flexible(96), Sizing::fill(96));
    EXPECT_NE(Sizing::fill(96), Sizing::fill(120));
    EXPECT_EQ(Sizing::fixed(), (Sizing{Sizing::Kind::fixed, 3}));
}

} // namespace
} // namespace zorvik
