// Selection and text export.
#include <algorithm>
#include <cstring>
#include <cstdint>

#include "vt/Terminal.h"

namespace zorvik::vt {

namespace {

void trimTrailingSpaces(std::string& s, size_t from = 0) {
    size_t n = s.size();
    while (n > from && s[n - 1] == ' ') --n;
    s.resize(n);
}

// A narrow row's bytes as its text, trailing blanks cut, when they need no
// conversion: every byte printable ASCII (no empty cell inside, nothing
// from the upper half of Latin-1). Null otherwise. Eight bytes at a time:
// `x | (x - 0x01..)` has a high bit set exactly where a byte is 0 or at
// least 0x80 (a borrow only ever starts at a zero byte, already caught).
std::string_view plainAscii(std::string_view bytes) {
    size_t n = bytes.size();
    while (n > 0 && (bytes[n - 1] == 0 || bytes[n - 1] == ' ')) --n;
    if (!bytes.data()) return {};
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, bytes.data() + i, 8);
        seen |= x | (x - ones);
    }
    for (; i < n; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        seen |= b | uint8_t(b - 1);
    }
    if (seen & highs) return {};
    return {bytes.data(), n};
}

// 0: blank, 1: part of a word (path and URL punctuation included), 2: other.
int charClass(const Cell& c) {
    if (c.empty()) return 0;
    if (c.isCluster()) return 1;
    char32_t ch = c.scalar();
    if (ch == ' ' || ch == 0xA0) return 0;
    if (ch >= 0x80) return 1;
    if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return 1;
    if (std::strchr("_-./~:@?&=%+#", int(ch))) return 1;
    return 2;
}

// The cell holding the character at a point: a wide character's second half
// answers with its first.
Cell characterAt(const Terminal& t, TextPoint q) {
    LineView lv = t.line(AbsoluteLine(q.line));
    Cell c = lv.cells.size() > size_t(q.col) ? lv.cells[size_t(q.col)] : Cell{};
    if (c.isSpacer() && q.col > 0) c = lv.cells[size_t(q.col - 1)];
    return c;
}

}  // namespace

std::string Terminal::lineTextIn(BufferKind which, AbsoluteLine at) const {
    LineView lv = lineIn(which, at);
    std::string s;
    for (const Cell& c : lv.cells) {
        if (c.isSpacer()) continue;
        if (c.empty()) s.push_back(' ');
        else appendCellText(c, s);
    }
    trimTrailingSpaces(s);
    return s;
}

void Terminal::forEachLineText(BufferKind which, const std::function<bool(AbsoluteLine, std::string_view)>& visit) const {
    const Grid& g = buf(which).grid;
    std::string text;
    std::vector<Cell> scratch;
    for (int i = 0; i < g.lineCount(); ++i) {
        const Row& r = g.line(i);
        text.clear();
        if (std::string_view plain = plainAscii(r.narrowBytes()); plain.data()) {
            if (!visit(AbsoluteLine(i), plain)) return;
            continue;
        }
        if (std::string_view bytes = r.narrowBytes(); !bytes.empty()) {
            for (char ch : bytes) {
                const auto b = static_cast<unsigned char>(ch);
                if (b == 0) {
                    text.push_back(' ');
                } else if (b < 0x80) {
                    text.push_back(ch);
                } else {
                    text.push_back(char(0xC0 | (b >> 6)));
                    text.push_back(char(0x80 | (b & 0x3F)));
                }
            }
        } else {
            const Cell* cells = r.cells(scratch);
            for (int c = 0; c < r.size(); ++c) {
                if (cells[c].isSpacer()) continue;
                if (cells[c].empty()) text.push_back(' ');
                else appendCellText(cells[c], text);
            }
        }
        trimTrailingSpaces(text);
        if (!visit(AbsoluteLine(i), text)) return;
    }
}

std::string Terminal::exportText(BufferKind which) const {
    std::string out;
    int n = lineCountIn(which);
    for (int i = 0; i < n; ++i) {
        if (i) out.push_back('\n');
        out += lineTextIn(which, AbsoluteLine(i));
    }
    return out;
}

