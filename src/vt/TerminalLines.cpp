// Whole lines written without the parser: the same pens, links, printing,
// erasing and line feeds the output drawing them causes, without reading
// escape sequences back from text. A saved screen is written back this way.
#include <algorithm>
#include <cstring>
#include <optional>

#include "vt/Terminal.h"
#include "vt/Unicode.h"
#include "vt/Utf8Scan.h"

namespace zorvik::vt {

uint32_t Terminal::styleId(const Style& style) {
    reclaimIfDue();
    const uint32_t id = internPen(Pen{style, 0});
    if (id != 0 && (heldPens_.empty() || heldPens_.back() != id)) heldPens_.push_back(id);
    // Kept free of repeats once it doubled: a long replay names its few
    // styles again and again.
    if (heldPens_.size() > 2 * heldPensUnique_ + 1024) {
        std::sort(heldPens_.begin(), heldPens_.end());
        heldPens_.erase(std::unique(heldPens_.begin(), heldPens_.end()), heldPens_.end());
        heldPensUnique_ = heldPens_.size();
    }
    return id;
}

// The id names its style in the table: taking it is what setting that style
// would do, without looking it up again.
void Terminal::takePen(uint32_t id) {
    const uint32_t pen = linkId_ == 0 ? id : internPen(Pen{style(id), linkId_});
    if (pen == penId_) return;
    attr_ = style(id);
    penId_ = pen;
    eraseStyleValid_ = false;
    lastValid_ = false;
}

TextKind Terminal::textKind(std::string_view text) {
    const auto* end = reinterpret_cast<const uint8_t*>(text.data()) + text.size();
    const auto* p = Utf8Scan::printableEnd(reinterpret_cast<const uint8_t*>(text.data()), end);
    if (p == end) return TextKind::Ascii;
    while (p < end) {
        if (*p < 0x80) {
            const auto* printed = Utf8Scan::printableEnd(p, end);
            if (printed == p) return TextKind::Other;
            p = printed;
            continue;
        }
        char32_t cp = 0;
        const int n = Utf8Scan::decodeSequence(p, end, cp);
        if (n == 0 || cp < 0xA0) return TextKind::Other;  // malformed, or a C1 control
        const uint8_t props = Unicode::properties(cp);
        const int cls = Unicode::boundaryClassOf(props);
        const bool alone = Unicode::breaksBefore(cls) && Unicode::breaksAfter(cls);
        if (Unicode::widthOf(props) < 1 || !alone) return TextKind::Other;
        p += n;
    }
    return TextKind::StandsAlone;
}

void Terminal::writeLine(std::span<const LineRun> runs, LineStart start) {
    reclaimIfDue();
    switch (start) {
    case LineStart::AtCursor: lastValid_ = false; break;
    case LineStart::NextLine:
        setLink(0);
        execute(0x0D);
        execute(0x0A);
        break;
    case LineStart::Continued: break;
    }
    for (const LineRun& run : runs) {
        if (run.text.empty()) {
            setLink(0);
            lastValid_ = false;
            if (run.erase) {
                takePen(run.style);
                eraseChars(run.blanks);
            }
            cursorForward(run.blanks);
            continue;
        }
        if (run.link != linkId_) {
            setLink(run.link);
            lastValid_ = false;
        }
        takePen(run.style);
        if (run.ascii) {
            printAscii(run.text.data(), run.text.size());
            continue;
        }
        const char* p = run.text.data();
        const char* const end = p + run.text.size();
        while (p < end) {
            const auto* q = reinterpret_cast<const char*>(
                Utf8Scan::printableEnd(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(end)));
            if (q != p) {
                printAscii(p, size_t(q - p));
                p = q;
                continue;
            }
            char32_t cp = 0;
            const int n = Utf8Scan::decodeSequence(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(end), cp);
            if (n == 0) {  // not from standsAlone text: skipped, never guessed at
                ++p;
                continue;
            }
            print(cp);
            p += n;
        }
    }
}

std::optional<ScrollbackFit> Terminal::scrollbackFit(std::span<const LineRun> runs) const {
    ScrollbackFit fit;
    int col = 0;
    for (const LineRun& run : runs) {
        const bool text = !run.text.empty();
        if (text ? !run.ascii : run.blanks < 1) return std::nullopt;
        col += text ? int(run.text.size()) : run.blanks;
        if (col > cols_) return std::nullopt;
        fit.endsAtMargin = text && col == cols_;
    }
    if (!runs.empty() && !runs.front().text.empty()) {
        fit.startsWithText = true;
        fit.fillsOnWrap = !isDefaultColor(style(runs.front().style).bg);
    }
    return fit;
}

bool Terminal::scrollbackWritable() const {
    const Buffer& b = normal_;
    return active_ == &normal_ && b.grid.scrollbackLimit() > 0 && viewOffset_ == 0 && !selection_ &&
           b.cursor.col == 0 && b.cursor.row == 0 && !b.cursor.pendingWrap && b.top == 0 && b.bottom == rows_ - 1 &&
           b.left == 0 && b.right == cols_ - 1 && asciiFast_ && decModes_.autowrap && b.grid.screenBlank();
}

bool Terminal::appendScrollback(std::span<const ScrollbackLine> lines) {
    if (!scrollbackWritable()) return false;
    std::optional<ScrollbackFit> previous;
    for (const ScrollbackLine& line : lines) {
        const std::optional<ScrollbackFit> fit = scrollbackFit(line.runs);
        if (!fit) return false;
        if (line.start == LineStart::Continued &&
            !(previous && previous->endsAtMargin && fit->startsWithText && !fit->fillsOnWrap))
            return false;
        previous = fit;
    }
    reclaimIfDue();
    normal_.grid.reserveScrollback(int(lines.size()));
    for (const ScrollbackLine& line : lines) appendScrollbackLine(line.runs, line.start);
    return true;
}

void Terminal::reserveScrollback(int lines) { normal_.grid.reserveScrollback(lines); }

void Terminal::appendScrollbackLine(std::span<const LineRun> runs, LineStart start) {
    if (start == LineStart::NextLine) setLink(0);
    lastValid_ = false;
    // The cells as printing and erasing would leave them, a byte and a pen
    // run at a time.
    const auto n = size_t(cols_);
    if (lineChars_.size() < n) {
        lineChars_.resize(n);
        lineRunStart_.resize(n);
        lineRunPen_.resize(n);
    }
    int col = 0, penRuns = 0;
    std::optional<uint32_t> textPen;  // the pen of the last text run since the last erase
    // Cells from `from` on in one pen, appended to the runs.
    auto penned = [&](int from, uint32_t pen) {
        if (penRuns > 0 && lineRunPen_[size_t(penRuns - 1)] == pen) return;
        lineRunStart_[size_t(penRuns)] = uint16_t(from);
        lineRunPen_[size_t(penRuns++)] = pen;
    };
    for (const LineRun& run : runs) {
        if (run.text.empty()) {
            setLink(0);
            uint32_t fill = 0;
            if (run.erase) {
                takePen(run.style);
                textPen.reset();
                fill = eraseStyle();
            }
            std::memset(lineChars_.data() + col, 0, size_t(run.blanks));
            penned(col, fill);
            col += run.blanks;
            continue;
        }
        setLink(run.link);
        // The pen is taken once, for the last text run: only an erase
        // needs it before (the erase style follows from it alone).
        textPen = run.style;
        const int k = int(run.text.size());
        std::memcpy(lineChars_.data() + col, run.text.data(), size_t(k));
        penned(col, run.link == 0 ? run.style : internPen(Pen{style(run.style), run.link}));
        col += k;
    }
    if (textPen) takePen(*textPen);
    lastValid_ = false;
    // Cells read as untouched at the end are not stored: a character byte
    // of 0 in the plain pen.
    int end = col;
    while (penRuns > 0) {
        const int from = lineRunStart_[size_t(penRuns - 1)];
        if (lineRunPen_[size_t(penRuns - 1)] != 0) break;
        while (end > from && lineChars_[size_t(end - 1)] == 0) --end;
        if (end > from) break;
        --penRuns;
    }
    Grid& g = normal_.grid;
    Row row = g.packNarrow(lineChars_.data(), end, lineRunStart_.data(), lineRunPen_.data(), penRuns,
                           start == LineStart::Continued);
    if (g.appendScrollback(std::move(row))) linesDropped(1);
}

}  // namespace zorvik::vt
