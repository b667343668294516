#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vt/Cell.h"
#include "vt/Grid.h"
#include "vt/LinkTable.h"
#include "vt/LineRun.h"
#include "vt/Modes.h"
#include "vt/Palette.h"
#include "vt/RowSpaces.h"
#include "vt/ScrollbackRefs.h"
#include "vt/Sequence.h"
#include "vt/SlotTable.h"
#include "vt/StringSlots.h"
#include "vt/Style.h"
#include "vt/TerminalDelegate.h"

namespace zorvik::vt {

struct TerminalOptions {
    int cols = 80;
    int rows = 24;
    int scrollback = 10000;  // lines kept above the normal screen
    CursorShape cursorShape = CursorShape::SteadyBlock;
    std::string version = "Zorvik";  // XTVERSION answer
};

// Cursor on the active screen: 0-based column and screen row (see
// ScreenRow; Terminal::toView places it in the view). pendingWrap: the
// last column was just printed and the next character wraps first.
struct CursorState {
    int col = 0;
    int row = 0;
    bool pendingWrap = false;
};

enum class Charset : uint8_t { Ascii, DecGraphics, Uk };

// What DECSC saves (and DECRC restores).
struct SavedCursor {
    int col = 0;
    int row = 0;
    bool pendingWrap = false;
    Style attribute = Style::initial();
    bool originMode = false;
    Charset charsets[4] = {Charset::Ascii, Charset::Ascii, Charset::Ascii, Charset::Ascii};
    uint8_t gl = 0;
};

// A packed scrollback line of Latin-1 cells, read as it is stored: a byte
// per cell (0 for an empty cell) and the pen runs over them.
struct NarrowLine {
    std::string_view chars;
    bool wrapped = false;

    [[nodiscard]] int runCount() const { return runCount_; }
    // Run i covers columns [runStart(i), runStart(i + 1)), the last one up to
    // the end of `chars`.
    [[nodiscard]] int runStart(int i) const {
        return i >= runCount_ ? int(chars.size()) : Packed::load16(runs_ + Packed::kRunBytes * i);
    }
    // The pen of run i (Terminal::style, Terminal::linkOf).
    [[nodiscard]] uint32_t runPen(int i) const { return Packed::load32(runs_ + Packed::kRunBytes * i + 2); }

    NarrowLine(std::string_view c, const uint8_t* runs, int count, bool w)
        : chars(c), wrapped(w), runs_(runs), runCount_(count) {}

private:
    const uint8_t* runs_ = nullptr;
    int runCount_ = 0;
};

// How a line of runs lies in a row written from its first column.
struct ScrollbackFit {
    bool endsAtMargin = false;    // text reaches the last column: the cursor waits there to wrap
    bool startsWithText = false;  // the first run is text
    bool fillsOnWrap = false;     // and its pen's background is not the default (a wrap that scrolls fills with it)
};

// One line for Terminal::appendScrollback.
struct ScrollbackLine {
    std::span<const LineRun> runs;
    LineStart start = LineStart::NextLine;
};

struct LineView {
    std::span<const Cell> cells;  // stored cells; columns past the end are empty
    bool wrapped = false;         // entered by automatic wrapping

