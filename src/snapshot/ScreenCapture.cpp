// Reading a terminal's complete state into a ScreenSnapshot.
#include "snapshot/ScreenSnapshot.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/parallel/ParallelWork.h"
#include "vt/Terminal.h"

namespace zorvik {

namespace {

using Snap = ScreenSnapshot;

// The snapshot's style index of each engine pen met, by pen. Pens are ids
// the engine hands out as programs print, and a long scrollback whose lines
// each bring colour pairs of their own holds millions of them: a table
// indexed by pen would be as long as the highest pen met, tens of megabytes
// written and given back for a screen's few rows or each stretch of a
// scrollback, as long as the pens read are few. Open addressing over the
// pens met, at most half full. Role: part of one capture; one thread.
class PenIndex {
public:
    PenIndex() { rehash(64); }

    // The index noted for `pen`: -1 until set through the reference, which
    // holds until the next call.
    int64_t& at(uint32_t pen) {
        if (2 * (count_ + 1) > slots_.size()) rehash(slots_.size() * 2);
        Slot& slot = find(pen);
        if (slot.pen == kFree) {
            slot.pen = pen;
            slot.index = -1;
            ++count_;
        }
        return slot.index;
    }

private:
    // The engine never hands this id out (its ids stay below it).
    static constexpr uint32_t kFree = UINT32_MAX;
    struct Slot {
        uint32_t pen = kFree;
        int64_t index = -1;
    };

    Slot& find(uint32_t pen) {
        const size_t mask = slots_.size() - 1;
        // Pens come in runs of consecutive ids: spread them over the slots.
        for (size_t i = (size_t(pen) * 0x9E3779B97F4A7C15ull >> 20) & mask;; i = (i + 1) & mask)
            if (slots_[i].pen == pen || slots_[i].pen == kFree) return slots_[i];
    }

    void rehash(size_t size) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
        for (const Slot& s : old)
            if (s.pen != kFree) find(s.pen) = s;
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// Builds the snapshot's style and link tables while cells are read. Engine
// style and link ids are cached, so each distinct attribute is converted once.
class StyleTable {
public:
    explicit StyleTable(const vt::Terminal& terminal) : terminal_(terminal) {
        styles.push_back(Snap::Style{});
        rehash(64);
    }

    std::vector<Snap::Style> styles;
    std::vector<std::string> links;

    static Snap::Style convert(const vt::Style& s) {
        Snap::Style out;
        out.fg = s.fg;
        out.bg = s.bg;
        out.flags = uint8_t(s.flags & 0xFF);
        out.underline = s.underline;
        if (s.hasUnderlineColor()) out.underlineColor = s.underlineColor;
        return out;
    }

    int64_t index(const vt::Style& style) { return add(convert(style)); }

    int64_t add(const Snap::Style& s) {
        if (2 * (styles.size() + 1) > slots_.size()) rehash(slots_.size() * 2);
        const size_t mask = slots_.size() - 1;
        for (size_t i = Snap::StyleHash{}(s) & mask;; i = (i + 1) & mask) {
            const int64_t at = slots_[i];
            if (at < 0) {
                slots_[i] = int64_t(styles.size());
                styles.push_back(s);
                return slots_[i];
            }
            if (styles[size_t(at)] == s) return at;
        }
    }

    // The index of the style of an engine pen, as cells carry it.
    int64_t index(uint32_t pen) {
        int64_t& at = byPen_.at(pen);
        if (at < 0) at = index(terminal_.style(pen));
        return at;
    }

    // Takes the styles and links another table gathered, in its order, as
    // reading its lines here would have added them; its indices and link
    // ids in `lines` become this table's.
    void adopt(const StyleTable& other, Snap::Lines& lines) {
        std::vector<int64_t> styleIndex(other.styles.size()), linkId(other.links.size() + 1, 0);
        for (size_t i = 0; i < other.styles.size(); ++i) styleIndex[i] = add(other.styles[i]);
        for (size_t i = 0; i < other.links.size(); ++i) linkId[i + 1] = addLink(other.links[i]);
        lines.renumber(styleIndex, linkId);
    }

    // The id of the link of an engine pen.
    int64_t penLink(uint32_t pen) { return link(terminal_.linkOf(pen)); }

