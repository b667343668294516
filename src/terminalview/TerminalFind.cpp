#include "terminalview/TerminalFind.h"

#include <algorithm>
#include <string>

namespace zorvik::TerminalFind {
namespace {

struct Segment {
    int line;
    std::size_t offset; // where the row's text starts in the joined line
};

// The column of the cell that holds byte `byte` of a row's text (the text
// lineText gives: spacers left out, empty cells as one blank). The last
// cell of a wide character when `last`.
int columnOf(const vt::Terminal& t, vt::BufferKind buffer, int line, std::size_t byte, bool last) {
    const vt::LineView row = t.lineIn(buffer, line);
    std::size_t at = 0;
    std::string text;
    for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
        const vt::Cell& cell = row.cells[std::size_t(c)];
        if (cell.isSpacer())
            continue;
        std::size_t bytes = 1;
        if (!cell.empty()) {
            text.clear();
            t.appendCellText(cell, text);
            bytes = std::max<std::size_t>(1, text.size());
        }
        if (byte < at + bytes)
            return last && cell.isWide() ? c + 1 : c;
        at += bytes;
    }
    return std::max(0, static_cast<int>(row.cells.size()) - 1);
}

} // namespace

std::vector<FindMatch> findAll(const vt::Terminal& t, const TextMatcher& matcher) {
    std::vector<FindMatch> out;
    if (matcher.empty())
        return out;
    const vt::BufferKind buffer = t.activeBuffer();
    std::string joined;
    std::vector<Segment> segments;
    auto locate = [&](std::size_t byte, bool last) {
        auto it = std::upper_bound(segments.begin(), segments.end(), byte,
                                   [](std::size_t b, const Segment& s) { return b < s.offset; });
        const Segment& s = *std::prev(it);
        return vt::TextPoint{columnOf(t, buffer, s.line, byte - s.offset, last), s.line};
    };
    auto matchIn = [&](std::string_view text) {
        matcher.forEachMatch(text, [&](std::size_t offset, std::size_t length) {
            out.push_back({locate(offset, false), locate(offset + length - 1, true)});
            return true;
        });
        segments.clear();
    };
    t.forEachLineText(buffer, [&](int line, std::string_view text) {
        const bool continues = t.lineWrappedIn(buffer, line + 1);
        if (segments.empty() && !continues) { // a row on its own is matched in place
            segments.push_back({line, 0});
            matchIn(text);
            return true;
        }
        segments.push_back({line, joined.size()});
        joined += text;
        if (!continues) {
            matchIn(joined);
            joined.clear();
        }
        return true;
    });
    return out;
}

} // namespace zorvik::TerminalFind
