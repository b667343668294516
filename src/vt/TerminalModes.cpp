// DECSET/DECRST, SM/RM, the alternate screen and DECRQM.
#include <algorithm>
#include <string>

#include "vt/Terminal.h"

namespace zorvik::vt {

void Terminal::setMode(const Sequence& seq, bool on) {
    for (int i = 0; i < seq.params.size(); ++i) {
        if (seq.leader == '?') setDecMode(seq.params.at(i), on);
        else if (seq.leader == 0) setAnsiMode(seq.params.at(i), on);
    }
}

void Terminal::setAnsiMode(int mode, bool on) {
    switch (mode) {
    case 2: ansiModes_.keyboardLocked = on; break;
    case 4:
        ansiModes_.insert = on;
        updateFastPath();
        break;
    case 8: ansiModes_.bidiImplicit = on; break;
    case 12: ansiModes_.sendReceive = on; break;
    case 20: ansiModes_.newLine = on; break;
    default: break;
    }
}

void Terminal::setDecMode(int mode, bool on) {
    DecModes& m = decModes_;
    auto tracking = [&](MouseTracking t) {
        if (on) mouseTracking_ = t;
        else if (mouseTracking_ == t) mouseTracking_ = MouseTracking::Off;
    };
    auto encoding = [&](MouseEncoding e) {
        if (on) mouseEncoding_ = e;
        else if (mouseEncoding_ == e) mouseEncoding_ = MouseEncoding::Default;
    };
    switch (mode) {
    case 1: m.appCursor = on; break;
    case 3: m.columns132 = on; break;
    case 4: m.smoothScroll = on; break;
    case 5:
        if (m.reverseVideo != on) {
            m.reverseVideo = on;
            markAllDirty();
            if (delegate_) delegate_->colorsChanged();
        }
        break;
    case 6:
        m.origin = on;
        moveToOrigin(0, 0);
        break;
    case 7:
        m.autowrap = on;
        if (!on) active_->cursor.pendingWrap = false;
        break;
    case 8: m.autoRepeat = on; break;
    case 9: tracking(MouseTracking::X10); break;
    case 12: m.cursorBlink = on; break;
    case 25: m.cursorVisible = on; break;
    case 40: m.allow80To132 = on; break;
    case 45: m.reverseWrap = on; break;
    case 47:
        if (on) switchToAlternate(false, false);
        else switchToNormal(false);
        break;
    case 66: m.appKeypad = on; break;
    case 67: m.backarrowKey = on; break;
    case 69:
        m.leftRightMargins = on;
        if (!on) {
            normal_.left = alt_.left = 0;
            normal_.right = alt_.right = cols_ - 1;
        }
        break;
    case 1000: tracking(MouseTracking::Normal); break;
    case 1002: tracking(MouseTracking::ButtonEvent); break;
    case 1003: tracking(MouseTracking::AnyEvent); break;
    case 1004: m.focusEvents = on; break;
    case 1005: encoding(MouseEncoding::Utf8); break;
    case 1006: encoding(MouseEncoding::Sgr); break;
    case 1007: m.alternateScroll = on; break;
    case 1015: encoding(MouseEncoding::Urxvt); break;
    case 1016: encoding(MouseEncoding::SgrPixels); break;
    case 1036: m.metaSendsEscape = on; break;
    case 1047:
        if (on) {
            switchToAlternate(false, false);
        } else {
            if (active_ == &alt_)
                for (int r = 0; r < rows_; ++r) alt_.grid.screenRow(r).clear();
            switchToNormal(false);
        }
        break;
    case 1048:
        if (on) saveCursor();
        else restoreCursor();
        break;
    case 1049:
        if (on) switchToAlternate(true, true);
        else switchToNormal(true);
        break;
    case 1243: m.bidiArrowSwap = on; break;
    case 2004: m.bracketedPaste = on; break;
    case 2026:
        if (on && !m.synchronized) syncSince_ = std::chrono::steady_clock::now();
        m.synchronized = on;
        break;
    case 2500: m.bidiBoxMirroring = on; break;
    case 2501: m.bidiAutodetect = on; break;
    default: break;
    }
}

void Terminal::switchToAlternate(bool clear, bool saveCursorFirst) {
    if (saveCursorFirst) saveCursor();
    if (active_ != &alt_) {
        // The cursor is one for both screens, as in xterm.
        alt_.cursor = normal_.cursor;
        active_ = &alt_;
        viewOffset_ = 0;
        selection_.reset();
        if (delegate_) delegate_->bufferSwitched();
    }
    if (clear) {
        uint16_t fill = eraseStyle();
        for (int r = 0; r < rows_; ++r) {
            Row& row = alt_.grid.screenRow(r);
            row.clear();
            if (fill != 0) fillRow(row, 0, cols_, fill);
        }
    }
    markAllDirty();
}

void Terminal::switchToNormal(bool restoreCursorAfter) {
    if (active_ != &normal_) {
        normal_.cursor = alt_.cursor;
        active_ = &normal_;
        selection_.reset();
        if (delegate_) delegate_->bufferSwitched();
    }
    if (restoreCursorAfter) restoreCursor();
    markAllDirty();
}

std::optional<bool> Terminal::decMode(int mode) const {
    const DecModes& m = decModes_;
    switch (mode) {
    case 1: return m.appCursor;
    case 3: return m.columns132;
    case 4: return m.smoothScroll;
    case 5: return m.reverseVideo;
    case 6: return m.origin;
    case 7: return m.autowrap;
    case 8: return m.autoRepeat;
    case 9: return mouseTracking_ == MouseTracking::X10;
    case 12: return m.cursorBlink;
    case 25: return m.cursorVisible;
    case 40: return m.allow80To132;
    case 45: return m.reverseWrap;
    case 47:
    case 1047:
    case 1049: return active_ == &alt_;
    case 66: return m.appKeypad;
    case 67: return m.backarrowKey;
    case 69: return m.leftRightMargins;
    case 1000: return mouseTracking_ == MouseTracking::Normal;
    case 1002: return mouseTracking_ == MouseTracking::ButtonEvent;
    case 1003: return mouseTracking_ == MouseTracking::AnyEvent;
    case 1004: return m.focusEvents;
    case 1005: return mouseEncoding_ == MouseEncoding::Utf8;
    case 1006: return mouseEncoding_ == MouseEncoding::Sgr;
    case 1007: return m.alternateScroll;
    case 1015: return mouseEncoding_ == MouseEncoding::Urxvt;
    case 1016: return mouseEncoding_ == MouseEncoding::SgrPixels;
    case 1036: return m.metaSendsEscape;
    case 1048: return false;
    case 1243: return m.bidiArrowSwap;
    case 2004: return m.bracketedPaste;
    case 2026: return m.synchronized;
    case 2500: return m.bidiBoxMirroring;
    case 2501: return m.bidiAutodetect;
    default: return std::nullopt;
    }
}

std::optional<bool> Terminal::ansiMode(int mode) const {
    switch (mode) {
    case 2: return ansiModes_.keyboardLocked;
    case 4: return ansiModes_.insert;
    case 8: return ansiModes_.bidiImplicit;
    case 12: return ansiModes_.sendReceive;
    case 20: return ansiModes_.newLine;
    default: return std::nullopt;
    }
}

namespace {

// DECRQM answers: 0 not recognised, 1 set, 2 reset, 3 permanently set,
// 4 permanently reset.
constexpr int kPermanentlyReset = 4;

// ANSI modes that exist in the standard but that no program can change
// here: GATM, SRTM, VEM, HEM, PUM, FEAM, FETM, MATM, TTM, SATM, TSM, EBM.
// They are reported as permanently reset, as xterm reports them. CRM (3) can
// be neither set nor seen and reads as plainly reset.
constexpr int kFixedAnsiModes[][2] = {
    {1, kPermanentlyReset},  {3, 2},  {5, kPermanentlyReset},  {7, kPermanentlyReset},
    {10, kPermanentlyReset}, {11, kPermanentlyReset}, {13, kPermanentlyReset}, {14, kPermanentlyReset},
    {15, kPermanentlyReset}, {16, kPermanentlyReset}, {17, kPermanentlyReset}, {18, kPermanentlyReset},
    {19, kPermanentlyReset},
};

int fixedAnsiModeState(int mode) {
    for (const auto& [m, state] : kFixedAnsiModes)
        if (m == mode) return state;
    return 0;
}

}  // namespace

void Terminal::reportMode(const Sequence& seq) {
    int mode = seq.params.at(0);
    bool dec = seq.leader == '?';
    std::optional<bool> v = dec ? decMode(mode) : ansiMode(mode);
    int state = v ? (*v ? 1 : 2) : dec ? 0 : fixedAnsiModeState(mode);
    std::string r = dec ? "\x1b[?" : "\x1b[";
    r += std::to_string(mode) + ";" + std::to_string(state) + "$y";
    reply(r);
}

}  // namespace zorvik::vt
