#pragma once

// A terminal's complete picture as a plain value: both screens with a bounded
// part of the scrollback, every occupied cell's text, style and hyperlink, the
// cursor (with its pending-wrap state), saved cursors, regions, margins,
// keyboard flags, modes, title, directory, scroll position and selection.
// It carries a running session's screen into a newly installed version of the
// program: captured here, encoded (JSON, then LZFSE), decoded there and
// replayed into a fresh terminal. No Qt: everything works on vt::Terminal.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::vt {
class Terminal;
}

namespace zorvik {

struct ScreenSnapshot {
    static constexpr int64_t kFormatVersion = 1;

    // Colour codes: 0-255 palette, 0x1000000 + 0xRRGGBB direct, -1 default,
    // -2 the default-inverted background a fresh terminal draws with.
    struct Style {
        int64_t fg = -1;
        int64_t bg = -1;
        uint8_t flags = 0;      // bold 1, underline 2, blink 4, inverse 8, invisible 16, dim 32, italic 64, crossedOut 128
        uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
        std::optional<int64_t> underlineColor;

        [[nodiscard]] bool isPlain() const { return fg == -1 && bg == -1 && flags == 0 && underline == 0 && !underlineColor; }
        friend bool operator==(const Style&, const Style&) = default;
    };
    struct StyleHash {
        size_t operator()(const Style& s) const noexcept;
    };

    struct Run {
        int64_t style = 0;  // index into styles
        int64_t link = 0;   // 0, or a 1-based id into links
        // Text (the characters of consecutive cells, one entry per character)
        // or a count of empty cells.
        std::variant<std::string, int64_t> content;

        [[nodiscard]] bool isText() const { return content.index() == 0; }
        [[nodiscard]] const std::string& text() const { return std::get<0>(content); }
        [[nodiscard]] int64_t blankCount() const { return std::get<1>(content); }
        friend bool operator==(const Run&, const Run&) = default;
    };

    // A line on its own, as lines are built and read one at a time.
    struct Line {
        // Whether the line continues the one before it: Joined on a
        // screen's first line, it continues a line not kept.
        enum class Wrap : int { None = 0, Joined = 1, Broken = 2 };
        Wrap wrap = Wrap::None;
        std::vector<Run> runs;
        friend bool operator==(const Line&, const Line&) = default;
    };

    // A screen's lines in a few arrays: one entry per line and, for each
    // part of consecutive lines, one per run and the text of every run end
    // to end. Screens hold a hundred thousand runs and more: kept this way
    // they are written, read and let go without an allocation each. Reading
    // gives views into the arrays, valid until the lines change.
    class Lines {
        enum Kind : uint8_t { kBlank, kText, kAsciiText, kWide };
        // A run whole, as it is given and read.
        struct WideRun {
            int64_t style;
            int64_t link;
            int64_t size;  // text bytes, or the blank count
            size_t at;     // where the text starts in its part
            Kind kind;
        };
        // A run in 16 bytes. One whose numbers do not fit (a style or link
        // beyond 32 bits, a size of 2^30 or more: only a malformed document
        // has them) is a kWide run whose `at` indexes its part's `wide`.
        struct StoredRun {
            uint32_t at;
            uint32_t sizeKind;  // size << 2 | kind
            int32_t style;
            int32_t link;
        };
        struct StoredLine {
            size_t firstRun;  // in its part
            uint32_t part;
            Line::Wrap wrap;
        };
        // Runs and text of consecutive lines. Another list's lines are
        // taken over with their parts, so joining stretches read apart
        // copies nothing.
        struct Part {
            std::vector<StoredRun> runs;
            std::string text;
            std::vector<WideRun> wide;

            WideRun get(const StoredRun& r) const {
                const auto kind = Kind(r.sizeKind & 3);
                if (kind == kWide) return wide[r.at];
                return {r.style, r.link, int64_t(r.sizeKind >> 2), r.at, kind};
            }
            StoredRun stored(const WideRun& w) {
                if (w.style == int32_t(w.style) && w.link == int32_t(w.link) && w.size >= 0 && w.size < (1 << 30) &&
                    w.at <= UINT32_MAX) [[likely]]
                    return {uint32_t(w.at), uint32_t(w.size) << 2 | w.kind, int32_t(w.style), int32_t(w.link)};
                return storedWide(w);
            }
            [[gnu::noinline]] StoredRun storedWide(const WideRun& w) {
                wide.push_back(w);
                return {uint32_t(wide.size() - 1), kWide, 0, 0};
            }
            void add(const WideRun& w) { runs.push_back(stored(w)); }
            // The last run replaced (a wide one keeps its place in `wide`).
            void setLast(const WideRun& w) {
                StoredRun& last = runs.back();
                if ((last.sizeKind & 3) == kWide) wide[last.at] = w;
                else last = stored(w);
            }
        };

