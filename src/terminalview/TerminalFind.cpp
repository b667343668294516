#include "terminalview/TerminalFind.h"

#include <algorithm>
#include <string>

namespace zorvik::TerminalFind {
namespace {

struct Segment {
    int line;
    std::size_t offset; // where the row's text starts in the joined line
    std::size_t length;
    int ascii = -1; // whether the row's text is all ASCII; -1 until asked
};

bool allAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The column of the cell that holds byte `byte` of a row's text (the text
// lineText gives: spacers left out, empty cells as one blank). The last
// cell of a wide character when `last`.
int columnOf(const vt::Terminal& t, vt::BufferKind buffer, int line, std::size_t byte, bool last) {
    const vt::LineView row = t.lineIn(buffer, vt::AbsoluteLine(line));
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
    // A row whose text is all ASCII has one byte per cell (no wide
    // character, no spacer, no combining mark), so its byte is its column.
    auto locate = [&](std::string_view text, std::size_t byte, bool last) {
        auto it = std::upper_bound(segments.begin(), segments.end(), byte,
                                   [](std::size_t b, const Segment& s) { return b < s.offset; });
        Segment& s = *std::prev(it);
        if (s.ascii < 0)
            s.ascii = allAscii(text.substr(s.offset, s.length));
        const int column = s.ascii ? static_cast<int>(byte - s.offset) : columnOf(t, buffer, s.line, byte - s.offset, last);
        return vt::TextPoint{column, s.line};
    };
    auto matchIn = [&](std::string_view text) {
        matcher.forEachMatch(text, [&](std::size_t offset, std::size_t length) {
            out.push_back({locate(text, offset, false), locate(text, offset + length - 1, true)});
            return true;
        });
        segments.clear();
    };
    t.forEachLineText(buffer, [&](vt::AbsoluteLine at, std::string_view text) {
        const int line = at.value;
        const bool continues = t.lineWrappedIn(buffer, at + 1);
        if (segments.empty() && !continues) { // a row on its own is matched in place
            segments.push_back({line, 0, text.size()});
            matchIn(text);
            return true;
        }
        segments.push_back({line, joined.size(), text.size()});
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
