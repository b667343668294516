// Turning a ScreenSnapshot back into a terminal: escape sequences a fresh
// emulator interprets as if the child had written them, plus the few values
// assigned to its buffer directly.
#include "snapshot/ScreenSnapshot.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>
#include <memory>

#include "text/Text.h"
#include "vt/Terminal.h"

namespace zorvik {

namespace {

using Snap = ScreenSnapshot;

// Where lines go straight into the engine (vt::Terminal::writeLine) instead
// of being written as text for it to read back.
struct DirectTarget {
    vt::Terminal& terminal;
    const std::function<void(std::string_view)>& feed;
};

class Writer {
public:
    // With a direct target, every line the engine can take whole goes to it,
    // and `out` holds the text of the rest only, handed to the target's feed
    // before each line written directly so the engine sees everything in
    // order. Without one: the text of the lines, a style change per run and
    // a line break per line, sized up front (growing a buffer of megabytes
    // copies it again and again).
    explicit Writer(const Snap& snapshot, const DirectTarget* direct = nullptr) : s_(snapshot), direct_(direct) {
        if (direct_) {
            out.reserve(0x10000);
            return;
        }
        const Snap::Lines& lines = snapshot.normal.lines;
        out.reserve(0x10000 + lines.size() * 4 + lines.runCount() * 24 + lines.textBytes());
    }

    std::string out;

    using Line = Snap::Lines::LineRef;
    using Run = Snap::Lines::RunRef;

    void lines(const Snap::Lines& lines, bool fromTop) {
        if (fromTop) out += "\x1b[H";
        // Older lines may have gone into the scrollback already; the next
        // one then starts the screen as a new line would, without moving.
        const size_t skipped = direct_ && !fromTop ? writeScrollback(lines) : 0;
        bool first = true;
        bool previousDirect = false;  // a continued line goes straight in only after one that did
        for (size_t i = skipped; i < lines.size(); ++i) {
            const Line line = lines[i];
            const bool joined = !first && line.wrap == Snap::Line::Wrap::Joined;
            const bool onTop = first && skipped > 0;
            if (direct_ && (!joined || previousDirect)) {
                using Start = vt::LineStart;
                previousDirect = onTop ? writeDirectOnTop(line)
                                       : writeDirect(line, first ? Start::AtCursor : joined ? Start::Continued : Start::NextLine);
                if (previousDirect) {
                    first = false;
                    continue;
                }
            }
            if ((!first && line.wrap != Snap::Line::Wrap::Joined) || onTop) {
                link(0);
                // A line feed that scrolls fills the new line with the
                // current background: it must be the plain one.
                if (penColoursBlank_) {
                    out += "\x1b[0m";
                    currentStyle_ = -1;
                    penColoursBlank_ = false;
                }
                if (!onTop) out += "\r\n";
            }
            first = false;
            for (const Run run : line.runs) write(run);
        }
        link(0);
    }

    // A Run or a Lines::RunRef.
    template <typename AnyRun>
    void write(const AnyRun& run) {
        const Snap::Style* s = styleAt(run.style);
        if (!run.isText()) {
            int64_t n = run.blankCount();
            link(0);
            if (s && !s->isPlain()) {
                style(run.style, true);
                number("\x1b[", n, "X");
            }
            number("\x1b[", n, "C");
            return;
        }
        link(run.link);
        style(run.style, false);
        zorvik::text::appendWithoutControls(out, run.text(), zorvik::text::ControlSet::controls);
    }

    void link(int64_t id) {
        if (id == openLink_) return;
        if (id != 0) {
            std::string_view text;
            if (id >= 1 && id <= int64_t(s_.links.size())) text = s_.links[size_t(id - 1)];
            out += "\x1b]8;";
            out += Snap::sanitized(text);
            out += "\x1b\\";
            openLink_ = id;
        } else {
            out += "\x1b]8;;\x1b\\";
            openLink_ = 0;
        }
    }