    LineView() = default;
    LineView(std::span<const Cell> c, bool w) : cells(c), wrapped(w) {}
    // A packed scrollback line, decoded: the view owns the cells.
    LineView(std::vector<Cell>&& decoded, bool w) : wrapped(w), owned_(std::move(decoded)) { cells = owned_; }
    LineView(const LineView& o) : cells(o.cells), wrapped(o.wrapped), owned_(o.owned_) {
        if (!owned_.empty()) cells = owned_;
    }
    LineView(LineView&& o) noexcept : cells(o.cells), wrapped(o.wrapped), owned_(std::move(o.owned_)) {}
    LineView& operator=(const LineView& o) {
        if (this != &o) {
            owned_ = o.owned_;
            wrapped = o.wrapped;
            cells = owned_.empty() ? o.cells : std::span<const Cell>(owned_);
        }
        return *this;
    }
    LineView& operator=(LineView&& o) noexcept {
        owned_ = std::move(o.owned_);
        wrapped = o.wrapped;
        cells = owned_.empty() ? o.cells : std::span<const Cell>(owned_);
        return *this;
    }

private:
    std::vector<Cell> owned_;
};

struct Hyperlink {
    uint32_t id = 0;
    std::string_view payload;  // "params;URI" as OSC 8 gave it
    std::string_view uri;
};

// A selection point: column and absolute line (AbsoluteLine::value) of the
// active buffer.
struct TextPoint {
    int col = 0;
    int line = 0;
    friend auto operator<=>(const TextPoint& a, const TextPoint& b) {
        return a.line != b.line ? a.line <=> b.line : a.col <=> b.col;
    }
    friend bool operator==(const TextPoint&, const TextPoint&) = default;
};
enum class SelectionMode : uint8_t { Character, Word, Line };
struct SelectionRange {
    TextPoint start;  // inclusive, start <= end
    TextPoint end;    // inclusive
};

// Screen rows changed since the last takeDamage().
struct Damage {
    ScreenRow firstRow{-1};  // -1: nothing
    ScreenRow lastRow{-1};
    [[nodiscard]] bool empty() const { return firstRow.value < 0; }
};

struct MemoryStats {
    size_t bytes = 0;        // heap held by both buffers' rows
    size_t storedCells = 0;  // cells actually stored
    size_t packedLines = 0;  // scrollback lines stored at one or two bytes per cell
};

// A VT/xterm terminal emulator: parser, both screens, scrollback and modes.
// Not thread-safe: the host serialises access.
class Terminal {
public:
    static constexpr int kMaxCols = 4096;
    static constexpr int kMaxRows = 2048;

    explicit Terminal(const TerminalOptions& options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void setDelegate(TerminalDelegate* delegate) { delegate_ = delegate; }
    // A new engine with this one's settings (options, grid size, scrollback
    // limit, pixel size, cursor shape, default palette) and none of its
    // content or delegate. Filled on another thread, it can then take this
    // one's place in its host.
    [[nodiscard]] std::unique_ptr<Terminal> blankLike() const;
    // Process bytes from the child.
    void feed(std::string_view bytes);
    void resize(int cols, int rows);
    // The text area in pixels, for CSI 14 t / 16 t and pixel mouse reports.
    void setPixelSize(int width, int height);
    // RIS: everything back to the start state (scrollback too).
    void reset();

    [[nodiscard]] int cols() const { return cols_; }
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] int pixelWidth() const { return pixelWidth_; }
    [[nodiscard]] int pixelHeight() const { return pixelHeight_; }

    // ---- Buffers and lines (AbsoluteLine 0 is the oldest kept line) ----
    [[nodiscard]] BufferKind activeBuffer() const { return active_ == &alt_ ? BufferKind::Alternate : BufferKind::Normal; }
    [[nodiscard]] bool alternateScreenActive() const { return active_ == &alt_; }
    [[nodiscard]] int lineCount() const { return active_->grid.lineCount(); }
    // The absolute line of the screen's top row.
    [[nodiscard]] AbsoluteLine screenTop() const { return AbsoluteLine(active_->grid.screenTop()); }
    // Valid until the terminal changes. Past the end: an empty line.
    [[nodiscard]] LineView line(AbsoluteLine at) const { return lineIn(activeBuffer(), at); }
    [[nodiscard]] LineView lineIn(BufferKind buffer, AbsoluteLine at) const;
    // The same without an allocation per line: a packed scrollback line is
    // decoded into `scratch`, which the caller reuses from line to line. The
    // view is valid until the terminal or `scratch` changes.
    [[nodiscard]] LineView lineIn(BufferKind buffer, AbsoluteLine at, std::vector<Cell>& scratch) const;
    // The line without decoding it, when it is stored packed as Latin-1
    // without links (most scrollback is); none otherwise.
    [[nodiscard]] std::optional<NarrowLine> narrowLineIn(BufferKind buffer, AbsoluteLine at) const;
    [[nodiscard]] int lineCountIn(BufferKind buffer) const { return buf(buffer).grid.lineCount(); }
    // The line was entered by automatic wrapping from the one above (false
    // past either end).
    [[nodiscard]] bool lineWrappedIn(BufferKind buffer, AbsoluteLine at) const {
        const Grid& g = buf(buffer).grid;
        return at.value >= 0 && at.value < g.lineCount() && g.line(at.value).wrapped();
    }
    // Marks a line of the active buffer as entered by wrapping (a saved
    // screen written back whose first line continued one no longer kept);
    // nothing past either end.
    void setLineWrapped(AbsoluteLine at, bool wrapped);
    // A cell's character as UTF-8: the scalar or the whole cluster ("" when empty).
    [[nodiscard]] std::string cellText(const Cell& cell) const;
    void appendCellText(const Cell& cell, std::string& out) const;
    // The style and the hyperlink id (0: none) a cell's pen names.
    [[nodiscard]] const Style& style(uint32_t pen) const { return pens_.at(pen).style; }
    [[nodiscard]] uint32_t linkOf(uint32_t pen) const { return pens_.at(pen).link; }
    [[nodiscard]] std::string_view linkPayload(uint32_t id) const;
    // The OSC 8 hyperlink on a cell of the active buffer, if any.
    [[nodiscard]] std::optional<Hyperlink> linkAt(int col, AbsoluteLine at) const;
    // A buffer line's text, trailing blanks trimmed; wide characters once.
    [[nodiscard]] std::string lineText(AbsoluteLine at) const { return lineTextIn(activeBuffer(), at); }
    [[nodiscard]] std::string lineTextIn(BufferKind buffer, AbsoluteLine at) const;
    // Every line of a buffer, oldest first, as lineTextIn gives it, without
    // a string per line: `visit` gets the line and its text, valid during
    // the call only, and returns false to stop. Packed Latin-1 scrollback is
    // read straight from its bytes.
    void forEachLineText(BufferKind buffer, const std::function<bool(AbsoluteLine at, std::string_view text)>& visit) const;
    // The whole buffer as text: one line per row, joined by LF, trailing blanks trimmed.
    [[nodiscard]] std::string exportText(BufferKind buffer) const;
    void clearScrollback();
    void setScrollbackLimit(int lines);
    [[nodiscard]] int scrollbackLimit() const { return normal_.grid.scrollbackLimit(); }

