#include "vt/Terminal.h"

#include <algorithm>

#include "vt/Parser.h"
#include "vt/Unicode.h"

namespace zorvik::vt {

// Forwards parser events to the terminal's private handlers (inlined away).
struct Terminal::Hooks {
    Terminal* t;
    void printAscii(const char* s, size_t n) { t->printAscii(s, n); }
    void print(char32_t cp) { t->print(cp); }
    void printRun(const char32_t* cps, size_t n) { t->printRun(cps, n); }
    void execute(uint8_t c) { t->execute(c); }
    void escDispatch(const Sequence& seq) { t->escDispatch(seq); }
    void csiDispatch(const Sequence& seq) { t->csiDispatch(seq); }
    void oscDispatch(std::string_view data, bool bel) { t->oscDispatch(data, bel); }
    void dcsDispatch(const Sequence& seq, std::string_view data) { t->dcsDispatch(seq, data); }
};

struct Terminal::ParserBox {
    explicit ParserBox(Terminal* t) : hooks{t}, parser(hooks) {}
    Hooks hooks;
    Parser<Hooks> parser;
};

namespace {
// Ids a pen or a link can have, and the cluster ids a cell's code can name.
constexpr uint32_t kIdCapacity = UINT32_MAX;
constexpr uint32_t kClusterCapacity = Cell::kClusterBit;

int clampSize(int v, int max) { return v < 1 ? 1 : (v > max ? max : v); }
}  // namespace

Terminal::Terminal(const TerminalOptions& options)
    : options_(options),
      cols_(clampSize(options.cols, kMaxCols)),
      rows_(clampSize(options.rows, kMaxRows)),
      normal_(cols_, rows_, std::max(0, options.scrollback)),
      alt_(cols_, rows_, 0),
      active_(&normal_),
      pens_(kIdCapacity, 1),
      links_(kIdCapacity, 1),
      clusters_(kClusterCapacity, 0),
      cursorShape_(options.cursorShape),
      palette_(Palette::xterm()),
      defaultPalette_(Palette::xterm()) {
    pens_.setReserved(0, Pen{});
    parser_ = new ParserBox(this);
    for (Buffer* b : {&normal_, &alt_}) {
        b->bottom = rows_ - 1;
        b->right = cols_ - 1;
    }
    resetTabs(0);
    penId_ = internPen(Pen{attr_, 0});
    scheduleReclaim();
}

Terminal::~Terminal() {
    delete parser_;
}

std::unique_ptr<Terminal> Terminal::blankLike() const {
    TerminalOptions options = options_;
    options.cols = cols_;
    options.rows = rows_;
    options.scrollback = scrollbackLimit();
    auto blank = std::make_unique<Terminal>(options);
    blank->setPixelSize(pixelWidth_, pixelHeight_);
    blank->cursorShape_ = cursorShape_;
    blank->setDefaultPalette(defaultPalette_);
    return blank;
}

void Terminal::feed(std::string_view bytes) {
    parser_->parser.feed(bytes.data(), bytes.size());
    // Once the tables grew, the lines this output scrolled off are read for
    // the next reclaim now, a few per read, rather than all by it at once.
    if (tableEntries() > reclaimedTo_) scrollbackRefs_.read(normal_.grid);
    if (delegate_ && damageFirst_ >= 0) delegate_->linesChanged(ScreenRow(damageFirst_), ScreenRow(damageLast_));
}

void Terminal::reply(std::string_view bytes) {
    if (delegate_) delegate_->sendToChild(bytes);
}

void Terminal::setPixelSize(int width, int height) {
    pixelWidth_ = std::max(0, width);
    pixelHeight_ = std::max(0, height);
}

void Terminal::reset() {
    parser_->parser.reset();
    normal_.grid.clearScrollback();
    active_ = &normal_;
    for (Buffer* b : {&normal_, &alt_}) {
        for (int r = 0; r < b->grid.rows(); ++r) b->grid.screenRow(r).clear();
        b->cursor = {};
        b->saved = {};
        b->top = 0, b->bottom = rows_ - 1, b->left = 0, b->right = cols_ - 1;
        b->kittyFlags = 0;
        b->kittyStack.clear();
    }
    decModes_ = {};
    ansiModes_ = {};
    mouseTracking_ = MouseTracking::Off;
    mouseEncoding_ = MouseEncoding::Default;
    cursorShape_ = options_.cursorShape;
    for (auto& c : charsets_) c = Charset::Ascii;
    gl_ = 0;
    singleShift_ = -1;
    setLink(0);
    lastValid_ = false;
    lastCode_ = 0;
    palette_ = defaultPalette_;
    title_.clear();
    iconTitle_.clear();
    titleStack_.clear();
    viewOffset_ = 0;
    selection_.reset();
    resetTabs(0);
    setAttribute(Style::initial());
    updateFastPath();
    markAllDirty();
    if (delegate_) delegate_->colorsChanged();
}

void Terminal::softReset() {
    // DECSTR: modes and attributes, not the screen.
    decModes_.cursorVisible = true;
    decModes_.origin = false;
    decModes_.autowrap = true;
    decModes_.appKeypad = false;
    decModes_.appCursor = false;
    decModes_.leftRightMargins = false;
    ansiModes_.insert = false;
    ansiModes_.keyboardLocked = false;
    active_->top = 0, active_->bottom = rows_ - 1, active_->left = 0, active_->right = cols_ - 1;
    for (auto& c : charsets_) c = Charset::Ascii;
    gl_ = 0;
    singleShift_ = -1;
    setAttribute(Style::initial());
    active_->saved = {};
    active_->cursor.pendingWrap = false;
    updateFastPath();
}

// ---------------------------------------------------------------- controls

void Terminal::execute(uint8_t c) {
    lastValid_ = false;
    switch (c) {
    case 0x07:
        if (delegate_) delegate_->bell();
        break;
    case 0x08: backspace(); break;
    case 0x09: tab(1); break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        if (ansiModes_.newLine) carriageReturn();
        lineFeed();
        break;
    case 0x0D: carriageReturn(); break;
    case 0x0E: shiftCharset(Shift::Locking, 1); break;
    case 0x0F: shiftCharset(Shift::Locking, 0); break;
    // IND, NEL, HTS, RI, SS2 and SS3: each the one-byte form of an escape.
    case 0x84:
    case 0x85:
    case 0x88:
    case 0x8D:
    case 0x8E:
    case 0x8F: escapeFinal(char(c - 0x40)); break;
    default: break;
    }
}

void Terminal::shiftCharset(Shift shift, int g) {
    if (shift == Shift::Locking) gl_ = uint8_t(g);
    else singleShift_ = g;
    updateFastPath();
}

void Terminal::escapeFinal(char finalByte) {
    switch (finalByte) {
    case '7': saveCursor(); break;
    case '8': restoreCursor(); break;
    case 'D': index(); break;
    case 'E': nextLine(); break;
    case 'H': tabs_[size_t(active_->cursor.col)] = true; break;
    case 'M': reverseIndex(); break;
    case 'N': shiftCharset(Shift::Single, 2); break;
    case 'O': shiftCharset(Shift::Single, 3); break;
    case 'c': reset(); break;
    case '=': decModes_.appKeypad = true; break;
    case '>': decModes_.appKeypad = false; break;
    case 'n': shiftCharset(Shift::Locking, 2); break;
    case 'o': shiftCharset(Shift::Locking, 3); break;
    case 'Z': primaryDeviceAttributes(); break;
    default: break;
    }
}

void Terminal::escDispatch(const Sequence& seq) {
    lastValid_ = false;
    char i = seq.intermediates[0];
    if (i == 0) return escapeFinal(seq.final);
    if (seq.intermediates[1] != 0) return;
    switch (i) {
    case '(':
    case ')':
    case '*':
    case '+': {
        Charset cs = Charset::Ascii;
        if (seq.final == '0') cs = Charset::DecGraphics;
        else if (seq.final == 'A') cs = Charset::Uk;
        charsets_[i - '('] = cs;
        updateFastPath();
        break;
    }
    case '-':
    case '.':
    case '/': {  // 96-character sets: only Latin-1 matters, which is ASCII here
        charsets_[i - '-' + 1] = Charset::Ascii;
        updateFastPath();
        break;
    }
    case '#':
        if (seq.final == '8') fillScreen(U'E');
        break;
    default: break;
    }
}

void Terminal::csiDispatch(const Sequence& seq) {
    lastValid_ = false;
    const Params& p = seq.params;
    CursorState& cur = active_->cursor;
    if (seq.leader == 0 && seq.intermediates[0] == 0) {
        switch (seq.final) {
        case '@': insertChars(p.or1(0)); break;
        case 'A': cursorUp(p.or1(0), true); break;
        case 'B': cursorDown(p.or1(0), true); break;
        case 'C': cursorForward(p.or1(0)); break;
        case 'D': cursorBackward(p.or1(0)); break;
        case 'E':
            cursorDown(p.or1(0), true);
            carriageReturn();
            break;
        case 'F':
            cursorUp(p.or1(0), true);
            carriageReturn();
            break;
        case 'G':
        case '`': {
            int col = p.or1(0) - 1;
            if (decModes_.origin && decModes_.leftRightMargins) col += active_->left;
            moveTo(decModes_.origin && decModes_.leftRightMargins ? std::min(col, active_->right) : col, cur.row);
            break;
        }
        case 'H':
        case 'f': moveToOrigin(p.or1(1) - 1, p.or1(0) - 1); break;
        case 'I': tab(p.or1(0)); break;
        case 'J': eraseInDisplay(p.at(0), false); break;
        case 'K': eraseInLine(p.at(0), false); break;
        case 'L': insertLines(p.or1(0)); break;
        case 'M': deleteLines(p.or1(0)); break;
        case 'P': deleteChars(p.or1(0)); break;
        case 'S': scrollUp(p.or1(0)); break;
        case 'T':
            if (p.size() <= 1) scrollDown(p.or1(0));
            break;
        case 'X': eraseChars(p.or1(0)); break;
        case 'Z': backTab(p.or1(0)); break;
        case 'a': cursorForward(p.or1(0)); break;
        case 'b': repeatLast(p.or1(0)); break;
        case 'c':
            if (p.at(0) == 0) primaryDeviceAttributes();
            break;
        case 'd': {
            int row = p.or1(0) - 1;
            if (decModes_.origin) row = std::min(row + active_->top, active_->bottom);
            moveTo(cur.col, row);
            break;
        }
        case 'e': cursorDown(p.or1(0), false); break;
        case 'g':
            if (p.at(0) == 0) tabs_[size_t(cur.col)] = false;
            else if (p.at(0) == 3) std::fill(tabs_.begin(), tabs_.end(), false);
            break;
        case 'h': setMode(seq, true); break;
        case 'l': setMode(seq, false); break;
        case 'm': selectGraphicRendition(p); break;
        case 'n': deviceStatusReport(seq); break;
        case 'r': setTopBottomMargins(p.at(0), p.at(1)); break;
        case 's':
            if (decModes_.leftRightMargins) {
                int left = p.or1(0) - 1;
                int right = p.size() > 1 && p.at(1) > 0 ? p.at(1) - 1 : cols_ - 1;
                if (left < right && right < cols_) {
                    active_->left = left;
                    active_->right = right;
                    moveToOrigin(0, 0);
                }
            } else {
                saveCursor();
            }
            break;
        case 't': windowOps(p); break;
        case 'u': restoreCursor(); break;
        default: break;
        }
        return;
    }
    if (seq.intermediates[0] == 0) {
        switch (seq.leader) {
        case '?':
            switch (seq.final) {
            case 'h': setMode(seq, true); break;
            case 'l': setMode(seq, false); break;
            case 'J': eraseInDisplay(p.at(0), true); break;
            case 'K': eraseInLine(p.at(0), true); break;
            case 'n': deviceStatusReport(seq); break;
            case 'u': kittyKeyboard(seq); break;
            case 'W':
                if (p.at(0) == 5) resetTabs(0);  // DECST8C
                break;
            default: break;
            }
            break;
        case '>':
            if (seq.final == 'c' && p.at(0) == 0) reply("\x1b[>1;10;0c");
            else if (seq.final == 'q' && p.at(0) == 0) {
                std::string r = "\x1bP>|";
                r += options_.version;
                r += "\x1b\\";
                reply(r);
            } else if (seq.final == 'u') kittyKeyboard(seq);
            break;
        case '<':
        case '=':
            if (seq.final == 'u') kittyKeyboard(seq);
            break;
        default: break;
        }
        return;
    }
    if (seq.intermediates[1] != 0) return;
    switch (seq.intermediates[0]) {
    case '$':
        if (seq.final == 'p' && (seq.leader == 0 || seq.leader == '?')) reportMode(seq);
        break;
    case ' ':
        if (seq.final == 'q' && seq.leader == 0) cursorStyle(p);
        break;
    case '!':
        if (seq.final == 'p' && seq.leader == 0) softReset();
        break;
    case '"':
        if (seq.final == 'q' && seq.leader == 0) {
            Style s = attr_;
            if (p.at(0) == 1) s.flags |= kProtected;
            else s.flags &= uint16_t(~kProtected);
            setAttribute(s);
        }
        break;
    case '*':
        if (seq.final == 'y' && seq.leader == 0) rectangleChecksum(p);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- tables

// ---------------------------------------------------------------- access

LineView Terminal::lineIn(BufferKind which, AbsoluteLine at) const {
    const Grid& g = buf(which).grid;
    if (at.value < 0 || at.value >= g.lineCount()) return {};
    const Row& r = g.line(at.value);
    if (r.packed()) {
        std::vector<Cell> cells;
        r.cells(cells);
        return LineView(std::move(cells), r.wrapped());
    }
    return LineView(std::span<const Cell>(r.data(), size_t(r.size())), r.wrapped());
}

LineView Terminal::lineIn(BufferKind which, AbsoluteLine at, std::vector<Cell>& scratch) const {
    const Grid& g = buf(which).grid;
    if (at.value < 0 || at.value >= g.lineCount()) return {};
    const Row& r = g.line(at.value);
    return LineView(std::span<const Cell>(r.cells(scratch), size_t(r.size())), r.wrapped());
}

std::optional<NarrowLine> Terminal::narrowLineIn(BufferKind which, AbsoluteLine at) const {
    const Grid& g = buf(which).grid;
    if (at.value < 0 || at.value >= g.lineCount()) return std::nullopt;
    const Row& r = g.line(at.value);
    int count = 0;
    const uint8_t* runs = r.narrowRuns(count);
    if (!runs) return std::nullopt;
    return NarrowLine(r.narrowBytes(), runs, count, r.wrapped());
}

void Terminal::appendCellText(const Cell& cell, std::string& out) const {
    if (cell.isCluster()) {
        out += clusters_.at(cell.clusterId());
    } else if (cell.scalar() != 0) {
        Unicode::appendUtf8(out, cell.scalar());
    }
}

std::string Terminal::cellText(const Cell& cell) const {
    std::string s;
    appendCellText(cell, s);
    return s;
}

std::string_view Terminal::linkPayload(uint32_t id) const {
    if (id == 0 || !links_.contains(id)) return {};
    return links_.at(id);
}

std::optional<Hyperlink> Terminal::linkAt(int col, AbsoluteLine at) const {
    LineView lv = line(at);
    if (col < 0 || size_t(col) >= lv.cells.size()) return std::nullopt;
    Cell c = lv.cells[size_t(col)];
    if (c.isSpacer() && col > 0) c = lv.cells[size_t(col - 1)];
    const uint32_t link = linkOf(c.pen);
    if (link == 0 || !links_.contains(link)) return std::nullopt;
    std::string_view payload = links_.at(link);
    auto semi = payload.find(';');
    std::string_view uri = semi == std::string_view::npos ? payload : payload.substr(semi + 1);
    return Hyperlink{link, payload, uri};
}

void Terminal::setSavedCursorPosition(int col, int row) {
    active_->saved.col = clampCol(col);
    active_->saved.row = clampRow(row);
}

void Terminal::setLineWrapped(AbsoluteLine at, bool wrapped) {
    Grid& g = active_->grid;
    if (at.value >= 0 && at.value < g.lineCount()) g.line(at.value).setWrapped(wrapped);
}

void Terminal::setLeftRightMargins(int left, int right) {
    left = clampCol(left);
    right = clampCol(right);
    if (left >= right) {
        left = 0;
        right = cols_ - 1;
    }
    active_->left = left;
    active_->right = right;
}

void Terminal::setDefaultPalette(const Palette& palette) {
    defaultPalette_ = palette;
    palette_ = palette;
    if (delegate_) delegate_->colorsChanged();
}

void Terminal::setDisplayTop(AbsoluteLine at) {
    const int top = screenTop().value;
    viewOffset_ = std::clamp(top - at.value, 0, top);
}

void Terminal::scrollViewport(int lines) {
    viewOffset_ = std::clamp(viewOffset_ - lines, 0, screenTop().value);
}

void Terminal::clearScrollback() {
    int n = normal_.grid.clearScrollback();
    if (n > 0) linesDropped(n);
    if (active_ == &normal_) viewOffset_ = 0;
    markAllDirty();
}

void Terminal::setScrollbackLimit(int lines) {
    int before = normal_.grid.lineCount();
    normal_.grid.setScrollbackLimit(lines);
    int dropped = before - normal_.grid.lineCount();
    if (dropped > 0) linesDropped(dropped);
    viewOffset_ = std::min(viewOffset_, screenTop().value);
}

void Terminal::linesDropped(int n) {
    if (active_ != &normal_ || !selection_) return;
    selection_->start.line -= n;
    selection_->end.line -= n;
    selectionAnchor_.line -= n;
    if (selection_->end.line < 0) {
        selection_.reset();
    } else if (selection_->start.line < 0) {
        selection_->start = {0, 0};
    }
}

Damage Terminal::takeDamage() {
    Damage d{ScreenRow(damageFirst_), ScreenRow(damageLast_)};
    damageFirst_ = damageLast_ = -1;
    return d;
}

MemoryStats Terminal::memoryStats() const {
    MemoryStats m;
    for (const Buffer* b : {&normal_, &alt_}) {
        m.bytes += b->grid.heapBytes();
        m.storedCells += b->grid.storedCells();
        m.packedLines += b->grid.packedLines();
    }
    return m;
}

std::string Terminal::checkInvariants() const {
    for (const Buffer* b : {&normal_, &alt_}) {
        const char* name = b == &normal_ ? "normal" : "alternate";
        auto fail = [&](const std::string& what) { return std::string(name) + ": " + what; };
        if (b->grid.cols() != cols_ || b->grid.rows() != rows_) return fail("grid size differs from the terminal's");
        if (b->grid.lineCount() < rows_) return fail("fewer lines than rows");
        if (b->grid.lineCount() - rows_ > b->grid.scrollbackLimit()) return fail("scrollback over its limit");
        if (b->cursor.col < 0 || b->cursor.col >= cols_ || b->cursor.row < 0 || b->cursor.row >= rows_)
            return fail("cursor outside the grid");
        if (b->saved.col < 0 || b->saved.col >= cols_ || b->saved.row < 0 || b->saved.row >= rows_)
            return fail("saved cursor outside the grid");
        if (!(0 <= b->top && b->top <= b->bottom && b->bottom < rows_)) return fail("bad scroll region");
        if (!(0 <= b->left && b->left <= b->right && b->right < cols_)) return fail("bad margins");
        std::vector<Cell> scratch;
        for (int i = 0; i < b->grid.lineCount(); ++i) {
            const Row& r = b->grid.line(i);
            if (r.size() > cols_) return fail("line " + std::to_string(i) + " wider than the grid");
            if (r.packed() && i >= b->grid.screenTop()) return fail("packed row on the screen");
            const Cell* cells = r.cells(scratch);
            for (int c = 0; c < r.size(); ++c) {
                const Cell& cell = cells[c];
                if (!pens_.contains(cell.pen)) return fail("dangling pen id");
                if (const uint32_t link = linkOf(cell.pen); link != 0 && !links_.contains(link))
                    return fail("dangling link id");
                if (cell.isCluster() && !clusters_.contains(cell.clusterId())) return fail("dangling cluster id");
                if (cell.isWide() && (c + 1 >= cols_ || !r.at(c + 1).isSpacer()))
                    return fail("wide cell without its second half at line " + std::to_string(i));
                if (cell.isSpacer() && (c == 0 || !cells[c - 1].isWide()))
                    return fail("orphan second half at line " + std::to_string(i));
            }
        }
    }
    if (viewOffset_ < 0 || viewOffset_ > screenTop().value) return "viewport outside the buffer";
    return {};
}

}  // namespace zorvik::vt