    void style(int64_t index, bool eraseOnly) {
        if (index == currentStyle_) return;
        static const Snap::Style kPlain{};
        const Snap::Style* found = styleAt(index);
        const Snap::Style& s = found ? *found : kPlain;
        penColoursBlank_ = s.bg >= 0 || (s.flags & 8);
        if (eraseOnly) {
            out += "\x1b[0";
            out += Snap::color(s.bg, 40, 100, 48);
            out += 'm';
            currentStyle_ = -1;
            return;
        }
        // A screen uses a few styles many times: each one's sequence is
        // made once.
        if (found) {
            if (sequences_.size() < s_.styles.size()) sequences_.resize(s_.styles.size());
            std::string& sequence = sequences_[size_t(index)];
            if (sequence.empty()) sequence = sgr(s);
            out += sequence;
        } else {
            out += sgr(s);
        }
        currentStyle_ = index;
    }

    static std::string sgr(const Snap::Style& s) {
        std::string out = "\x1b[0";
        if (s.flags & 1) out += ";1";
        if (s.flags & 32) out += ";2";
        if (s.flags & 64) out += ";3";
        if (s.underline != 0) out += ";4:" + std::to_string(s.underline);
        else if (s.flags & 2) out += ";4";
        if (s.flags & 4) out += ";5";
        if (s.flags & 8) out += ";7";
        if (s.flags & 16) out += ";8";
        if (s.flags & 128) out += ";9";
        out += Snap::color(s.fg, 30, 90, 38);
        out += Snap::color(s.bg, 40, 100, 48);
        if (s.underlineColor) {
            // Palette colours, even 0 to 15, only have the extended form.
            int64_t c = *s.underlineColor;
            if (c & 0x1000000) out += Snap::color(c, 58, 58, 58);
            else if (c >= 0) out += ";58;5;" + std::to_string(c);
        }
        out += 'm';
        return out;
    }

    void regions(const Snap::Screen& screen) {
        if (screen.scrollTop != 0 || screen.scrollBottom + 1 != s_.rows) {
            out += "\x1b[" + std::to_string(screen.scrollTop + 1) + ";" + std::to_string(screen.scrollBottom + 1) + "r";
        }
        if (s_.modes.leftRightMargins == true) out += "\x1b[?69h";
    }

    void savedCursor(const Snap::Screen& screen) {
        int64_t y = std::max<int64_t>(screen.savedY, 0) + 1, x = std::max<int64_t>(screen.savedX, 0) + 1;
        out += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
        style(screen.savedStyle, false);
        out += "\x1b\x37";
    }

    void keyboard(const Snap::Screen& screen) {
        if (screen.keyboardFlags != 0) number("\x1b[>", screen.keyboardFlags, "u");
    }

    void modes() {
        const Snap::Modes& m = s_.modes;
        mode("?1", m.applicationCursor);
        mode("?4", m.smoothScroll);
        mode("?5", m.reverseVideo);
        mode("?45", m.reverseWraparound);
        mode("?7", m.autowrap);
        mode("?12", m.cursorBlink);
        mode("?40", m.allow80To132);
        mode("?66", m.applicationKeypad);
        out += "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l";
        switch (m.mouseTracking) {
        case Snap::Modes::MouseTracking::X10: out += "\x1b[?9h"; break;
        case Snap::Modes::MouseTracking::Vt200: out += "\x1b[?1000h"; break;
        case Snap::Modes::MouseTracking::ButtonEvent: out += "\x1b[?1002h"; break;
        case Snap::Modes::MouseTracking::AnyEvent: out += "\x1b[?1003h"; break;
        case Snap::Modes::MouseTracking::Off: break;
        }
        if (m.mouseEncoding) {
            out += "\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1016l";
            switch (*m.mouseEncoding) {
            case Snap::Modes::MouseEncoding::Utf8: out += "\x1b[?1005h"; break;
            case Snap::Modes::MouseEncoding::Sgr: out += "\x1b[?1006h"; break;
            case Snap::Modes::MouseEncoding::Urxvt: out += "\x1b[?1015h"; break;
            case Snap::Modes::MouseEncoding::SgrPixel: out += "\x1b[?1016h"; break;
            case Snap::Modes::MouseEncoding::Normal: break;
            }
        }
        mode("?1007", m.alternateScroll);
        mode("?2004", m.bracketedPaste);
        mode("?1243", m.bidiArrowSwap);
        mode("?2500", m.bidiBoxMirroring);
        mode("?2501", m.bidiAutodetect);
        mode("8", m.bidiImplicit);
        mode("4", m.insertMode);
        mode("20", m.newLineMode);
        mode("?6", m.originMode);
        if (m.cursorStyle) {
            static constexpr const char* kNames[] = {"blinkBlock", "steadyBlock", "blinkUnderline",
                                                     "steadyUnderline", "blinkBar", "steadyBar"};
            for (int i = 0; i < 6; ++i)
                if (*m.cursorStyle == kNames[i]) number("\x1b[", i + 1, " q");
        }
    }