    int64_t link(uint32_t linkId) {
        if (linkId == 0) return 0;
        if (auto it = byLinkId_.find(linkId); it != byLinkId_.end()) return it->second;
        std::string payload(terminal_.linkPayload(linkId));
        const int64_t id = payload.empty() ? 0 : addLink(payload);
        byLinkId_.emplace(linkId, id);
        return id;
    }

    int64_t addLink(const std::string& payload) {
        auto [it, added] = idByLink_.try_emplace(payload, int64_t(links.size()) + 1);
        if (added) links.push_back(payload);
        return it->second;
    }

private:
    // Every style's index placed again in a table of `size` slots.
    void rehash(size_t size) {
        slots_.assign(size, -1);
        const size_t mask = size - 1;
        for (size_t k = 0; k < styles.size(); ++k) {
            size_t i = Snap::StyleHash{}(styles[k]) & mask;
            while (slots_[i] >= 0) i = (i + 1) & mask;
            slots_[i] = int64_t(k);
        }
    }

    const vt::Terminal& terminal_;
    // Indexes into `styles` by hash, open addressing with linear probing,
    // at most half full: a stretch's table is built and let go without an
    // allocation per style. -1: free.
    std::vector<int64_t> slots_;
    PenIndex byPen_;
    std::unordered_map<uint32_t, int64_t> byLinkId_;
    std::unordered_map<std::string, int64_t> idByLink_;
};

const vt::Cell kEmptyCell{};

const vt::Cell& cellAt(std::span<const vt::Cell> cells, int64_t col) {
    return col >= 0 && size_t(col) < cells.size() ? cells[size_t(col)] : kEmptyCell;
}

// Holds one Unicode scalar and is one cell wide.
bool isSimple(const vt::Cell& c) { return !c.isCluster() && c.width() == 1; }

// The cell's character; a lone control character (which no printed cell
// should hold) becomes a space, so replay never feeds one.
void appendCharacter(const vt::Terminal& terminal, const vt::Cell& cell, std::string& out) {
    if (cell.code >= 0x20 && cell.code < 0x7F) {  // plain ASCII, the common case
        out.push_back(char(cell.code));
        return;
    }
    if (!cell.isCluster()) {
        char32_t ch = cell.scalar();
        if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
            out.push_back(' ');
            return;
        }
    }
    terminal.appendCellText(cell, out);
}

int64_t lastOccupied(std::span<const vt::Cell> cells, int64_t cols) {
    int64_t n = std::min<int64_t>(int64_t(cells.size()), cols);
    for (int64_t i = n - 1; i >= 0; --i)
        if (!cells[size_t(i)].untouched()) return i;
    return -1;
}

// Whether a line whose wrapped flag is on really continues the previous one.
bool joins(std::span<const vt::Cell> previous, std::span<const vt::Cell> line, int64_t cols) {
    if (cols < 2 || line.empty()) return false;
    const vt::Cell& first = line[0];
    if (first.empty()) return false;
    const vt::Cell& last = cellAt(previous, cols - 1);
    if (!isSimple(last) || !last.empty()) return true;
    if (first.isWide()) {
        if (cellAt(previous, cols - 2).empty()) return false;
        return lastOccupied(previous, cols) == cols - 2;
    }
    return false;
}

bool isAscii(const vt::Cell& c) { return c.code >= 0x20 && c.code < 0x7F; }

// The last of a line's runs while they are gathered: cells of another style,
// link or kind (text or blanks) open a new one.
class CurrentRun {
public:
    explicit CurrentRun(Snap::Lines& out) : out_(out) {}