    public:
        // One run of a line, as read from the arrays.
        struct RunRef {
            int64_t style = 0;
            int64_t link = 0;
            [[nodiscard]] bool isText() const { return text_ != nullptr; }
            [[nodiscard]] std::string_view text() const { return {text_, size_t(size_)}; }
            [[nodiscard]] int64_t blankCount() const { return size_; }
            // Whether the text is known to be printable ASCII only (false:
            // not known either way).
            [[nodiscard]] bool knownAscii() const { return knownAscii_; }
            [[nodiscard]] Run owned() const {
                return isText() ? Run{style, link, std::string(text())} : Run{style, link, size_};
            }
            friend bool operator==(const RunRef& a, const RunRef& b) {
                return a.style == b.style && a.link == b.link && a.isText() == b.isText() &&
                       (a.isText() ? a.text() == b.text() : a.size_ == b.size_);
            }

        private:
            friend class Lines;
            const char* text_ = nullptr;  // none for blanks
            int64_t size_ = 0;
            bool knownAscii_ = false;
        };

        class RunRange {
        public:
            class iterator {
            public:
                using value_type = RunRef;
                using difference_type = std::ptrdiff_t;
                iterator() = default;
                iterator(const StoredRun* r, const Part* part) : r_(r), part_(part) {}
                RunRef operator*() const { return Lines::ref(*r_, *part_); }
                iterator& operator++() { return ++r_, *this; }
                iterator operator++(int) { return {r_++, part_}; }
                friend bool operator==(const iterator&, const iterator&) = default;

            private:
                const StoredRun* r_ = nullptr;
                const Part* part_ = nullptr;
            };
            RunRange(const StoredRun* begin, const StoredRun* end, const Part* part) : b_(begin), e_(end), part_(part) {}
            [[nodiscard]] size_t size() const { return size_t(e_ - b_); }
            [[nodiscard]] bool empty() const { return b_ == e_; }
            RunRef operator[](size_t i) const { return Lines::ref(b_[i], *part_); }
            [[nodiscard]] RunRef at(size_t i) const {
                if (i >= size()) throw std::out_of_range("run index");
                return (*this)[i];
            }
            [[nodiscard]] RunRef front() const { return (*this)[0]; }
            [[nodiscard]] iterator begin() const { return {b_, part_}; }
            [[nodiscard]] iterator end() const { return {e_, part_}; }

        private:
            const StoredRun* b_;
            const StoredRun* e_;
            const Part* part_;
        };

        struct LineRef {
            Line::Wrap wrap;
            RunRange runs;
            [[nodiscard]] Line owned() const {
                Line l{wrap, {}};
                l.runs.reserve(runs.size());
                for (RunRef r : runs) l.runs.push_back(r.owned());
                return l;
            }
            friend bool operator==(const LineRef& a, const LineRef& b) {
                return a.wrap == b.wrap && std::equal(a.runs.begin(), a.runs.end(), b.runs.begin(), b.runs.end());
            }
        };

        Lines() = default;
        explicit Lines(const std::vector<Line>& lines) {
            for (const Line& l : lines) push_back(l);
        }

        [[nodiscard]] size_t size() const { return lines_.size(); }
        [[nodiscard]] bool empty() const { return lines_.empty(); }
        [[nodiscard]] size_t runCount() const {
            size_t n = 0;
            for (const Part& p : parts_) n += p.runs.size();
            return n;
        }
        [[nodiscard]] size_t textBytes() const {
            size_t n = 0;
            for (const Part& p : parts_) n += p.text.size();
            return n;
        }
        LineRef operator[](size_t i) const {
            const StoredLine& l = lines_[i];
            const Part& p = parts_[l.part];
            const size_t end =
                i + 1 < lines_.size() && lines_[i + 1].part == l.part ? lines_[i + 1].firstRun : p.runs.size();
            return {l.wrap, RunRange(p.runs.data() + l.firstRun, p.runs.data() + end, &p)};
        }