    void metadata() {
        if (s_.title) out += "\x1b]2;" + Snap::sanitized(*s_.title) + "\x1b\\";
        if (s_.directory) out += "\x1b]7;" + Snap::sanitized(*s_.directory) + "\x1b\\";
    }

    void cursor(const Snap::Screen& screen) {
        const Snap::Modes& m = s_.modes;
        int64_t rowOffset = 0, colOffset = 0;
        if (m.originMode == true) {
            rowOffset = screen.scrollTop;
            colOffset = m.leftRightMargins == true ? screen.marginLeft : 0;
        }
        out += "\x1b[" + std::to_string(screen.cursorY - rowOffset + 1) + ";" +
               std::to_string(screen.cursorX - colOffset + 1) + "H";
        if (screen.pendingWrap) {
            if (m.insertMode == true) out += "\x1b[4l";
            write(*screen.pendingWrap);
            link(0);
            if (m.insertMode == true) out += "\x1b[4h";
        }
    }

    void finalModes() {
        if (s_.modes.cursorVisible == false) out += "\x1b[?25l";
        if (s_.modes.focusReports == true) out += "\x1b[?1004h";
    }

private:
    // The pen and link the engine was last given, as this writer tracks them.
    struct PenState {
        int64_t style = -1;  // -1: not known, set in full before the next use
        int64_t link = 0;
        bool blank = false;  // the pen erases with a colour of its own
    };
    PenState penState() const { return {currentStyle_, openLink_, penColoursBlank_}; }

    // A line in the engine's terms: its runs (appended to `runs`), whether
    // the pen is reset first, and `pen` advanced past it. False when a run
    // has no direct form (`runs` then holds a part of the line).
    bool prepare(const Line& line, vt::LineStart start, PenState& pen, std::vector<vt::LineRun>& runs,
                 bool& reset) {
        static const Snap::Style kPlain{};
        reset = false;
        if (start == vt::LineStart::NextLine) {
            pen.link = 0;
            if (pen.blank) {
                reset = true;
                pen.style = -1;
                pen.blank = false;
            }
        }
        // A run of the engine's for each run of the line, written in place.
        const size_t base = runs.size();
        runs.resize(base + line.runs.size());
        vt::LineRun* next = runs.data() + base;
        const auto fail = [&] {
            runs.resize(size_t(next - runs.data()));
            return false;
        };
        for (const Run run : line.runs) {
            const Snap::Style* s = styleAt(run.style);
            vt::LineRun& r = *next;
            if (!run.isText()) {
                const int64_t n = run.blankCount();
                if (n < 1 || n > vt::Params::kMaxValue) return fail();
                r.blanks = int(n);
                pen.link = 0;
                if (s && !s->isPlain()) {
                    r.erase = true;
                    // The pen already drawn with erases as it is; any other
                    // is replaced by the style's background alone.
                    std::optional<uint32_t> id = run.style == pen.style ? textPen(run.style) : erasePen(*s);
                    if (!id) return fail();
                    r.style = *id;
                    if (run.style != pen.style) {
                        pen.blank = s->bg >= 0 || (s->flags & 8);
                        pen.style = -1;
                    }
                }
                ++next;
                continue;
            }
            const vt::TextKind kind = run.knownAscii() ? vt::TextKind::Ascii : vt::Terminal::textKind(run.text());
            if (kind == vt::TextKind::Other) return fail();
            r.ascii = kind == vt::TextKind::Ascii;
            std::optional<uint32_t> id = textPen(run.style), linkId = engineLink(run.link);
            if (!id || !linkId) return fail();
            r.text = run.text();
            r.style = *id;
            r.link = *linkId;
            pen.link = run.link;
            if (run.style != pen.style) {
                const Snap::Style& st = s ? *s : kPlain;
                pen.blank = st.bg >= 0 || (st.flags & 8);
                pen.style = run.style;
            }
            ++next;
        }
        return true;
    }

