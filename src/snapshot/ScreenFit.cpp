// A snapshot fitted within the bounds of the version that reads it: the
// oldest scrollback cut, and a sentence in its place. Any thread.
#include "snapshot/ScreenSnapshot.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/parallel/ParallelWork.h"

namespace zorvik {

namespace screen_fit {

using Snap = ScreenSnapshot;

// What a part of the document costs once written: the values the reader
// counts and, at most, its bytes.
struct Cost {
    size_t values = 0;
    size_t bytes = 0;
    Cost& operator+=(const Cost& o) {
        values += o.values;
        bytes += o.bytes;
        return *this;
    }
};

size_t digits(int64_t n) {
    size_t d = n < 0 ? 2 : 1;
    for (uint64_t v = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n); v >= 10; v /= 10) ++d;
    return d;
}

// A string's bytes in the document at most: escapes for quotes, backslashes
// and control bytes, and a replacement character for every byte that may be
// invalid UTF-8.
size_t stringBytes(std::string_view text) {
    size_t n = 2;
    for (const char c : text) {
        const auto b = uint8_t(c);
        n += b < 0x20 ? 6 : b == '"' || b == '\\' ? 2 : b >= 0x80 ? 3 : 1;
    }
    return n;
}

// "[w" and "]" with the comma before it; per run ",[style,link,content]".
Cost lineCost(const Snap::Lines::LineRef& line) {
    Cost c{3, 4};
    for (const Snap::Lines::RunRef r : line.runs) {
        c.values += 5;
        c.bytes += 5 + digits(r.style) + digits(r.link) + (r.isText() ? stringBytes(r.text()) : digits(r.blankCount()));
    }
    return c;
}

Cost linesCost(const Snap::Lines& lines) {
    Cost c;
    for (size_t i = 0; i < lines.size(); ++i) c += lineCost(lines[i]);
    return c;
}

// Everything but the normal screen's lines, at most: the tables, the
// alternate screen, the title and directory, and room for the fixed keys.
Cost restCost(const Snap& s) {
    Cost c{4096, 64 << 10};
    c.values += s.styles.size() * 7;
    c.bytes += s.styles.size() * (5 * 21 + 8);
    for (const std::string& link : s.links) c += Cost{1, stringBytes(link) + 1};
    if (s.title) c += Cost{2, stringBytes(*s.title) + 16};
    if (s.directory) c += Cost{2, stringBytes(*s.directory) + 16};
    if (s.alternate) c += linesCost(s.alternate->lines);
    if (s.normal.pendingWrap) c += Cost{6, 64 + stringBytes(s.normal.pendingWrap->isText() ? s.normal.pendingWrap->text() : "")};
    if (s.alternate && s.alternate->pendingWrap)
        c += Cost{6, 64 + stringBytes(s.alternate->pendingWrap->isText() ? s.alternate->pendingWrap->text() : "")};
    return c;
}

bool within(const Cost& c, const Snap::Bounds& b) { return c.values <= b.values && c.bytes <= b.bytes; }

// The mark in lines of `cols` columns (it is ASCII: a byte a column).
std::vector<std::string> markLines(const std::string& mark, int64_t cols) {
    std::vector<std::string> out;
    const size_t width = size_t(std::max<int64_t>(cols, 1));
    for (size_t at = 0; at < mark.size(); at += width) out.push_back(mark.substr(at, width));
    return out;
}

Cost markCost(const std::vector<std::string>& lines) {
    Cost c;
    for (const std::string& l : lines) c += Cost{3 + 5, 4 + 5 + 2 + stringBytes(l)};
    return c;
}

}  // namespace screen_fit

std::string ScreenSnapshot::cutMark(int64_t lines) {
    return "The oldest " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
           " of this session could not be kept.";
}

bool ScreenSnapshot::fitWithin(const Bounds& bounds) {
    using namespace screen_fit;
    Lines& lines = normal.lines;
    const size_t count = lines.size();
    const size_t rowCount = size_t(std::clamp<int64_t>(rows, 0, int64_t(count)));
    const Cost rest = restCost(*this);
    // Most screens are far inside: the exact count of values, and bytes at
    // most, tell without looking at a line.
    const size_t runs = lines.runCount();
    const Cost rough{rest.values + 3 * count + 5 * runs, rest.bytes + 4 * count + runs * (5 + 2 * 21 + 2) + lines.textBytes() * 6};
    const auto scrollbackBound = size_t(std::max<int64_t>(bounds.scrollbackLines, 0));
    if (within(rough, bounds) && count <= scrollbackBound + rowCount) return true;

    // Each line's cost, on several threads: long screens hold megabytes.
    std::vector<Cost> costs(count);
    constexpr size_t kStretch = 4096;
    ParallelWork::run((count + kStretch - 1) / kStretch, [&](size_t piece) {
        for (size_t i = piece * kStretch; i < std::min(count, (piece + 1) * kStretch); ++i) costs[i] = lineCost(lines[i]);
    });
    Cost whole = rest;
    for (const Cost& c : costs) whole += c;
    if (within(whole, bounds) && count <= scrollbackBound + rowCount) return true;

    // The screen's rows stay whole; of the scrollback, the newest lines
    // that fit with the mark in front of them. The mark's length hardly
    // depends on the count: one of twice its digits is made room for.
    const std::vector<std::string> roomFor = markLines(cutMark(int64_t(count) * 100), cols);
    Cost kept = rest;
    kept += markCost(roomFor);
    size_t keep = 0;
    for (; keep < count; ++keep) {
        Cost next = kept;
        next += costs[count - 1 - keep];
        const bool rowsLeft = keep < rowCount;
        if (!rowsLeft && (!within(next, bounds) || keep + roomFor.size() >= scrollbackBound + rowCount)) break;
        kept = next;
    }
    if (!within(kept, bounds)) return false;

    const size_t cut = count - keep;
    const std::vector<std::string> mark = markLines(cutMark(int64_t(cut)), cols);
    Lines fitted;
    fitted.reserve(mark.size() + keep, 0, 0);
    for (size_t i = 0; i < mark.size(); ++i) {
        fitted.startLine(i == 0 ? Line::Wrap::None : Line::Wrap::Joined);
        fitted.addText(0, 0, mark[i], true);
    }
    for (size_t i = cut; i < count; ++i) {
        const Lines::LineRef line = lines[i];
        // Its line before was cut: it cannot go on from the mark.
        fitted.startLine(i == cut && line.wrap == Line::Wrap::Joined ? Line::Wrap::None : line.wrap);
        for (const Lines::RunRef r : line.runs) {
            if (r.isText()) fitted.addText(r.style, r.link, r.text(), r.knownAscii());
            else fitted.addBlanks(r.style, r.link, r.blankCount());
        }
    }
    lines = std::move(fitted);

    // Line numbers of the view move with the lines.
    const auto moved = [&](int64_t line) { return line - int64_t(cut) + int64_t(mark.size()); };
    if (view) {
        if (view->top) view->top = std::max<int64_t>(moved(*view->top), 0);
        if (view->selection && view->selection->startLine < int64_t(cut)) view->selection.reset();
        else if (view->selection) {
            view->selection->startLine = moved(view->selection->startLine);
            view->selection->endLine = moved(view->selection->endLine);
        }
    }
    droppedLines += int64_t(cut);
    linesCut += int64_t(cut);
    return true;
}

}  // namespace zorvik