TextPoint Terminal::wordStart(TextPoint p) const {
    int cls = charClass(characterAt(*this, p));
    if (cls == 2) return p;
    for (;;) {
        TextPoint prev = p;
        if (p.col > 0) {
            prev.col = p.col - 1;
        } else if (p.line > 0 && line(AbsoluteLine(p.line)).wrapped) {
            prev = {cols_ - 1, p.line - 1};
        } else {
            return p;
        }
        if (charClass(characterAt(*this, prev)) != cls) return p;
        p = prev;
    }
}

TextPoint Terminal::wordEnd(TextPoint p) const {
    int cls = charClass(characterAt(*this, p));
    if (cls == 2) return p;
    for (;;) {
        TextPoint next = p;
        if (p.col < cols_ - 1) {
            next.col = p.col + 1;
        } else if (p.line + 1 < lineCount() && line(AbsoluteLine(p.line + 1)).wrapped) {
            next = {0, p.line + 1};
        } else {
            return p;
        }
        if (charClass(characterAt(*this, next)) != cls) return p;
        p = next;
    }
}

void Terminal::startSelection(TextPoint at, SelectionMode mode) {
    selectionAnchor_ = at;
    selectionMode_ = mode;
    extendSelection(at);
}

void Terminal::extendSelection(TextPoint to) {
    int last = lineCount() - 1;
    auto clampPoint = [&](TextPoint p) {
        return TextPoint{std::clamp(p.col, 0, cols_ - 1), std::clamp(p.line, 0, last)};
    };
    TextPoint a = clampPoint(selectionAnchor_), b = clampPoint(to);
    TextPoint s = std::min(a, b), e = std::max(a, b);
    switch (selectionMode_) {
    case SelectionMode::Character: break;
    case SelectionMode::Word:
        s = wordStart(s);
        e = wordEnd(e);
        break;
    case SelectionMode::Line:
        s.col = 0;
        while (s.line > 0 && line(AbsoluteLine(s.line)).wrapped) --s.line;
        e.col = cols_ - 1;
        while (e.line < last && line(AbsoluteLine(e.line + 1)).wrapped) ++e.line;
        break;
    }
    // A wide character is selected whole.
    LineView sl = line(AbsoluteLine(s.line)), el = line(AbsoluteLine(e.line));
    if (size_t(s.col) < sl.cells.size() && sl.cells[size_t(s.col)].isSpacer() && s.col > 0) --s.col;
    if (size_t(e.col) < el.cells.size() && el.cells[size_t(e.col)].isWide() && e.col + 1 < cols_) ++e.col;
    selection_ = SelectionRange{s, e};
}

void Terminal::setSelection(TextPoint start, TextPoint end) {
    selectionAnchor_ = start;
    selectionMode_ = SelectionMode::Character;
    extendSelection(end);
}

std::optional<SelectionRange> Terminal::selection() const { return selection_; }

bool Terminal::isSelected(int col, AbsoluteLine at) const {
    if (!selection_) return false;
    TextPoint p{col, at.value};
    return selection_->start <= p && p <= selection_->end;
}

std::string Terminal::selectedText() const {
    if (!selection_) return {};
    const SelectionRange& r = *selection_;
    std::string out;
    for (int l = r.start.line; l <= r.end.line && l < lineCount(); ++l) {
        LineView lv = line(AbsoluteLine(l));
        int from = l == r.start.line ? r.start.col : 0;
        int to = l == r.end.line ? r.end.col : cols_ - 1;
        size_t lineStart = out.size();
        for (int c = from; c <= to; ++c) {
            Cell cell = size_t(c) < lv.cells.size() ? lv.cells[size_t(c)] : Cell{};
            if (cell.isSpacer()) continue;
            if (cell.empty()) out.push_back(' ');
            else appendCellText(cell, out);
        }
        bool joined = l < r.end.line && line(AbsoluteLine(l + 1)).wrapped;
        if (!joined) {
            trimTrailingSpaces(out, lineStart);
            if (l < r.end.line) out.push_back('\n');
        }
    }
    return out;
}

}  // namespace zorvik::vt
