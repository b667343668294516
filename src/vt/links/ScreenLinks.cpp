#include "vt/links/ScreenLinks.h"

#include "vt/Terminal.h"

#include <algorithm>
#include <vector>

namespace zorvik::vt {
namespace {

// Links longer than this many cells on either side of the asked cell are not
// looked for: a program that prints megabytes without a newline must not make
// every hover scan all of it.
constexpr int kCellsAround = 8192;

struct CellPlace {
    int line;
    int column;
};

// The logical line around a cell as LineText, with the place of each of its cells.
struct LogicalLine {
    LineText text;
    std::vector<CellPlace> places;
    std::vector<std::uint32_t> linkIds;
};

LogicalLine logicalLineAround(const Terminal& terminal, int absLine) {
    auto line = [&](int l) { return terminal.line(AbsoluteLine(l)); };
    const int cols = std::max(terminal.cols(), 1);
    const int maxRows = std::max(1, kCellsAround / cols);
    int first = absLine;
    while (first > 0 && absLine - first < maxRows && line(first).wrapped) --first;
    int last = absLine;
    while (last + 1 < terminal.lineCount() && last - absLine < maxRows && line(last + 1).wrapped) ++last;

    LogicalLine out;
    std::string cluster;
    for (int l = first; l <= last; ++l) {
        const LineView row = line(l);
        const bool continues = l < last;
        int take = continues ? cols : static_cast<int>(std::min<std::size_t>(row.cells.size(), std::size_t(cols)));
        // A wide character that did not fit at the end of a row left that
        // cell empty and continued on the next row: the gap is no text.
        if (continues && cols > 1) {
            const LineView next = line(l + 1);
            const bool gap = static_cast<std::size_t>(cols - 1) >= row.cells.size() ||
                             row.cells[std::size_t(cols - 1)].empty();
            if (gap && !next.cells.empty() && next.cells[0].isWide()) take = cols - 1;
        }
        for (int c = 0; c < take; ++c) {
            const Cell cell = static_cast<std::size_t>(c) < row.cells.size() ? row.cells[std::size_t(c)] : Cell{};
            if (cell.isSpacer() && !out.places.empty()) {
                out.text.appendWideContinuation();
            } else {
                cluster.clear();
                terminal.appendCellText(cell, cluster);
                out.text.appendCell(cluster);
            }
            out.places.push_back({l, c});
            out.linkIds.push_back(terminal.linkOf(cell.pen));
        }
    }
    return out;
}

} // namespace

std::optional<CellLink> linkAtCell(const Terminal& terminal, AbsoluteLine line, int column) {
    const int absLine = line.value;
    if (absLine < 0 || absLine >= terminal.lineCount() || column < 0 || column >= terminal.cols()) {
        return std::nullopt;
    }
    const std::optional<Hyperlink> hyperlink = terminal.linkAt(column, line);
    // Explicit links are matched first, so they need the logical line too for their extent.
    const LogicalLine logical = logicalLineAround(terminal, absLine);
    const auto at = std::find_if(logical.places.begin(), logical.places.end(), [&](const CellPlace& p) {
        return p.line == absLine && p.column == column;
    });
    if (at == logical.places.end()) return std::nullopt;
    const int cell = static_cast<int>(at - logical.places.begin());

    CellLink link;
    if (hyperlink) {
        link.explicitHyperlink = true;
        link.text = std::string(hyperlink->uri);
        const std::size_t semi = hyperlink->payload.find(';');
        if (semi != std::string_view::npos) link.parameters = std::string(hyperlink->payload.substr(0, semi));
        // The run of cells carrying the same link id (a wide character's second half carries it too).
        int from = cell;
        int to = cell;
        auto sameLink = [&](int i) {
            const std::uint32_t id = logical.linkIds[std::size_t(i)];
            return id == hyperlink->id ||
                   (id == 0 && i > 0 && logical.text.cellOffsets[std::size_t(i)] == logical.text.cellOffsets[std::size_t(i - 1)] &&
                    logical.linkIds[std::size_t(i - 1)] == hyperlink->id);
        };
        while (from > 0 && sameLink(from - 1)) --from;
        while (to + 1 < static_cast<int>(logical.places.size()) && sameLink(to + 1)) ++to;
        link.firstLine = logical.places[std::size_t(from)].line;
        link.firstColumn = logical.places[std::size_t(from)].column;
        link.lastLine = logical.places[std::size_t(to)].line;
        link.lastColumn = logical.places[std::size_t(to)].column;
        return link;
    }

    const std::optional<DetectedLink> detected = detectLinkAt(logical.text, cell);
    if (!detected) return std::nullopt;
    link.text = detected->text;
    link.kind = detected->kind;
    link.path = detected->path;
    link.line = detected->line;
    link.column = detected->column;
    link.firstLine = logical.places[std::size_t(detected->firstCell)].line;
    link.firstColumn = logical.places[std::size_t(detected->firstCell)].column;
    link.lastLine = logical.places[std::size_t(detected->lastCell)].line;
    link.lastColumn = logical.places[std::size_t(detected->lastCell)].column;
    return link;
}

std::optional<CellLink> linkAtViewCell(const Terminal& terminal, ViewRow row, int column) {
    if (row.value < 0 || row.value >= terminal.rows()) return std::nullopt;
    return linkAtCell(terminal, terminal.toAbsolute(row), column);
}

} // namespace zorvik::vt