    // ---- Whole lines without the parser (a saved screen written back) ----
    // The pen of a style without a link, for LineRun, interned now: 0 for
    // the plain style. The id names its style until releaseStyleIds(), in
    // cells or not: reclaiming meanwhile frees only other entries.
    [[nodiscard]] uint32_t styleId(const Style& style);
    // Lets go of the ids styleId() and linkIdFor() handed out; those no cell
    // holds may then be reclaimed.
    void releaseStyleIds() {
        heldPens_.clear();
        heldLinks_.clear();
    }
    // How often unused pens, links and clusters were reclaimed: an id
    // checked against its value names that value until this count changes.
    [[nodiscard]] uint64_t styleSweeps() const { return styleSweeps_; }
    // The hyperlink an OSC 8 with these arguments ("params;URI") opens: its
    // id, or 0 for none; nothing when that OSC would leave the link as it is.
    // The id names its link until releaseStyleIds().
    [[nodiscard]] std::optional<uint32_t> linkIdFor(std::string_view args);
    [[nodiscard]] static TextKind textKind(std::string_view text);
    // Writes one line of runs exactly as the output that draws it would:
    // NextLine closes the link and starts a new line (a line feed on the
    // bottom row scrolls into the scrollback, filling with the pen's
    // background); a text run takes its pen and link, then its characters are
    // printed (wide ones, autowrap, wrapped flags, margins and insert mode as
    // printing has them); a blank run closes the link, erases its cells when
    // asked (taking that pen), and moves the cursor on, stopping at the
    // margin. A change of pen or link, a line start and blanks end the
    // character a following mark could join. Damage is recorded and reported
    // with the next feed() (or taken with takeDamage()).
    void writeLine(std::span<const LineRun> runs, LineStart start);