    // Hands the text so far, the reset and the prepared line to the engine.
    void commit(std::span<const vt::LineRun> runs, vt::LineStart start, bool reset, const PenState& after) {
        if (reset) out += "\x1b[0m";
        if (!out.empty()) {
            direct_->feed(out);
            out.clear();
        }
        vt::Terminal& t = direct_->terminal;
        t.writeLine(runs, start);
        currentStyle_ = after.style;
        openLink_ = after.link;
        penColoursBlank_ = after.blank;
    }

    // Hands the line to the engine when every run has a direct form, leaving
    // the pen, link and this writer's state as the line's text would; false
    // (nothing written, nothing changed) otherwise.
    bool writeDirect(const Line& line, vt::LineStart start) {
        runs_.clear();
        PenState pen = penState();
        bool reset = false;
        if (!prepare(line, start, pen, runs_, reset)) return false;
        commit(runs_, start, reset, pen);
        return true;
    }

    // The first line after those written into the scrollback: kept as a new
    // line keeps pen and link (closing the link the engine may still hold),
    // written where the cursor waits at the top of the blank screen.
    bool writeDirectOnTop(const Line& line) {
        runs_.clear();
        PenState pen = penState();
        bool reset = false;
        if (!prepare(line, vt::LineStart::NextLine, pen, runs_, reset)) return false;
        if (openLink_ != 0) out += "\x1b]8;;\x1b\\";
        commit(runs_, vt::LineStart::AtCursor, reset, pen);
        return true;
    }

