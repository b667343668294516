/*
 * Wraps parts greedily into lines by their minimum widths, then shares each line's leftover width
 * among the parts that can grow. arrange() chooses the breaks and passes each finished line to
 * share(), which sets the widths. Both measure with minimumWidth(), so they agree on what fits.
 */
#include "ui/kit/RowLineFlow.h"

#include <algorithm>
#include <limits>

namespace zorvik::RowLineFlow {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

bool isUnbounded(double width) { return width < 0; }

// The widest a part may become. A fill part has no limit on a bounded line, but in an ideal-size
// pass it stops at the larger of its ideal width and its minimum.
double cap(const Item& item, double width) {
    if (item.sizing.kind == Sizing::Kind::fill)
        return isUnbounded(width) ? std::max(item.width, item.sizing.min) : infinity;
    return item.width;
}

bool growable(const Item& item, double width) {
    switch (item.sizing.kind) {
    case Sizing::Kind::flexible:
        return item.width > item.sizing.min;
    case Sizing::Kind::fill:
        return isUnbounded(width) ? item.width > item.sizing.min : true;
    case Sizing::Kind::fixed:
        return false;
    }
    return false;
}

// `line` must hold at least one index, as `line.size() - 1` is unsigned and would wrap around.
Line share(const std::vector<Item>& items, const std::vector<int>& line, double width, double spacing) {
    Line out;
    out.reserve(line.size());
    const double available = isUnbounded(width) ? infinity : width;
    double spare = available - static_cast<double>(line.size() - 1) * spacing;
    for (int i : line)
        spare -= minimumWidth(items[i]);

    if (line.size() == 1 && spare < 0 && items[line[0]].sizing.kind != Sizing::Kind::fixed) {
        // A lone part too wide for the line is squeezed below its minimum.
        out.push_back({line[0], std::max(available, 0.0)});
        return out;
    }

    std::vector<double> widths;
    widths.reserve(line.size());
    struct Grower {
        size_t slot;
        double headroom;
    };
    std::vector<Grower> growers;
    for (size_t k = 0; k < line.size(); ++k) {
        const Item& item = items[line[k]];
        widths.push_back(minimumWidth(item));
        if (growable(item, width))
            growers.push_back({k, cap(item, width) - minimumWidth(item)});
    }
    std::stable_sort(growers.begin(), growers.end(),
                     [](const Grower& a, const Grower& b) { return a.headroom < b.headroom; });

    // Water filling: each part takes at most an even share of what is left;
    // what it cannot use goes to the hungrier parts after it.
    double remaining = std::max(spare, 0.0);
    // With 30 spare and headrooms of 4 and 100, the first part is offered 15 and takes 4, then the
    // second takes the remaining 26.
    for (size_t g = 0; g < growers.size(); ++g) {
        const double k = static_cast<double>(growers.size() - g);
        double part = remaining == infinity ? growers[g].headroom : remaining / k;
        part = std::min(part, growers[g].headroom);
        // Happens when `width` itself is infinity rather than negative: a fill part then keeps its
        // minimum.
        if (part == infinity)
            part = 0;
        widths[growers[g].slot] += part;
        if (remaining != infinity)
            remaining -= part;
    }
    for (size_t k = 0; k < line.size(); ++k)
        out.push_back({line[k], widths[k]});
    return out;
}

} // namespace

double minimumWidth(const Item& item) {
    switch (item.sizing.kind) {
    case Sizing::Kind::flexible:
        // A part whose ideal width is already below its `min` is not widened to it: width 30 with
        // min 50 gives 30.
        return std::min(item.width, item.sizing.min);
    case Sizing::Kind::fill:
        return item.sizing.min;
    case Sizing::Kind::fixed:
        return item.width;
    }
    return item.width;
}

std::vector<Line> arrange(const std::vector<Item>& items, double width, double spacing) {
    std::vector<Line> lines;
    if (items.empty())
        return lines;
    std::vector<int> current;
    double x = 0;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const double m = minimumWidth(items[i]);
        // The first part is taken without a width check, so one too wide gets its own line.
        if (current.empty()) {
            current.push_back(i);
            x = m;
        } else if (isUnbounded(width) || x + spacing + m <= width) {
            current.push_back(i);
            x += spacing + m;
        } else {
            lines.push_back(share(items, current, width, spacing));
            current = {i};
            x = m;
        }
    }
    // `current` holds at least the last item here, which meets share()'s precondition.
    lines.push_back(share(items, current, width, spacing));
    return lines;
}

} // namespace zorvik::RowLineFlow