    // ---- Scrollback written directly (a saved screen written back) ----
    // A saved screen's older lines end in the scrollback anyway: written
    // there at once, they are never printed on the screen, scrolled off and
    // packed again.
    //
    // Whether the terminal is as a replay finds a fresh one: the normal
    // screen active with a scrollback, every screen row blank, the cursor
    // home, no margins or region, autowrap on, plain ASCII printing, the
    // view at the bottom and nothing selected.
    [[nodiscard]] bool scrollbackWritable() const;
    // How the runs lie in a row written from its first column, when that is
    // one row of ASCII text (LineRun::ascii) and blanks; none otherwise.
    [[nodiscard]] std::optional<ScrollbackFit> scrollbackFit(std::span<const LineRun> runs) const;
    // Puts lines after the scrollback's last one, in order: for each, the
    // row writeLine(runs, start) leaves for it, once scrolled off (AtCursor
    // and NextLine: a blank row; Continued: a row entered by wrapping, which
    // only follows a line in these that ends at the margin). The pen and
    // link end as writeLine leaves them; screen, cursor and view stay. A
    // full scrollback drops its oldest lines, as scrolling does. All or
    // nothing: false, nothing changed, unless scrollbackWritable() holds and
    // scrollbackFit takes every line (a continued one starting with text in
    // a pen that does not fill).
    bool appendScrollback(std::span<const ScrollbackLine> lines);
    // Room ahead for `lines` more scrollback lines (no more than the limit
    // keeps), for appendScrollback calls that bring them a part at a time.
    void reserveScrollback(int lines);

    // ---- Viewport (the view's scroll position) ----
    // The absolute line of the view's top row.
    [[nodiscard]] AbsoluteLine displayTop() const { return screenTop() - viewOffset_; }
    void setDisplayTop(AbsoluteLine top);

    // ---- Between the row spaces (active buffer, current viewport) ----
    [[nodiscard]] AbsoluteLine toAbsolute(ScreenRow row) const { return screenTop() + row.value; }
    [[nodiscard]] AbsoluteLine toAbsolute(ViewRow row) const { return displayTop() + row.value; }
    [[nodiscard]] ScreenRow toScreen(AbsoluteLine line) const { return ScreenRow(line - screenTop()); }
    [[nodiscard]] ViewRow toView(AbsoluteLine line) const { return ViewRow(line - displayTop()); }
    [[nodiscard]] ViewRow toView(ScreenRow row) const { return toView(toAbsolute(row)); }
    void scrollViewport(int lines);  // negative: back into history
    void scrollToBottom() { viewOffset_ = 0; }

    // ---- Cursor, regions, attribute ----
    [[nodiscard]] CursorState cursor() const { return active_->cursor; }
    [[nodiscard]] const SavedCursor& savedCursor() const { return active_->saved; }
    [[nodiscard]] const SavedCursor& savedCursorIn(BufferKind b) const { return buf(b).saved; }
    void setSavedCursorPosition(int col, int row);
    [[nodiscard]] int scrollTop() const { return active_->top; }
    [[nodiscard]] int scrollBottom() const { return active_->bottom; }
    [[nodiscard]] int marginLeft() const { return active_->left; }
    [[nodiscard]] int marginRight() const { return active_->right; }
    void setLeftRightMargins(int left, int right);
    [[nodiscard]] const Style& attribute() const { return attr_; }
    [[nodiscard]] uint32_t currentLinkId() const { return linkId_; }

    // ---- Modes ----
    [[nodiscard]] bool applicationCursorKeys() const { return decModes_.appCursor; }
    [[nodiscard]] bool applicationKeypad() const { return decModes_.appKeypad; }
    [[nodiscard]] bool bracketedPaste() const { return decModes_.bracketedPaste; }
    [[nodiscard]] bool focusReporting() const { return decModes_.focusEvents; }
    [[nodiscard]] bool alternateScroll() const { return decModes_.alternateScroll; }
    [[nodiscard]] MouseTracking mouseTracking() const { return mouseTracking_; }
    [[nodiscard]] MouseEncoding mouseEncoding() const { return mouseEncoding_; }
    [[nodiscard]] bool cursorVisible() const { return decModes_.cursorVisible; }
    [[nodiscard]] bool cursorBlinking() const { return decModes_.cursorBlink; }
    [[nodiscard]] bool reverseVideo() const { return decModes_.reverseVideo; }
    [[nodiscard]] bool originMode() const { return decModes_.origin; }
    [[nodiscard]] bool autowrap() const { return decModes_.autowrap; }
    [[nodiscard]] bool insertMode() const { return ansiModes_.insert; }
    [[nodiscard]] bool newLineMode() const { return ansiModes_.newLine; }
    [[nodiscard]] bool leftRightMarginMode() const { return decModes_.leftRightMargins; }
    [[nodiscard]] bool backarrowSendsBackspace() const { return decModes_.backarrowKey; }
    // Mode 2026: the view shows no half-finished frame while set.
    [[nodiscard]] bool synchronizedOutput() const { return decModes_.synchronized; }
    [[nodiscard]] std::chrono::steady_clock::time_point synchronizedSince() const { return syncSince_; }
    // A DEC private or ANSI mode as DECRQM reports it: nullopt when unknown.
    [[nodiscard]] std::optional<bool> decMode(int mode) const;
    [[nodiscard]] std::optional<bool> ansiMode(int mode) const;
    // Kitty keyboard flags of the active screen (and of a given one).
    [[nodiscard]] uint8_t kittyFlags() const { return active_->kittyFlags; }
    [[nodiscard]] uint8_t kittyFlagsIn(BufferKind b) const { return buf(b).kittyFlags; }