    // The normal screen's older lines go straight into the scrollback of a
    // fresh engine, as many as can from the first on: those the lines after
    // them push off the screen in any case, whole lines with the ones that
    // continue them, each one row of ASCII text and blanks. Answers how many
    // went; the rest are written from the top of the still blank screen.
    size_t writeScrollback(const Snap::Lines& lines) {
        vt::Terminal& t = direct_->terminal;
        const size_t rows = size_t(std::max<int64_t>(s_.rows, 1)), n = lines.size();
        if (n <= rows || t.rows() != s_.rows || !t.scrollbackWritable()) return 0;
        // Where each line that starts a row of its own is (the first always
        // does), and before each line, how many lines may wrap into a row
        // that a scroll fills with their pen.
        std::vector<size_t> starts{0};
        std::vector<uint32_t> fillsBefore(n + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            const bool joined = i > 0 && lines[i].wrap == Snap::Line::Wrap::Joined;
            if (i > 0 && !joined) starts.push_back(i);
            fillsBefore[i + 1] = fillsBefore[i] + (mayFillOnWrap(lines[i], joined) ? 1 : 0);
        }
        groupRuns_.clear();
        prepared_.clear();
        t.reserveScrollback(int(std::min<size_t>(n - rows, size_t(INT_MAX))));
        PenState pen = penState();
        // A reset the text would feed between lines only matters when no
        // pen is taken after it.
        bool resetLast = false;
        // Prepared up to `done`; in the engine up to `written`, leaving the
        // pen as `writtenPen` and `writtenReset` say.
        size_t done = 0, written = 0;
        PenState writtenPen = pen;
        bool writtenReset = false;
        // The prepared lines go to the engine a few hundred at a time, so
        // their runs stay few and warm in the cache.
        auto flush = [&] {
            if (prepared_.empty()) return true;
            scrollbackLines_.clear();
            for (const Prepared& p : prepared_)
                scrollbackLines_.push_back(
                    {std::span<const vt::LineRun>(groupRuns_).subspan(p.runsFrom, p.runsTo - p.runsFrom), p.start});
            if (!out.empty()) {
                direct_->feed(out);
                out.clear();
            }
            const bool taken = t.appendScrollback(scrollbackLines_);  // checked the same way: it takes them
            groupRuns_.clear();
            prepared_.clear();
            if (!taken) return false;
            written = done;
            writtenPen = pen;
            writtenReset = resetLast;
            return true;
        };
        for (size_t k = 0; k < starts.size(); ++k) {
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : n;
            // The lines after the group fill the screen at least once more,
            // so in the text it lands in the scrollback too.
            if (starts.size() - (k + 1) < rows) break;
            // Those lines start on a blank screen here instead of scrolling:
            // a row one of them wraps into while the screen is not yet full
            // is not filled, as it is where it scrolls in the text.
            const size_t full = k + 1 + rows < starts.size() ? starts[k + 1 + rows] : n;
            if (fillsBefore[full] != fillsBefore[end]) break;
            if (!prepareGroup(lines, done, end, pen, resetLast)) break;
            done = end;
            if (prepared_.size() >= kLinesPerFlush && !flush()) break;
        }
        flush();
        if (written == 0) return 0;
        if (writtenReset) out += "\x1b[0m";
        currentStyle_ = writtenPen.style;
        openLink_ = writtenPen.link;
        penColoursBlank_ = writtenPen.blank;
        return written;
    }

    // Prepares lines [from, to), a line and those continuing it, for the
    // scrollback when every one of them fits, advancing `pen` and `resetLast`;
    // nothing (false) otherwise.
    bool prepareGroup(const Snap::Lines& lines, size_t from, size_t to, PenState& pen, bool& resetLast) {
        vt::Terminal& t = direct_->terminal;
        const size_t runsBefore = groupRuns_.size(), linesBefore = prepared_.size();
        PenState groupPen = pen;
        bool groupReset = resetLast;
        std::optional<vt::ScrollbackFit> previous;
        bool fits = true;
        for (size_t i = from; i < to && fits; ++i) {
            const vt::LineStart start = i == 0      ? vt::LineStart::AtCursor
                                        : i == from ? vt::LineStart::NextLine
                                                    : vt::LineStart::Continued;
            Prepared p;
            p.start = start;
            p.runsFrom = groupRuns_.size();
            bool reset = false;
            fits = prepare(lines[i], start, groupPen, groupRuns_, reset);
            p.runsTo = groupRuns_.size();
            if (!fits) break;
            const auto runs = std::span<const vt::LineRun>(groupRuns_).subspan(p.runsFrom, p.runsTo - p.runsFrom);
            const auto fit = t.scrollbackFit(runs);
            fits = fit && (start != vt::LineStart::Continued ||
                           (previous->endsAtMargin && fit->startsWithText && !fit->fillsOnWrap));
            previous = fit;
            if (reset) groupReset = true;
            if (std::any_of(runs.begin(), runs.end(), [](const vt::LineRun& r) { return !r.text.empty() || r.erase; }))
                groupReset = false;
            prepared_.push_back(p);
        }
        if (!fits) {
            groupRuns_.resize(runsBefore);
            prepared_.resize(linesBefore);
            return false;
        }
        pen = groupPen;
        resetLast = groupReset;
        return true;
    }

    // Whether writing the line may wrap it in a pen of a colour background:
    // it continues the one before and starts with such text, or it may be
    // wider than the screen and holds such text.
    bool mayFillOnWrap(const Line& line, bool joined) const {
        auto coloured = [this](const Run run) {
            const Snap::Style* st = styleAt(run.style);
            return run.isText() && st && st->bg >= 0;
        };
        if (joined && !line.runs.empty() && coloured(line.runs.front())) return true;
        int64_t cells = 0;  // at least the line's cells: no character takes more than its bytes
        for (const Run run : line.runs) cells += run.isText() ? int64_t(run.text().size()) : run.blankCount();
        return cells > s_.cols && std::any_of(line.runs.begin(), line.runs.end(), coloured);
    }

