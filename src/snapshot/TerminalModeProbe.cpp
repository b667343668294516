// Which modes a running emulator has set, asked the way a program inside it
// would: DECRQM queries in, DECRPM answers out. The few states the engine
// exposes directly are read from it.
#include "snapshot/ScreenSnapshot.h"

#include "vt/Terminal.h"

namespace zorvik {

namespace {

// Every number asked here is read back by readModes, and a mode missing from this list would stay
// without an answer there, so the two have to change together.
constexpr int kDecQueries[] = {4, 5, 6, 7, 12, 25, 40, 45, 66, 69, 1004, 1005, 1006, 1015, 1016, 1243, 2500, 2501};
// ANSI modes are numbered apart from the DEC private ones: 4 is insert mode here but smooth scroll
// in the list above, which is why the reports keep two maps.
constexpr int kAnsiQueries[] = {4, 8, 20};

// An absent answer means no usable report came in, which is kept distinct from a mode reported as
// reset (false).
std::optional<bool> answer(const std::map<int64_t, bool>& reports, int64_t mode) {
    auto it = reports.find(mode);
    if (it == reports.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// DEC mode 7 becomes ESC [ ? 7 $ p and ANSI mode 4 becomes ESC [ 4 $ p; the question mark alone
// tells the two kinds apart.
std::string ScreenSnapshot::modeQueries() {
    std::string out;
    for (int mode : kDecQueries) out += "\x1b[?" + std::to_string(mode) + "$p";
    for (int mode : kAnsiQueries) out += "\x1b[" + std::to_string(mode) + "$p";
    return out;
}

// Picks the mode reports out of a byte stream and steps over everything else. ESC [ ? 7 ; 1 $ y
// stores dec[7] = true, and a status of 2 stores false. When a mode is reported twice, the later
// report wins.
ScreenSnapshot::ModeReports ScreenSnapshot::parseModeReports(std::string_view replies) {
    ModeReports result;
    const size_t n = replies.size();
    size_t pos = 0;
    while (pos + 1 < n) {
        if (replies[pos] != '\x1b' || replies[pos + 1] != '[') {
            ++pos;
            continue;
        }
        size_t i = pos + 2;
        bool dec = i < n && replies[i] == '?';
        if (dec) ++i;
        // Saturating, so a run of digits cannot overflow into a real mode number.
        std::vector<int64_t> params{0};
        while (i < n) {
            char c = replies[i];
            if (c >= '0' && c <= '9') {
                int64_t& p = params.back();
                // Growth stops once the value is past 100,000,000, so the largest result is
                // 1,000,000,009, well inside int64_t.
                p = p > 100'000'000 ? p : p * 10 + (c - '0');
            } else if (c == ';') {
                params.push_back(0);
            } else {
                break;
            }
            ++i;
        }
        // Only set (1) and reset (2) are recorded. Status 0, not recognised, and 3 and 4,
        // permanently set or reset, leave the mode without an entry.
        if (i + 1 < n && replies[i] == '$' && replies[i + 1] == 'y' && params.size() == 2 &&
            (params[1] == 1 || params[1] == 2)) {
            (dec ? result.dec : result.ansi)[params[0]] = params[1] == 1;
            pos = i + 2;
            continue;
        }
        // Moves a single byte after a failed match, so a complete report right behind a truncated
        // one is still found.
        ++pos;
    }
    return result;
}

ScreenSnapshot::Modes ScreenSnapshot::readModes(const vt::Terminal& terminal, std::string_view replies) {
    ModeReports reports = parseModeReports(replies);
    Modes m;
    m.applicationCursor = terminal.applicationCursorKeys();
    m.bracketedPaste = terminal.bracketedPaste();
    m.alternateScroll = terminal.alternateScroll();
    // There is no default case: an enumerator not listed would leave the field at its initial
    // value.
    switch (terminal.mouseTracking()) {
    case vt::MouseTracking::Off: m.mouseTracking = Modes::MouseTracking::Off; break;
    case vt::MouseTracking::X10: m.mouseTracking = Modes::MouseTracking::X10; break;
    case vt::MouseTracking::Normal: m.mouseTracking = Modes::MouseTracking::Vt200; break;
    case vt::MouseTracking::ButtonEvent: m.mouseTracking = Modes::MouseTracking::ButtonEvent; break;
    case vt::MouseTracking::AnyEvent: m.mouseTracking = Modes::MouseTracking::AnyEvent; break;
    }
    const auto& dec = reports.dec;
    m.smoothScroll = answer(dec, 4);
    m.reverseVideo = answer(dec, 5);
    m.originMode = answer(dec, 6);
    m.autowrap = answer(dec, 7);
    m.cursorBlink = answer(dec, 12);
    m.cursorVisible = answer(dec, 25);
    m.allow80To132 = answer(dec, 40);
    m.reverseWraparound = answer(dec, 45);
    m.applicationKeypad = answer(dec, 66);
    m.leftRightMargins = answer(dec, 69);
    m.focusReports = answer(dec, 1004);
    m.bidiArrowSwap = answer(dec, 1243);
    m.bidiBoxMirroring = answer(dec, 2500);
    m.bidiAutodetect = answer(dec, 2501);
    m.insertMode = answer(reports.ansi, 4);
    m.bidiImplicit = answer(reports.ansi, 8);
    m.newLineMode = answer(reports.ansi, 20);

    // With no report for any of the four, the encoding keeps its initial value. One reset report
    // is enough to make it Normal, and if several are set the first in this order wins.
    auto utf8 = answer(dec, 1005), sgr = answer(dec, 1006), urxvt = answer(dec, 1015), pixel = answer(dec, 1016);
    if (utf8 || sgr || urxvt || pixel) {
        if (utf8.value_or(false)) m.mouseEncoding = Modes::MouseEncoding::Utf8;
        else if (sgr.value_or(false)) m.mouseEncoding = Modes::MouseEncoding::Sgr;
        else if (urxvt.value_or(false)) m.mouseEncoding = Modes::MouseEncoding::Urxvt;
        else if (pixel.value_or(false)) m.mouseEncoding = Modes::MouseEncoding::SgrPixel;
        else m.mouseEncoding = Modes::MouseEncoding::Normal;
    }
    return m;
}

}  // namespace zorvik