    [[nodiscard]] CursorShape cursorShape() const { return cursorShape_; }
    void setCursorShape(CursorShape shape) { cursorShape_ = shape; }

    // ---- Colours, title, directory ----
    [[nodiscard]] const Palette& palette() const { return palette_; }
    // The theme's colours; OSC resets go back to these.
    void setDefaultPalette(const Palette& palette);
    [[nodiscard]] const std::string& title() const { return title_; }
    [[nodiscard]] const std::string& iconTitle() const { return iconTitle_; }
    [[nodiscard]] const std::optional<std::string>& workingDirectory() const { return cwd_; }

    // ---- Selection (active buffer, absolute lines) ----
    void startSelection(TextPoint at, SelectionMode mode);
    void extendSelection(TextPoint to);
    void setSelection(TextPoint start, TextPoint end);
    void clearSelection() { selection_.reset(); }
    [[nodiscard]] std::optional<SelectionRange> selection() const;
    [[nodiscard]] bool isSelected(int col, AbsoluteLine at) const;
    // The selected text: wrapped rows joined, others by LF, trailing blanks trimmed.
    [[nodiscard]] std::string selectedText() const;

    // ---- Damage and diagnostics ----
    Damage takeDamage();
    [[nodiscard]] MemoryStats memoryStats() const;
    // Pens (style and link) the table holds, the plain one included; a pen
    // met again after it left the cache of recent ones may be held twice.
    [[nodiscard]] size_t styleCount() const { return pens_.liveCount() + 1; }
    // Internal consistency (used by the robustness tests); empty when sound.
    [[nodiscard]] std::string checkInvariants() const;

private:
    struct Hooks;
    friend struct Hooks;
    struct ParserBox;

    struct Buffer {
        Buffer(int cols, int rows, int scrollback) : grid(cols, rows, scrollback) {}
        Grid grid;
        CursorState cursor;
        SavedCursor saved;
        int top = 0, bottom = 0, left = 0, right = 0;
        uint8_t kittyFlags = 0;
        std::vector<uint8_t> kittyStack;
    };

    struct DecModes {
        bool appCursor = false;       // 1
        bool columns132 = false;      // 3
        bool smoothScroll = false;    // 4
        bool reverseVideo = false;    // 5
        bool origin = false;          // 6
        bool autowrap = true;         // 7
        bool autoRepeat = true;       // 8
        bool cursorBlink = false;     // 12
        bool cursorVisible = true;    // 25
        bool allow80To132 = false;    // 40
        bool reverseWrap = false;     // 45
        bool appKeypad = false;       // 66
        bool backarrowKey = false;    // 67
        bool leftRightMargins = false;// 69
        bool focusEvents = false;     // 1004
        bool alternateScroll = false; // 1007
        bool metaSendsEscape = true;  // 1036
        bool bidiArrowSwap = false;   // 1243
        bool bracketedPaste = false;  // 2004
        bool synchronized = false;    // 2026
        bool bidiBoxMirroring = false;// 2500
        bool bidiAutodetect = false;  // 2501
    };
    // The flag a DEC private mode sets and nothing more, or none.
    using DecFlag = bool DecModes::*;
    static DecFlag plainDecFlag(int mode);
    struct AnsiModes {
        bool keyboardLocked = false;  // 2
        bool insert = false;          // 4
        bool bidiImplicit = false;    // 8
        bool sendReceive = true;      // 12
        bool newLine = false;         // 20
    };