        // Building, a line and then its runs at a time. `runs` and
        // `textBytes` are for the lines started from here on.
        void reserve(size_t lines, size_t runs, size_t textBytes) {
            lines_.reserve(lines);
            if (open_) {
                parts_.back().runs.reserve(parts_.back().runs.size() + runs);
                parts_.back().text.reserve(parts_.back().text.size() + textBytes);
            } else {
                reserveRuns_ = runs;
                reserveText_ = textBytes;
            }
        }
        void startLine(Line::Wrap wrap) {
            if (!open_) {
                parts_.emplace_back();
                parts_.back().runs.reserve(std::exchange(reserveRuns_, 0));
                parts_.back().text.reserve(std::exchange(reserveText_, 0));
                open_ = true;
            }
            lines_.push_back({parts_.back().runs.size(), uint32_t(parts_.size() - 1), wrap});
        }
        // Runs go to the last line started. `ascii`: the text is known to
        // be printable ASCII only.
        void addText(int64_t style, int64_t link, std::string_view text, bool ascii = false) {
            Part& p = parts_.back();
            p.add({style, link, int64_t(text.size()), p.text.size(), ascii ? kAsciiText : kText});
            p.text.append(text);
        }
        void addBlanks(int64_t style, int64_t link, int64_t count) { parts_.back().add({style, link, count, 0, kBlank}); }
        // The last run taken further: more text, or more blanks.
        void extendText(std::string_view text, bool ascii = false) {
            Part& p = parts_.back();
            WideRun r = p.get(p.runs.back());
            r.size += int64_t(text.size());
            if (!ascii) r.kind = kText;
            p.setLast(r);
            p.text.append(text);
        }
        // The last run's text grown by `bytes`: where they are to be written
        // (before anything else is added).
        char* growText(size_t bytes, bool ascii = false) {
            Part& p = parts_.back();
            WideRun r = p.get(p.runs.back());
            r.size += int64_t(bytes);
            if (!ascii) r.kind = kText;
            p.setLast(r);
            const size_t at = p.text.size();
            p.text.resize(at + bytes);
            return p.text.data() + at;
        }
        void extendBlanks(int64_t count) {
            Part& p = parts_.back();
            WideRun r = p.get(p.runs.back());
            r.size += count;
            p.setLast(r);
        }
        void push_back(const Line& line) {
            startLine(line.wrap);
            for (const Run& r : line.runs) {
                if (r.isText()) addText(r.style, r.link, r.text());
                else addBlanks(r.style, r.link, r.blankCount());
            }
        }
        // Another list's lines after these, taken over with their storage;
        // `other` is left empty.
        void append(Lines&& other) {
            const auto partBase = uint32_t(parts_.size());
            // Room grows by half at least: a long capture appends a
            // thousand stretches, and room for each one alone would copy
            // every line before it again each time.
            if (const size_t need = lines_.size() + other.lines_.size(); need > lines_.capacity())
                lines_.reserve(std::max(need, lines_.capacity() + lines_.capacity() / 2));
            for (const StoredLine& l : other.lines_) lines_.push_back({l.firstRun, l.part + partBase, l.wrap});
            for (Part& p : other.parts_) parts_.push_back(std::move(p));
            // A line started from here on starts a part of its own.
            open_ = false;
            other.clear();
        }
        // Every run's style index and link id replaced through the tables.
        void renumber(std::span<const int64_t> styleIndex, std::span<const int64_t> linkId) {
            for (Part& p : parts_)
                for (StoredRun& r : p.runs) {
                    if ((r.sizeKind & 3) == kWide) {
                        WideRun& w = p.wide[r.at];
                        w.style = styleIndex[size_t(w.style)];
                        w.link = linkId[size_t(w.link)];
                        continue;
                    }
                    WideRun w = p.get(r);
                    w.style = styleIndex[size_t(w.style)];
                    w.link = linkId[size_t(w.link)];
                    r = p.stored(w);
                }
        }
        void clear() {
            lines_.clear();
            parts_.clear();
            open_ = false;
            reserveRuns_ = reserveText_ = 0;
        }
        friend bool operator==(const Lines& a, const Lines& b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!(a[i] == b[i])) return false;
            return true;
        }

    private:
        static RunRef ref(const StoredRun& r, const Part& part) {
            const WideRun w = part.get(r);
            RunRef out;
            out.style = w.style;
            out.link = w.link;
            out.size_ = w.size;
            out.text_ = w.kind == kBlank ? nullptr : part.text.data() + w.at;
            out.knownAscii_ = w.kind == kAsciiText;
            return out;
        }

        std::vector<StoredLine> lines_;
        std::vector<Part> parts_;
        bool open_ = false;  // whether a line started now goes into parts_.back()
        size_t reserveRuns_ = 0, reserveText_ = 0;  // for the next part opened
    };

