// DECSET/DECRST, SM/RM, the alternate screen and DECRQM.
#include <algorithm>
#include <string>

#include "vt/Terminal.h"

namespace zorvik::vt {

// Turns mode-setting sequences into terminal state and answers queries about that state. The
// parameters of a sequence are applied one by one, to the DEC setter when the leader is '?' and to
// the ANSI setter when there is none; other leaders are ignored. The DEC setter tries the tables
// first and then a switch for modes with side effects. The query side reads the same tables, so a
// table entry is both settable and reported, while a mode in a switch needs a case on each side.
// Screen switches move active_ between normal_ and alt_ and carry the cursor across.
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
        // The fast path caches the insert flag; left stale, printAscii would overwrite cells
        // instead of shifting them.
        updateFastPath();
        break;
    case 8: ansiModes_.bidiImplicit = on; break;
    case 12: ansiModes_.sendReceive = on; break;
    case 20: ansiModes_.newLine = on; break;
    default: break;
    }
}

namespace {

// Pairs a mode number with what it selects: an enum value for the mouse tables, a pointer to a
// DecModes member for plain flags.
template <typename T>
struct ModeValue {
    int mode;
    T value;
};
// Mouse modes: setting one picks it, resetting it turns the picked one off.
constexpr ModeValue<MouseTracking> kTrackingModes[] = {
    {9, MouseTracking::X10},
    {1000, MouseTracking::Normal},
    {1002, MouseTracking::ButtonEvent},
    {1003, MouseTracking::AnyEvent},
};
// Held apart from tracking, so 1002 and 1006 can be on together and set in either order.
constexpr ModeValue<MouseEncoding> kEncodingModes[] = {
    {1005, MouseEncoding::Utf8},
    {1006, MouseEncoding::Sgr},
    {1015, MouseEncoding::Urxvt},
    {1016, MouseEncoding::SgrPixels},
};

// The alternate screen's three modes: 1047 clears it on leaving, 1049
// clears it on entering and saves the cursor before, restoring it after.
struct AlternateScreenMode {
    int mode;
    bool clearOnLeave, clearOnEnter, keepCursor;
};
constexpr AlternateScreenMode kAlternateScreenModes[] = {
    {47, false, false, false},
    {1047, true, false, false},
    {1049, false, true, true},
};

// The entry for `mode` in one of the tables above, or none.
template <typename Entry, size_t N>
const Entry* findMode(const Entry (&table)[N], int mode) {
    for (const auto& m : table)
        if (m.mode == mode) return &m;
    // Null sends the caller on to its next table or switch.
    return nullptr;
}

// Resetting a mode that is not the current one changes nothing: with 1003 picked, a reset of 1000
// keeps AnyEvent, while a reset of 1003 gives Off.
template <typename T>
void setModeValue(T& current, T value, T off, bool on) {
    if (on) current = value;
    else if (current == value) current = off;
}

}  // namespace

// Covers modes whose setter only stores a bool. The member pointer lets setDecMode write and
// decMode read through one table; null means the mode is handled elsewhere.
Terminal::DecFlag Terminal::plainDecFlag(int mode) {
    static constexpr ModeValue<DecFlag> kFlags[] = {
        {1, &DecModes::appCursor},        {3, &DecModes::columns132},        {4, &DecModes::smoothScroll},
        {8, &DecModes::autoRepeat},       {12, &DecModes::cursorBlink},      {25, &DecModes::cursorVisible},
        {40, &DecModes::allow80To132},    {45, &DecModes::reverseWrap},      {66, &DecModes::appKeypad},
        {67, &DecModes::backarrowKey},    {1004, &DecModes::focusEvents},    {1007, &DecModes::alternateScroll},
        {1036, &DecModes::metaSendsEscape}, {1243, &DecModes::bidiArrowSwap}, {2004, &DecModes::bracketedPaste},
        {2500, &DecModes::bidiBoxMirroring}, {2501, &DecModes::bidiAutodetect},
    };
    const auto* f = findMode(kFlags, mode);
    return f ? f->value : nullptr;
}