    // Parser hooks.
    void printAscii(const char* s, size_t n);
    void print(char32_t cp);
    void printRun(const char32_t* cps, size_t n);
    void execute(uint8_t c);
    void escDispatch(const Sequence& seq);
    void csiDispatch(const Sequence& seq);
    void oscDispatch(std::string_view data, bool bel);
    void dcsDispatch(const Sequence& seq, std::string_view data);
    void escapeFinal(char finalByte);  // ESC and a final byte alone
    enum class Shift : uint8_t { Locking, Single };
    // G`g` into GL (SI, SO, LS2, LS3) or for the next character only (SS2, SS3).
    void shiftCharset(Shift shift, int g);

    // Printing.
    // Writes the scalars of a run that stand alone and fit on the cursor's
    // row without cutting a wide pair, from its start; answers how many.
    size_t printStandalone(const char32_t* cps, size_t n);
    void printCell(uint32_t code, int width);
    void wrapLine();
    void joinCluster(char32_t cp);
    // A new id for a cluster's text, UINT32_MAX when none is left.
    uint32_t addCluster(std::string_view utf8);
    void updateFastPath();
    [[nodiscard]] char32_t mapCharset(char32_t cp);

    // Cursor and editing.
    [[nodiscard]] int clampCol(int col) const { return col < 0 ? 0 : (col >= cols_ ? cols_ - 1 : col); }
    [[nodiscard]] int clampRow(int row) const { return row < 0 ? 0 : (row >= rows_ ? rows_ - 1 : row); }
    [[nodiscard]] bool inScrollRegion() const;
    [[nodiscard]] bool inHorizontalMargins() const;
    void moveTo(int col, int row);  // absolute screen coordinates, clamped
    void moveToOrigin(int col, int row);  // origin-mode aware (CUP)
    void cursorUp(int n, bool clampToMargin);
    void cursorDown(int n, bool clampToMargin);
    void cursorForward(int n);
    void cursorBackward(int n);
    void carriageReturn();
    void lineFeed();
    void index();
    void reverseIndex();
    void nextLine();
    void backspace();
    void tab(int n);
    void backTab(int n);
    void scrollUp(int n);    // within the scroll region
    void scrollDown(int n);
    void insertLines(int n);
    void deleteLines(int n);
    void insertChars(int n);
    void deleteChars(int n);
    void eraseChars(int n);
    void eraseInDisplay(int mode, bool selective);
    void eraseInLine(int mode, bool selective);
    void eraseCells(int row, int from, int to, bool selective);  // [from, to)
    void clearRowFrom(Row& row, int from);
    void fixWideAt(Row& row, int col);  // before writing at col: break a wide pair there
    // Shift [col, right] right by n (or left, deleting n at col), filling with `fill`.
    void insertBlanks(Row& row, int col, int n, int right, uint32_t fill);
    void deleteCells(Row& row, int col, int n, int right, uint32_t fill);
    using RowShift = void (Terminal::*)(Row& row, int col, int n, int right, uint32_t fill);
    void shiftCursorRow(RowShift shift, int n);
    void fillRow(Row& row, int from, int to, uint32_t fill);
    void copyCells(Row& dst, const Row& src, int left, int right);
    void scrollRegionUp(int top, int bottom, int left, int right, int n);
    void scrollRegionDown(int top, int bottom, int left, int right, int n);
    // Rows [top, bottom] within columns [left, right] moved up by `by` rows
    // (down when negative); the rows that come in take the erase style.
    void scrollRegion(int top, int bottom, int left, int right, int by);
    void fillScreen(char32_t ch);  // DECALN
    void saveCursor();
    void restoreCursor();
    void softReset();
    void setTopBottomMargins(int top, int bottom);
    void resetTabs(int from);
    void repeatLast(int n);
    Row& screenRow(int row) { return active_->grid.screenRow(row); }
    [[nodiscard]] uint32_t eraseStyle();
    void markDirty(int row) {
        if (damageFirst_ < 0 || row < damageFirst_) damageFirst_ = row;
        if (row > damageLast_) damageLast_ = row;
    }
    void markAllDirty() {
        damageFirst_ = 0;
        damageLast_ = rows_ - 1;
    }