    struct Screen {
        Lines lines;  // oldest first; normal screen: kept scrollback, then the rows
        int64_t cursorX = 0;
        int64_t cursorY = 0;
        std::optional<Run> pendingWrap;  // the last column's character, written again to re-enter the state
        int64_t savedX = 0;
        int64_t savedY = 0;
        int64_t savedStyle = 0;
        int64_t scrollTop = 0;
        int64_t scrollBottom = 0;
        int64_t marginLeft = 0;
        int64_t marginRight = 0;
        int64_t keyboardFlags = 0;
        friend bool operator==(const Screen&, const Screen&) = default;
    };

    struct Modes {
        enum class MouseTracking { Off, X10, Vt200, ButtonEvent, AnyEvent };
        enum class MouseEncoding { Normal, Utf8, Sgr, Urxvt, SgrPixel };

        bool applicationCursor = false;
        bool bracketedPaste = false;
        bool alternateScroll = false;
        MouseTracking mouseTracking = MouseTracking::Off;
        std::optional<std::string> cursorStyle;
        // Absent: the terminal did not report the mode; replay leaves it alone.
        std::optional<bool> reverseVideo;
        std::optional<bool> originMode;
        std::optional<bool> autowrap;
        std::optional<bool> cursorBlink;
        std::optional<bool> cursorVisible;
        std::optional<bool> reverseWraparound;
        std::optional<bool> applicationKeypad;
        std::optional<bool> leftRightMargins;
        std::optional<bool> smoothScroll;
        std::optional<bool> allow80To132;
        std::optional<bool> focusReports;
        std::optional<MouseEncoding> mouseEncoding;
        std::optional<bool> insertMode;
        std::optional<bool> newLineMode;
        std::optional<bool> bidiImplicit;
        std::optional<bool> bidiBoxMirroring;
        std::optional<bool> bidiAutodetect;
        std::optional<bool> bidiArrowSwap;
        friend bool operator==(const Modes&, const Modes&) = default;
    };

    // Line numbers count the lines of normal.lines from 0.
    struct View {
        struct Selection {
            int64_t startCol = 0;
            int64_t startLine = 0;
            int64_t endCol = 0;
            int64_t endLine = 0;
            friend bool operator==(const Selection&, const Selection&) = default;
        };
        std::optional<int64_t> top;
        std::optional<Selection> selection;
        friend bool operator==(const View&, const View&) = default;
    };

    int64_t version = kFormatVersion;
    int64_t cols = 0;
    int64_t rows = 0;
    std::vector<Style> styles;      // entry 0 is the plain style
    std::vector<std::string> links; // link id n is links[n - 1]
    Screen normal;
    std::optional<Screen> alternate;  // present when the alternate screen was active
    Modes modes;
    int64_t attribute = 0;  // style index of the current drawing attribute
    std::optional<std::string> title;
    std::optional<std::string> directory;
    int64_t droppedLines = 0;  // oldest normal-screen lines left out
    // Of those, the lines cut so that the document fits what its receiver
    // reads (fitWithin); the screen's first lines then say so.
    int64_t linesCut = 0;
    std::optional<View> view;
    friend bool operator==(const ScreenSnapshot&, const ScreenSnapshot&) = default;

    // ---- The only ways in and out of a process ----

    struct Encoded {
        std::vector<uint8_t> bytes;
        std::string error;  // empty on success
        [[nodiscard]] bool ok() const { return error.empty(); }
    };
    struct Decoded;
    // JSON, then LZFSE.
    [[nodiscard]] Encoded encoded() const;

    // What a document may hold: lines of scrollback (the normal screen holds
    // these and its rows), values read (values, keys, array and object
    // ends) and bytes once decompressed. Decode refuses more; a screen is
    // fitted within its reader's bounds before it is encoded.
    struct Bounds {
        int64_t scrollbackLines = 0;
        size_t values = 0;
        size_t bytes = 0;
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };
    // What every version of the format reads, and the bounds of a reader
    // that names none.
    static constexpr size_t kMaxDecodedBytes = size_t(128) << 20;
    static constexpr size_t kMaxJsonValues = size_t(16) << 20;
    static constexpr int64_t kMaxScrollbackLines = 1'000'000;
    static constexpr Bounds kFixedBounds{kMaxScrollbackLines, kMaxJsonValues, kMaxDecodedBytes};

    // LZFSE, JSON, version check, then bounds: nothing is sized from the data
    // before it has been checked against `bounds`.
    [[nodiscard]] static Decoded decode(std::span<const uint8_t> bytes, const Bounds& bounds = kFixedBounds);