    void take(int64_t style, int64_t link, bool blank) {
        if (open_ && style_ == style && link_ == link && blank_ == blank) return;
        if (blank) out_.addBlanks(style, link, 0);
        else out_.addText(style, link, {}, true);
        open_ = true;
        style_ = style;
        link_ = link;
        blank_ = blank;
    }

private:
    Snap::Lines& out_;
    bool open_ = false;
    bool blank_ = false;
    int64_t style_ = 0;
    int64_t link_ = 0;
};

// A character that is not plain ASCII, added to the last run's text.
void addCharacter(const vt::Terminal& terminal, const vt::Cell& cell, Snap::Lines& out) {
    thread_local std::string scratch;
    scratch.clear();
    appendCharacter(terminal, cell, scratch);
    out.extendText(scratch);
}

// The cells of a line as the runs of the line last started in `out`. Cells
// with the engine's pen of the cell before them are taken in stretches,
// without a lookup each.
void runs(std::span<const vt::Cell> cells, int64_t cols, const vt::Terminal& terminal, StyleTable& table,
          Snap::Lines& out) {
    const int64_t last = lastOccupied(cells, cols);
    if (last < 0) return;
    const vt::Cell* const c = cells.data();
    CurrentRun current(out);
    uint32_t lastPen = 0;
    int64_t lastIndex = -1, lastLink = 0;
    for (int64_t col = 0; col <= last;) {
        const vt::Cell& cell = c[col];
        if (cell.isSpacer()) {
            ++col;
            continue;
        }
        if (cell.pen != lastPen || lastIndex < 0) {
            lastIndex = table.index(cell.pen);
            lastLink = table.penLink(cell.pen);
            lastPen = cell.pen;
        }
        const int64_t style = lastIndex;
        const int64_t link = lastLink;
        const bool blank = cell.empty();
        current.take(style, link, blank);
        // The cell and every following one with the same pen and kind.
        int64_t end = col + 1;
        auto same = [&](const vt::Cell& n) { return n.pen == cell.pen; };
        if (blank) {
            while (end <= last && same(c[end]) && c[end].empty() && !c[end].isSpacer()) ++end;
            out.extendBlanks(end - col);
        } else if (isAscii(cell)) {
            while (end <= last && same(c[end]) && isAscii(c[end])) ++end;
            char* const text = out.growText(size_t(end - col), true);
            for (int64_t k = col; k < end; ++k) text[k - col] = char(c[k].code);
        } else {
            addCharacter(terminal, cell, out);
        }
        col = end;
    }
}

// The end of the printable ASCII from `from` on, before `to`: eight bytes at
// a time while eight can be read before `size` (the line's end, which may
// lie past `to`), then byte by byte. In a word's flags, the lowest one set
// always marks a byte that is not printable ASCII (a borrow or carry only
// reaches the bytes above one).
int asciiEnd(const char* chars, int from, int to, int size) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    int i = from;
    for (; i < to && size - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, chars + i, 8);
        if (const uint64_t bad = ((w | (w + kOnes)) & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh))
            return std::min(to, i + std::countr_zero(bad) / 8);
    }
    if (i >= to) return to;
    while (i < to && uint8_t(chars[i]) >= 0x20 && uint8_t(chars[i]) < 0x7F) ++i;
    return i;
}

// The runs of a packed Latin-1 line, read from its bytes and pen runs
// without decoding its cells; the same runs `runs` gives for its cells.
void narrowRuns(const vt::NarrowLine& line, int64_t cols, const vt::Terminal& terminal, StyleTable& table,
                Snap::Lines& out) {
    const char* const chars = line.chars.data();
    const int n = int(std::min<int64_t>(int64_t(line.chars.size()), cols));
    // The last occupied cell: any cell of a styled run, or a character.
    int last = -1;
    for (int r = line.runCount() - 1; r >= 0 && last < 0; --r) {
        const int start = line.runStart(r), end = std::min(line.runStart(r + 1), n);
        if (start >= end) continue;
        if (line.runPen(r) != 0) {
            last = end - 1;
            break;
        }
        for (int c = end - 1; c >= start; --c)
            if (chars[c] != 0) {
                last = c;
                break;
            }
    }
    CurrentRun current(out);
    for (int r = 0; r < line.runCount(); ++r) {
        const int start = line.runStart(r), end = std::min(line.runStart(r + 1), last + 1);
        if (start >= end) break;
        const uint32_t pen = line.runPen(r);
        const int64_t style = table.index(pen), link = table.penLink(pen);
        for (int col = start; col < end;) {
            const auto b = uint8_t(chars[col]);
            const bool blank = b == 0;
            current.take(style, link, blank);
            if (blank) {
                int e = col + 1;
                while (e < end && chars[e] == 0) ++e;
                out.extendBlanks(e - col);
                col = e;
            } else if (b >= 0x20 && b < 0x7F) {
                const int e = asciiEnd(chars, col + 1, end, int(line.chars.size()));
                out.extendText({chars + col, size_t(e - col)}, true);
                col = e;
            } else {
                addCharacter(terminal, vt::Cell{b, pen}, out);
                ++col;
            }
        }
    }
}