void Terminal::setDecMode(int mode, bool on) {
    DecModes& m = decModes_;
    if (DecFlag flag = plainDecFlag(mode)) {
        m.*flag = on;
        return;
    }
    if (const auto* t = findMode(kTrackingModes, mode))
        return setModeValue(mouseTracking_, t->value, MouseTracking::Off, on);
    if (const auto* e = findMode(kEncodingModes, mode))
        return setModeValue(mouseEncoding_, e->value, MouseEncoding::Default, on);
    if (const auto* a = findMode(kAlternateScreenModes, mode)) {
        if (on) return switchToAlternate(a->clearOnEnter, a->keepCursor);
        // Must come before switchToNormal, which changes active_. A reset of 1047 that arrives on
        // the normal screen clears nothing.
        if (a->clearOnLeave && active_ == &alt_)
            for (int r = 0; r < rows_; ++r) alt_.grid.screenRow(r).clear();
        return switchToNormal(a->keepCursor);
    }
    switch (mode) {
    case 5:
        // Setting the value it already has costs no repaint and no notification.
        if (m.reverseVideo != on) {
            m.reverseVideo = on;
            markAllDirty();
            if (delegate_) delegate_->colorsChanged();
        }
        break;
    case 6:
        m.origin = on;
        // Both set and reset move the cursor, even when the flag keeps its value.
        moveToOrigin(0, 0);
        break;
    case 7:
        m.autowrap = on;
        // Otherwise turning autowrap off and on again would let an old pending wrap fire at the
        // next character.
        if (!on) active_->cursor.pendingWrap = false;
        break;
    case 69:
        m.leftRightMargins = on;
        // The printing code reads the margins without asking this flag, so they must return to
        // full width, 0 to 79 on 80 columns, in both buffers.
        if (!on) {
            normal_.left = alt_.left = 0;
            normal_.right = alt_.right = cols_ - 1;
        }
        break;
    case 1048:
        if (on) saveCursor();
        else restoreCursor();
        break;
    case 2026:
        // Only the change from off to on starts the clock; repeating the set does not extend the
        // period.
        if (on && !m.synchronized) syncSince_ = std::chrono::steady_clock::now();
        m.synchronized = on;
        break;
    default: break;
    }
}

void Terminal::switchToAlternate(bool clear, bool saveCursorFirst) {
    // Saved before active_ changes, so it is the cursor of the screen being left.
    if (saveCursorFirst) saveCursor();
    if (active_ != &alt_) {
        // The cursor is one for both screens, as in xterm.
        alt_.cursor = normal_.cursor;
        active_ = &alt_;
        viewOffset_ = 0;
        selection_.reset();
        if (delegate_) delegate_->bufferSwitched();
    }
    // Also runs when the alternate screen was already active, so a second 1049 clears it again.
    if (clear) {
        uint32_t fill = eraseStyle();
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
        // Modes 47 and 1047 leave the cursor where the alternate screen had it; for 1049 the
        // restore below replaces it.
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
    if (DecFlag flag = plainDecFlag(mode)) return m.*flag;
    // Only the picked mode reads as set: after 1000 and then 1003, 1000 reports reset.
    if (const auto* t = findMode(kTrackingModes, mode)) return mouseTracking_ == t->value;
    if (const auto* e = findMode(kEncodingModes, mode)) return mouseEncoding_ == e->value;
    // The three modes share one state, so entering with 47 makes 1049 report set too.
    if (findMode(kAlternateScreenModes, mode)) return active_ == &alt_;
    switch (mode) {
    case 5: return m.reverseVideo;
    case 6: return m.origin;
    case 7: return m.autowrap;
    case 69: return m.leftRightMargins;
    // 1048 is an action that leaves no state, so it is recognised but reads as reset.
    case 1048: return false;
    case 2026: return m.synchronized;
    default: return std::nullopt;
    }
}

// No value here sends reportMode on to the fixed table.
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

// Answers for the first parameter only. With the cursor visible, a query for ?25 gives
// ESC[?25;1$y; a query for ANSI mode 3 finds no value, takes 2 from the fixed table and gives
// ESC[3;2$y.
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