    // Attributes.
    void selectGraphicRendition(const Params& p);
    void setAttribute(const Style& s);
    void setLink(uint32_t link);
    void takePen(uint32_t id);  // a pen without a link, from styleId(), as the pen's style
    void appendScrollbackLine(std::span<const LineRun> runs, LineStart start);
    uint32_t internPen(const Pen& pen);
    [[gnu::noinline]] uint32_t internPenMissed(const Pen& pen);
    uint32_t internLink(std::string_view payload);
    // The pen with the same style and no link.
    uint32_t unlinked(uint32_t pen) { return linkOf(pen) == 0 ? pen : internPen(Pen{style(pen), 0}); }
    // At a point where every id in use is in a cell, a pen or a held id (no
    // caller keeps a new one in hand): reclaims the tables a step at a time
    // once they grew enough since the last time that the work is paid for
    // by that growth.
    void reclaimIfDue() {
        if (tableEntries() >= reclaimAt_) reclaimStep();
    }
    [[nodiscard]] size_t tableEntries() const {
        return size_t(pens_.liveCount()) + links_.liveCount() + clusters_.liveCount();
    }
    // Starts a reclaim, or takes its next step: a slice of the tables read
    // in proportion to the entries made since the last step.
    void reclaimStep();
    void beginReclaim();
    // Reads up to `ids` more ids of the tables for the reclaim under way, and
    // ends it once it read them all.
    void reclaimSome(size_t ids);
    // Takes the steps of the reclaim under way that are left, in this call.
    void finishReclaim();
    // Frees the pens, links and clusters nothing uses any more, in this call.
    void reclaimNow();
    // Marks the pens and clusters the screens' cells hold as used.
    void markScreens();
    void scheduleReclaim();  // sets reclaimAt_ from what the tables hold now

    // Modes.
    void setMode(const Sequence& seq, bool on);
    void setDecMode(int mode, bool on);
    void setAnsiMode(int mode, bool on);
    void switchToAlternate(bool clear, bool saveCursorFirst);
    void switchToNormal(bool restoreCursorAfter);
    void reportMode(const Sequence& seq);

    // Reports.
    void reply(std::string_view bytes);
    void deviceStatusReport(const Sequence& seq);
    void primaryDeviceAttributes();
    void windowOps(const Params& p);
    void requestStatusString(std::string_view request);
    void rectangleChecksum(const Params& p);
    void kittyKeyboard(const Sequence& seq);
    void cursorStyle(const Params& p);

    // OSC.
    void setColorOsc(int which, std::string_view args, bool bel);
    void paletteOsc(std::string_view args, bool bel, bool reset);
    void hyperlinkOsc(std::string_view args);
    // The link an OSC 8 with these arguments opens (0: none), interned;
    // nothing when it leaves the link as it is.
    std::optional<uint32_t> oscLink(std::string_view args);
    void clipboardOsc(std::string_view args, bool bel);

    // Resize.
    void resizeBuffer(Buffer& b, int cols, int rows, bool reflow, const std::vector<TextPoint*>& carried);
    void reflowBuffer(Buffer& b, int cols, int rows);

    // Selection helpers.
    [[nodiscard]] TextPoint wordStart(TextPoint p) const;
    [[nodiscard]] TextPoint wordEnd(TextPoint p) const;
    void linesDropped(int n);

    [[nodiscard]] const Buffer& buf(BufferKind b) const { return b == BufferKind::Alternate ? alt_ : normal_; }

    TerminalOptions options_;
    TerminalDelegate* delegate_ = nullptr;
    int cols_;
    int rows_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;

    Buffer normal_;
    Buffer alt_;
    Buffer* active_;

    SlotTable<Pen> pens_;
    LinkTable links_;
    // Clusters are stored as they are made, never looked up by their bytes:
    // text met lately is found by how it was made, in the join cache below,
    // and text not met lately gets a new id, so a flood of distinct clusters
    // costs an append each and no search of every cluster held. The same
    // text may then live under two ids; cells read it, never compare ids.
    StringSlots clusters_;
    // Which cluster (a cell's code, one more scalar) makes: idPlus1 0 when empty.
    struct JoinCacheEntry {
        uint32_t base = 0;
        uint32_t cp = 0;
        uint32_t idPlus1 = 0;
    };
    static constexpr uint32_t kJoinCacheSize = 4096;  // a letter with any mark hits it
    JoinCacheEntry joinCache_[kJoinCacheSize];
    // A cluster's bytes stop growing here: enough marks on one character.
    static constexpr size_t kMaxClusterBytes = 64;
    // The cluster joinCluster() made last, its code and its text: the next
    // mark on the same cell reads the text here instead of from the table,
    // a cache miss or two when clusters are many. Code 0: none; reclaiming
    // forgets it, as ids may then be reused.
    uint32_t joinedCode_ = 0;
    uint32_t joinedSize_ = 0;
    char joinedText_[kMaxClusterBytes + 4];
    // The pens met lately, found by value: kPenWays per set, the newest
    // first, id 0 in an empty way. Programs switch among a few pens (a
    // theme's colours) and find them here; a pen not found is added to
    // the table anew, which costs less than searching all the pens for
    // the one program in many that writes a colour nobody wrote before.
    static constexpr uint32_t kPenWays = 4;
    static constexpr uint32_t kPenSets = 256;
    struct PenCacheSet {
        Pen pen[kPenWays];
        uint32_t id[kPenWays] = {};
    };
    PenCacheSet penCache_[kPenSets];