    // A pen and its engine id, checked against the style before each use:
    // an id no cell holds may be reclaimed once released, and handed out
    // again for another style.
    struct PenId {
        vt::Style style;
        std::optional<uint32_t> id;  // none: the engine cannot hold this pen
        bool known = false;
        uint64_t checkedAt = 0;  // the engine's style sweeps when `id` was last checked
    };
    template <typename Sequence>
    std::optional<uint32_t> penFor(PenId& slot, const Sequence& sequence) {
        vt::Terminal& t = direct_->terminal;
        if (!slot.known) {
            // The pen the sequence gives, read from a scratch engine, so it
            // is exactly what the text would have set.
            if (!penReader_) penReader_ = std::make_unique<vt::Terminal>(vt::TerminalOptions{1, 1, 0});
            penReader_->feed(sequence());
            slot.style = penReader_->attribute();
            slot.known = true;
            slot.id.reset();
        }
        // Checked once until the table is swept again.
        if (slot.id && slot.checkedAt == t.styleSweeps()) return slot.id;
        if (!slot.id || !(t.style(*slot.id) == slot.style)) {
            uint32_t id = t.styleId(slot.style);
            if (id == 0 && !(slot.style == vt::Style::plain())) return std::nullopt;
            slot.id = id;
        }
        slot.checkedAt = t.styleSweeps();
        return slot.id;
    }
    // Inline: the pen each run is checked for, known since the last sweep.
    std::optional<uint32_t> textPen(int64_t index) {
        const size_t slot = index >= 0 && index < int64_t(s_.styles.size()) ? size_t(index) + 1 : 0;
        if (slot < textPens_.size()) {
            const PenId& pen = textPens_[slot];
            if (pen.id && pen.checkedAt == direct_->terminal.styleSweeps()) return pen.id;
        }
        return textPenChecked(index);
    }
    [[gnu::noinline]] std::optional<uint32_t> textPenChecked(int64_t index) {
        const Snap::Style* found = styleAt(index);
        static const Snap::Style kPlain{};
        size_t slot = found ? size_t(index) + 1 : 0;  // slot 0: an index with no style draws plain
        if (textPens_.size() <= slot) textPens_.resize(s_.styles.size() + 1);
        PenId& pen = textPens_[slot];
        if (!pen.known) {
            if (std::optional<vt::Style> direct = sgrPen(found ? *found : kPlain)) {
                pen.style = *direct;
                pen.known = true;
                pen.id.reset();
            }
        }
        return penFor(pen, [&] { return sgr(found ? *found : kPlain); });
    }