    // Cuts the oldest lines of the normal screen's scrollback until the
    // encoded document is sure to be within `bounds`, and puts in their
    // place, at the top, the sentence cutMark gives (in as many lines of
    // the screen's width as it takes). The view's lines follow; a
    // selection that started in what was cut goes. Nothing changes when
    // the snapshot fits already. False when even the screens without
    // their scrollback would not fit: then nothing changes either.
    [[nodiscard]] bool fitWithin(const Bounds& bounds);
    [[nodiscard]] static std::string cutMark(int64_t lines);

    // ---- Mode probe ----

    using Exchange = std::function<std::string(std::string_view)>;
    struct ModeReports {
        std::map<int64_t, bool> dec;
        std::map<int64_t, bool> ansi;
    };
    // DECRQM for the 21 modes the emulator keeps only behind its reports.
    [[nodiscard]] static std::string modeQueries();
    [[nodiscard]] static ModeReports parseModeReports(std::string_view replies);
    [[nodiscard]] static Modes readModes(const vt::Terminal& terminal, std::string_view replies);

    // ---- Capture ----

    // `exchange` feeds bytes to the terminal and answers what it sent back.
    // The result has no view; the alternate screen, when active, is left
    // active again afterwards.
    [[nodiscard]] static ScreenSnapshot capture(vt::Terminal& terminal, int64_t scrollback,
                                                std::optional<std::string> title, const Exchange& exchange);
    struct TextPoint {
        int64_t col = 0;
        int64_t line = 0;  // absolute line of the buffer
    };
    struct TextRange {
        TextPoint start;
        TextPoint end;
    };
    [[nodiscard]] static std::optional<View> makeView(int64_t displayTop, int64_t screenTop, int64_t dropped,
                                                      const std::optional<TextRange>& selection);
    [[nodiscard]] static int64_t lineCount(const vt::Terminal& terminal);

    // ---- Replay ----

    // Set directly on the emulator's active buffer: what escape sequences
    // cannot restore without side effects.
    // The screen's first line continuing one that is not kept has no
    // sequence either: its wrapped flag is set where the line landed, the
    // `lines` of the screen having been written from the top row on.
    struct Assignment {
        int64_t marginLeft = 0;
        int64_t marginRight = 0;
        int64_t savedX = 0;
        int64_t savedY = 0;
        bool firstLineContinues = false;
        int64_t lines = 0;
        friend bool operator==(const Assignment&, const Assignment&) = default;
    };
    using Segment = std::variant<std::string, Assignment>;
    [[nodiscard]] std::vector<Segment> replaySegments() const;
    // Makes the assignment on the terminal's active buffer.
    static void assign(vt::Terminal& terminal, const Assignment& assignment);
    struct Placement {
        std::optional<int64_t> top;
        std::optional<TextRange> selection;
    };
    [[nodiscard]] std::optional<Placement> viewPlacement(const vt::Terminal& terminal) const;

    // The colour's SGR parameters (";31", ";38;5;100", ";38;2;r;g;b"), and
    // text made safe for an OSC string.
    [[nodiscard]] static std::string color(int64_t code, int base, int bright, int extended);
    [[nodiscard]] static std::string sanitized(std::string_view text);
};

struct ScreenSnapshot::Decoded {
    std::optional<ScreenSnapshot> snapshot;
    std::string error;  // empty on success
    [[nodiscard]] bool ok() const { return snapshot.has_value(); }
};

// The capture and replay a terminal view performs, on the engine alone so
// they run without widgets. captureScreen adds the scroll position and the
// selection; replayScreen resizes to the snapshot, feeds the segments through
// `feed`, assigns margins and saved cursors, then scrolls and selects.
[[nodiscard]] ScreenSnapshot captureScreen(vt::Terminal& terminal, int64_t scrollback,
                                           std::optional<std::string> title, const ScreenSnapshot::Exchange& exchange);
void replayScreen(vt::Terminal& terminal, const ScreenSnapshot& snapshot,
                  const std::function<void(std::string_view)>& feed);
// captureScreen of an engine that no view feeds or reads meanwhile (one
// lent out by its view): the mode probe's answers are taken from the engine
// itself, which reports to no delegate afterwards. Any thread, as long as
// nothing else touches the engine.
[[nodiscard]] ScreenSnapshot captureEngine(vt::Terminal& terminal, int64_t scrollback,
                                           std::optional<std::string> title);

}  // namespace zorvik
