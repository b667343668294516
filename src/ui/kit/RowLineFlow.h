#pragma once

#include <vector>

namespace zorvik {

// The layout of one row line: parts left to right with a fixed gap,
// wrapped onto further lines when the width runs out, the spare width
// shared among the parts that may grow, the least hungry first. No Qt:
// the row measures its parts and places them by these numbers.
namespace RowLineFlow {

// How a part may be sized.
struct Sizing {
    enum class Kind { flexible, fill, fixed };
    Kind kind = Kind::fixed;
    double min = 0; // flexible: may shrink to it; fill: needs at least it

    static Sizing flexible(double min) { return {Kind::flexible, min}; }
    static Sizing fill(double min) { return {Kind::fill, min}; }
    static Sizing fixed() { return {Kind::fixed, 0}; }
    bool operator==(const Sizing& o) const { return kind == o.kind && (kind == Kind::fixed || min == o.min); }
};

struct Item {
    double width = 0; // the part's ideal width
    Sizing sizing;
    bool operator==(const Item&) const = default;
};

struct Placement {
    int index = 0; // the part's position among all parts
    double width = 0;
    bool operator==(const Placement&) const = default;
};

using Line = std::vector<Placement>;

// Available width for an ideal-size pass: no line breaks, every part at
// its cap.
inline constexpr double unbounded = -1;

double minimumWidth(const Item& item);

// Breaks the items into lines and gives each its width. `width` is the
// available width, or `unbounded`.
std::vector<Line> arrange(const std::vector<Item>& items, double width, double spacing);

} // namespace RowLineFlow
} // namespace zorvik