    // The pen sgr(s) sets, worked out without reading the sequence, for
    // the values it carries as they are: colours a palette index, a direct
    // colour or none, underline shapes the engine knows. None for any
    // other, whose sequence the scratch engine reads.
    static std::optional<vt::Style> sgrPen(const Snap::Style& s) {
        // A colour the sequence names, or `unset` when it names none.
        auto colour = [](int64_t code, vt::ColorCode unset) -> std::optional<vt::ColorCode> {
            if (code < 0) return unset;
            if (code <= 255) return vt::ColorCode(code);
            if (code >= vt::kDirectColor && code < 2 * int64_t(vt::kDirectColor)) return vt::ColorCode(code);
            return std::nullopt;
        };
        const std::optional<vt::ColorCode> fg = colour(s.fg, vt::kDefaultColor),
                                           bg = colour(s.bg, vt::kDefaultInvertedColor),
                                           under = colour(s.underlineColor.value_or(-1), vt::kNoColor);
        if (!fg || !bg || !under || s.underline > 5) return std::nullopt;
        vt::Style pen = vt::Style::initial();
        pen.fg = *fg;
        pen.bg = *bg;
        pen.underlineColor = *under;
        pen.underline = s.underline != 0 ? s.underline : (s.flags & 2) ? 1 : 0;
        pen.flags = uint16_t((s.flags & ~2u) | (pen.underline != 0 ? 2u : 0u));
        return pen;
    }
    std::optional<uint32_t> erasePen(const Snap::Style& s) {
        auto [it, added] = erasePens_.try_emplace(s.bg);
        return penFor(it->second, [&] { return "\x1b[0" + Snap::color(s.bg, 40, 100, 48) + "m"; });
    }
    // The engine's id for a snapshot link, when the link's OSC 8 text reaches
    // the engine unchanged (printable ASCII) and opens or closes a link.
    std::optional<uint32_t> engineLink(int64_t id) {
        if (id == 0) return uint32_t(0);
        if (id < 1 || id > int64_t(s_.links.size())) return std::nullopt;
        const std::string& payload = s_.links[size_t(id - 1)];
        if (linkIds_.size() < s_.links.size()) linkIds_.resize(s_.links.size());
        std::optional<uint32_t>& cached = linkIds_[size_t(id - 1)];
        vt::Terminal& t = direct_->terminal;
        if (cached && (*cached == 0 || t.linkPayload(*cached) == payload)) return cached;
        for (char c : payload)
            if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) return std::nullopt;
        cached = t.linkIdFor(payload);
        return cached;
    }

    const Snap::Style* styleAt(int64_t index) const {
        return index >= 0 && index < int64_t(s_.styles.size()) ? &s_.styles[size_t(index)] : nullptr;
    }
    void number(const char* prefix, int64_t n, const char* suffix) {
        out += prefix;
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        out += suffix;
    }
    void mode(const char* name, std::optional<bool> value) {
        if (!value) return;
        out += "\x1b[";
        out += name;
        out += *value ? 'h' : 'l';
    }

    const Snap& s_;
    const DirectTarget* direct_;
    std::vector<vt::LineRun> runs_;                 // the line being written directly
    static constexpr size_t kLinesPerFlush = 256;
    struct Prepared {
        size_t runsFrom = 0, runsTo = 0;  // in groupRuns_
        vt::LineStart start = vt::LineStart::NextLine;
    };
    std::vector<vt::LineRun> groupRuns_;            // the lines going straight into the scrollback
    std::vector<Prepared> prepared_;
    std::vector<vt::ScrollbackLine> scrollbackLines_;
    std::vector<PenId> textPens_;                   // by style index + 1; 0 for a missing style
    std::map<int64_t, PenId> erasePens_;            // by background colour
    std::vector<std::optional<uint32_t>> linkIds_;  // by link id - 1
    std::unique_ptr<vt::Terminal> penReader_;
    int64_t currentStyle_ = -1;
    bool penColoursBlank_ = false; // the pen erases with a colour of its own
    std::vector<std::string> sequences_;  // by style index, made when first used
    int64_t openLink_ = 0;
};

Snap::Assignment assignmentOf(const Snap::Screen& s) {
    const bool continues = !s.lines.empty() && s.lines[0].wrap == Snap::Line::Wrap::Joined;
    return {s.marginLeft, s.marginRight, s.savedX, s.savedY, continues, int64_t(s.lines.size())};
}

}  // namespace

std::string ScreenSnapshot::color(int64_t code, int base, int bright, int extended) {
    if (code < 0) return {};
    if (code & 0x1000000) {
        return ";" + std::to_string(extended) + ";2;" + std::to_string((code >> 16) & 0xFF) + ";" +
               std::to_string((code >> 8) & 0xFF) + ";" + std::to_string(code & 0xFF);
    }
    if (code <= 7) return ";" + std::to_string(base + code);
    if (code <= 15) return ";" + std::to_string(bright + code - 8);
    return ";" + std::to_string(extended) + ";5;" + std::to_string(code);
}

std::string ScreenSnapshot::sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    zorvik::text::appendWithoutControls(out, text, zorvik::text::ControlSet::controls);
    return out;
}