    Style attr_ = Style::initial();
    uint32_t linkId_ = 0;
    uint32_t penId_ = 0;  // the pen of attr_ and linkId_, which printing writes
    uint32_t eraseStyleId_ = 0;
    bool eraseStyleValid_ = false;
    uint64_t styleSweeps_ = 0;
    ScrollbackRefs scrollbackRefs_;
    std::vector<uint32_t> heldPens_;   // handed out by styleId(), maybe in no cell yet
    std::vector<uint32_t> heldLinks_;  // handed out by linkIdFor()
    size_t heldPensUnique_ = 0;        // heldPens_'s size when last made unique
    // Live entries of the three tables at which reclaimStep() runs next,
    // and those they held after the last reclaim.
    size_t reclaimAt_ = 0;
    size_t reclaimedTo_ = 0;
    // The reclaim under way. When it begins, it marks what the screens, the
    // pens, the caches and the held ids name at that moment; each step then
    // frees a slice of the ids not marked that no kept scrollback line holds
    // (ScrollbackRefs). Anything named later was either named then (cells
    // only move, from the screens into the scrollback, or back onto the
    // screens by a resize, which marks them again), or found in a cache (all
    // marked), or added since, which the tables' sweeps never free. Links
    // are marked from the pens left once the pens are swept. Last, the
    // strings of links and clusters are compacted when enough were freed.
    struct Reclaiming {
        enum class Phase : uint8_t { Idle, Pens, Clusters, PenLinks, Links, Compact };
        Phase phase = Phase::Idle;
        std::vector<bool> pens, clusters, links;  // marked, by id
        uint32_t penLinksNext = 0;                 // the next pen whose link PenLinks marks
        size_t perEntry = 1;                       // ids read per entry made
        size_t entriesAtStep = 0;                  // tableEntries() after the last step
        size_t made = 0;                           // entries made since it began
    };
    Reclaiming reclaiming_;

    DecModes decModes_;
    AnsiModes ansiModes_;
    MouseTracking mouseTracking_ = MouseTracking::Off;
    MouseEncoding mouseEncoding_ = MouseEncoding::Default;
    CursorShape cursorShape_;
    std::chrono::steady_clock::time_point syncSince_{};

    Charset charsets_[4] = {Charset::Ascii, Charset::Ascii, Charset::Ascii, Charset::Ascii};
    uint8_t gl_ = 0;
    int singleShift_ = -1;
    bool asciiFast_ = true;

    // The cell the last character went into, for combining marks and REP.
    bool lastValid_ = false;
    int lastRow_ = 0;
    int lastCol_ = 0;
    char32_t lastCp_ = 0;
    bool lastOther_ = true;  // lastCp_ is an ordinary scalar for segmentation
    int32_t graphemeState_ = 0;
    uint32_t lastCode_ = 0;
    int lastWidth_ = 1;

    std::vector<bool> tabs_;
    Palette palette_;
    Palette defaultPalette_;
    std::string title_;
    std::string iconTitle_;
    std::vector<std::string> titleStack_;
    std::optional<std::string> cwd_;

    int viewOffset_ = 0;
    std::optional<SelectionRange> selection_;
    TextPoint selectionAnchor_;
    SelectionMode selectionMode_ = SelectionMode::Character;

    int damageFirst_ = -1;
    int damageLast_ = -1;

    // A line being written into the scrollback directly: its characters and
    // pen runs.
    std::vector<uint8_t> lineChars_;
    std::vector<uint16_t> lineRunStart_;
    std::vector<uint32_t> lineRunPen_;

    ParserBox* parser_;
};

}  // namespace zorvik::vt