// The character the cursor waits to wrap after: the cell at `from`, or the
// wide character it is the second half of.
std::optional<std::pair<int64_t, Snap::Run>> lastCell(std::span<const vt::Cell> cells, int64_t from,
                                                      const vt::Terminal& terminal, StyleTable& table) {
    int64_t col = from;
    while (col > 0 && cellAt(cells, col).isSpacer()) --col;
    const vt::Cell& cell = cellAt(cells, col);
    if (cell.empty()) return std::nullopt;
    std::string text;
    appendCharacter(terminal, cell, text);
    return std::pair{col, Snap::Run{table.index(cell.pen), table.penLink(cell.pen), std::move(text)}};
}

// Reads a buffer's lines one after another, each as the snapshot holds it.
class LineReader {
public:
    // `first`: the first line captured, which is joined to none read before
    // it: when its wrapped flag is on, it continues a line not kept.
    LineReader(const vt::Terminal& terminal, int64_t first, StyleTable& table)
        : terminal_(terminal), buffer_(terminal.activeBuffer()), cols_(terminal.cols()), first_(first), table_(table) {}

    // Line `abs`, added to `out`; read as cells when `asCells`, which
    // cells() then holds until the next line is read.
    void read(int64_t abs, bool asCells, Snap::Lines& out) {
        const vt::AbsoluteLine at{int(abs)};
        // Most scrollback lines are read from their packed bytes; a line that
        // may continue the one before is read as cells, as is that one.
        if (!asCells) {
            if (auto narrow = terminal_.narrowLineIn(buffer_, at); narrow && (abs == first_ || !narrow->wrapped)) {
                out.startLine(narrow->wrapped ? Snap::Line::Wrap::Joined : Snap::Line::Wrap::None);
                narrowRuns(*narrow, cols_, terminal_, table_, out);
                previousRead_ = false;
                return;
            }
        }
        vt::LineView line = terminal_.lineIn(buffer_, at, decoded_[abs & 1]);
        Snap::Line::Wrap wrap = Snap::Line::Wrap::None;
        // The first line read continues a line that is not kept: what it
        // continued cannot be judged, and the flag is what matters of it.
        if (abs == first_ && line.wrapped) {
            wrap = Snap::Line::Wrap::Joined;
        } else if (line.wrapped) {
            if (!previousRead_)
                previous_ = terminal_.lineIn(buffer_, vt::AbsoluteLine(int(abs - 1)), decoded_[(abs - 1) & 1]);
            wrap = joins(previous_.cells, line.cells, cols_) ? Snap::Line::Wrap::Joined : Snap::Line::Wrap::Broken;
        }
        out.startLine(wrap);
        runs(line.cells, cols_, terminal_, table_, out);
        previous_ = std::move(line);
        previousRead_ = true;
    }
    [[nodiscard]] std::span<const vt::Cell> cells() const { return previous_.cells; }

private:
    const vt::Terminal& terminal_;
    const vt::BufferKind buffer_;
    const int64_t cols_;
    const int64_t first_;
    StyleTable& table_;
    // Packed lines are decoded into these in turn, so the previous line
    // stays readable while the next one is decoded.
    std::vector<vt::Cell> decoded_[2];
    vt::LineView previous_;
    bool previousRead_ = false;  // previous_ holds the line before the one read next
};