namespace {

// The replay in its order: each piece of text and each assignment handed on
// as soon as it is complete.
void replayInOrder(const ScreenSnapshot& s, Writer& w, const std::function<void(std::string&&)>& text,
                   const std::function<void(const Snap::Assignment&)>& assign) {
    w.lines(s.normal.lines, false);
    w.regions(s.normal);
    w.savedCursor(s.normal);
    w.keyboard(s.normal);
    text(std::exchange(w.out, {}));
    assign(assignmentOf(s.normal));
    if (s.alternate) {
        w.out += "\x1b[?47h";
        w.lines(s.alternate->lines, true);
        w.regions(*s.alternate);
        w.savedCursor(*s.alternate);
        w.keyboard(*s.alternate);
        text(std::exchange(w.out, {}));
        assign(assignmentOf(*s.alternate));
    }
    w.modes();
    w.metadata();
    w.cursor(s.alternate ? *s.alternate : s.normal);
    w.style(s.attribute, false);
    w.finalModes();
    text(std::move(w.out));
}

}  // namespace

std::vector<ScreenSnapshot::Segment> ScreenSnapshot::replaySegments() const {
    std::vector<Segment> segments;
    Writer w(*this);
    replayInOrder(
        *this, w, [&](std::string&& bytes) { segments.emplace_back(std::move(bytes)); },
        [&](const Assignment& a) { segments.emplace_back(a); });
    return segments;
}

void ScreenSnapshot::assign(vt::Terminal& terminal, const Assignment& a) {
    terminal.setLeftRightMargins(int(a.marginLeft), int(a.marginRight));
    terminal.setSavedCursorPosition(int(a.savedX), int(a.savedY));
    if (!a.firstLineContinues) return;
    // One row a line, the last of them on the screen's last row written;
    // a first line the scrollback has let go of already is not marked.
    const int64_t shown = std::min<int64_t>(a.lines, terminal.rows());
    const int64_t at = int64_t(terminal.screenTop().value) + shown - a.lines;
    if (at >= 0) terminal.setLineWrapped(vt::AbsoluteLine(int(at)), true);
}

std::optional<ScreenSnapshot::Placement> ScreenSnapshot::viewPlacement(const vt::Terminal& terminal) const {
    if (!view || alternate) return std::nullopt;
    int64_t offset = lineCount(terminal) - int64_t(normal.lines.size());
    if (offset < 0) return std::nullopt;
    Placement p;
    if (view->top) p.top = *view->top + offset;
    if (view->selection) {
        const View::Selection& s = *view->selection;
        p.selection = TextRange{{s.startCol, s.startLine + offset}, {s.endCol, s.endLine + offset}};
    }
    return p;
}

void replayScreen(vt::Terminal& terminal, const ScreenSnapshot& snapshot,
                  const std::function<void(std::string_view)>& feed) {
    if (terminal.cols() != snapshot.cols || terminal.rows() != snapshot.rows)
        terminal.resize(int(snapshot.cols), int(snapshot.rows));
    // The lines go straight into the engine where they can; everything else
    // is the replay's text, fed in the same order.
    const DirectTarget direct{terminal, feed};
    Writer w(snapshot, &direct);
    replayInOrder(
        snapshot, w,
        [&](std::string&& bytes) {
            if (!bytes.empty()) feed(bytes);
        },
        [&](const ScreenSnapshot::Assignment& a) { ScreenSnapshot::assign(terminal, a); });
    if (auto placement = snapshot.viewPlacement(terminal)) {
        if (placement->top) terminal.setDisplayTop(vt::AbsoluteLine(int(*placement->top)));
        if (const auto& s = placement->selection)
            terminal.setSelection({int(s->start.col), int(s->start.line)}, {int(s->end.col), int(s->end.line)});
    }
    // The pens taken for lines written straight in were held so that a full
    // style table could not hand them to other styles before their lines
    // were written; the cells hold what is still in use now.
    terminal.releaseStyleIds();
}

}  // namespace zorvik