std::pair<Snap::Screen, int64_t> screen(const vt::Terminal& terminal, int64_t scrollback, StyleTable& table) {
    const int64_t cols = terminal.cols(), rows = terminal.rows();
    const int64_t count = Snap::lineCount(terminal);
    const int64_t top = std::max<int64_t>(count - rows, 0);
    const int64_t keep = std::clamp<int64_t>(scrollback, 0, top);
    const int64_t first = top - keep;
    const vt::CursorState cursor = terminal.cursor();
    const int64_t cursorLine = cursor.row + top;

    Snap::Screen s;
    // Room for a guess: up to a dozen runs a line, text on all the columns
    // (coloured output has about that; growing an array of a stretch's runs
    // copies it, room not written to costs nothing).
    const auto guess = [cols](int64_t lines) {
        return std::tuple{size_t(lines), size_t(lines) * 16, size_t(lines) * size_t(cols)};
    };
    // A long scrollback is read in stretches on several threads, each with
    // a table of its own, then joined in order: the same lines and tables
    // as reading it in order. Nothing changes the terminal meanwhile: its
    // owner waits here. With no helper to take them, the whole scrollback
    // is read in order below.
    constexpr int64_t kStretchLines = 1024;
    const auto stretches = size_t((top - first) / kStretchLines);
    // The last stretch takes the scrollback's remainder too: only the
    // screen's rows are read here alone.
    auto stretchEnd = [&](size_t i) { return i + 1 == stretches ? top : first + int64_t(i + 1) * kStretchLines; };
    int64_t from = first;
    if (stretches >= 2 && ParallelWork::helpers() > 0) {
        std::vector<Snap::Lines> parts(stretches);
        auto read = [&](size_t i, StyleTable& into) {
            LineReader reader(terminal, first, into);
            const int64_t start = first + int64_t(i) * kStretchLines, end = stretchEnd(i);
            std::apply([&](auto... n) { parts[i].reserve(n...); }, guess(end - start));
            for (int64_t abs = start; abs < end; ++abs) reader.read(abs, false, parts[i]);
        };
        std::vector<std::unique_ptr<StyleTable>> tables(stretches);
        ParallelWork::run(stretches, [&](size_t i) {
            tables[i] = std::make_unique<StyleTable>(terminal);
            read(i, *tables[i]);
        });
        for (size_t i = 0; i < stretches; ++i) {
            table.adopt(*tables[i], parts[i]);
            s.lines.append(std::move(parts[i]));
        }
        const auto rest = guess(count - top);
        s.lines.reserve(size_t(count - first), std::get<1>(rest), std::get<2>(rest));
        from = top;
    } else {
        std::apply([&](auto... n) { s.lines.reserve(n...); }, guess(count - first));
    }
    std::optional<std::pair<int64_t, Snap::Run>> pending;
    LineReader reader(terminal, first, table);
    for (int64_t abs = from; abs < count; ++abs) {
        reader.read(abs, abs == cursorLine, s.lines);
        // The engine keeps the cursor on the last written column while it
        // waits to wrap (at the right margin when margins are set).
        if (abs == cursorLine && cursor.pendingWrap) pending = lastCell(reader.cells(), cursor.col, terminal, table);
    }
    if (pending) {
        s.cursorX = pending->first;
        s.pendingWrap = std::move(pending->second);
    } else {
        s.cursorX = std::min<int64_t>(cursor.col, cols - 1);
    }
    s.cursorY = cursor.row;
    const vt::SavedCursor& saved = terminal.savedCursor();
    s.savedX = saved.col;
    s.savedY = saved.row;
    s.savedStyle = table.index(saved.attribute);
    s.scrollTop = terminal.scrollTop();
    s.scrollBottom = terminal.scrollBottom();
    s.marginLeft = terminal.marginLeft();
    s.marginRight = terminal.marginRight();
    s.keyboardFlags = terminal.kittyFlags();
    return {std::move(s), first};
}

// Only when the emulator would not leave the alternate screen: the normal
// buffer as plain text.
Snap::Screen plainScreen(const vt::Terminal& terminal) {
    Snap::Screen s;
    std::string text = terminal.exportText(vt::BufferKind::Normal);
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::string piece = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        bool last = nl == std::string::npos;
        if (last && piece.empty()) break;
        s.lines.startLine(Snap::Line::Wrap::None);
        if (!piece.empty()) s.lines.addText(0, 0, piece);
        if (last) break;
        start = nl + 1;
    }
    s.cursorY = std::min<int64_t>(terminal.rows() - 1, int64_t(s.lines.size()));
    s.scrollBottom = terminal.rows() - 1;
    s.marginRight = terminal.cols() - 1;
    return s;
}

const char* cursorStyleName(vt::CursorShape shape) {
    switch (shape) {
    case vt::CursorShape::BlinkBlock: return "blinkBlock";
    case vt::CursorShape::SteadyBlock: return "steadyBlock";
    case vt::CursorShape::BlinkUnderline: return "blinkUnderline";
    case vt::CursorShape::SteadyUnderline: return "steadyUnderline";
    case vt::CursorShape::BlinkBar: return "blinkBar";
    case vt::CursorShape::SteadyBar: return "steadyBar";
    }
    return "steadyBlock";
}

}  // namespace

int64_t ScreenSnapshot::lineCount(const vt::Terminal& terminal) { return terminal.lineCount(); }

ScreenSnapshot ScreenSnapshot::capture(vt::Terminal& terminal, int64_t scrollback, std::optional<std::string> title,
                                       const Exchange& exchange) {
    StyleTable table(terminal);
    ScreenSnapshot snap;
    snap.modes = readModes(terminal, exchange(modeQueries()));

    if (terminal.alternateScreenActive()) {
        Screen alternate = screen(terminal, 0, table).first;
        exchange("\x1b[?47l");
        if (terminal.alternateScreenActive()) {
            snap.normal = plainScreen(terminal);
            snap.droppedLines = 0;
        } else {
            auto [normal, dropped] = screen(terminal, scrollback, table);
            snap.normal = std::move(normal);
            snap.droppedLines = dropped;
            exchange("\x1b[?47h");
            if (snap.modes.cursorVisible == false) exchange("\x1b[?25l");
        }
        snap.alternate = std::move(alternate);
    } else {
        auto [normal, dropped] = screen(terminal, scrollback, table);
        snap.normal = std::move(normal);
        snap.droppedLines = dropped;
    }
    snap.modes.cursorStyle = cursorStyleName(terminal.cursorShape());
    snap.attribute = table.index(terminal.attribute());
    snap.version = kFormatVersion;
    snap.cols = terminal.cols();
    snap.rows = terminal.rows();
    snap.styles = std::move(table.styles);
    snap.links = std::move(table.links);
    snap.title = std::move(title);
    snap.directory = terminal.workingDirectory();
    return snap;
}

std::optional<ScreenSnapshot::View> ScreenSnapshot::makeView(int64_t displayTop, int64_t screenTop, int64_t dropped,
                                                         const std::optional<TextRange>& selection) {
    const bool scrolledBack = displayTop < screenTop;
    std::optional<int64_t> top;
    if (scrolledBack) top = std::max<int64_t>(displayTop - dropped, 0);
    if (!selection || selection->end.line < dropped) {
        if (!scrolledBack) return std::nullopt;
        return View{top, std::nullopt};
    }
    View::Selection s;
    s.startCol = selection->start.line < dropped ? 0 : selection->start.col;
    s.startLine = std::max<int64_t>(selection->start.line - dropped, 0);
    s.endCol = selection->end.col;
    s.endLine = selection->end.line - dropped;
    return View{top, s};
}

ScreenSnapshot captureScreen(vt::Terminal& terminal, int64_t scrollback, std::optional<std::string> title,
                             const ScreenSnapshot::Exchange& exchange) {
    const bool alternate = terminal.alternateScreenActive();
    const int64_t displayTop = terminal.displayTop().value;
    std::optional<ScreenSnapshot::TextRange> selection;
    if (auto range = terminal.selection())
        selection = ScreenSnapshot::TextRange{{range->start.col, range->start.line}, {range->end.col, range->end.line}};
    ScreenSnapshot snap = ScreenSnapshot::capture(terminal, scrollback, std::move(title), exchange);
    if (!alternate) {
        int64_t screenTop = std::max<int64_t>(ScreenSnapshot::lineCount(terminal) - terminal.rows(), 0);
        snap.view = ScreenSnapshot::makeView(displayTop, screenTop, snap.droppedLines, selection);
    }
    return snap;
}

ScreenSnapshot captureEngine(vt::Terminal& terminal, int64_t scrollback, std::optional<std::string> title) {
    // The engine's answers to the probe, as a view would send them to the
    // program.
    struct Answers final : vt::TerminalDelegate {
        std::string text;
        void sendToChild(std::string_view bytes) override { text.append(bytes); }
    } answers;
    terminal.setDelegate(&answers);
    struct Unset {
        vt::Terminal& terminal;
        ~Unset() { terminal.setDelegate(nullptr); }
    } unset{terminal};
    const auto exchange = [&](std::string_view bytes) {
        answers.text.clear();
        terminal.feed(bytes);
        return std::exchange(answers.text, {});
    };
    return captureScreen(terminal, scrollback, std::move(title), exchange);
}

}  // namespace zorvik
