// Answers to queries: device status, window size, mode and setting reports,
// rectangle checksums, kitty keyboard flags, cursor shape.
#include <algorithm>
#include <cstdio>
#include <string>

#include "vt/Terminal.h"

namespace zorvik::vt {

namespace {

constexpr size_t kKittyStackDepth = 16;

// The VT420 level that xterm reports by default; DECSCL's report uses it too.
constexpr const char* kConformanceLevel = "64";

void appendColor(std::string& out, ColorCode c, int base, int bright, int extended) {
    if (c < 0) return;
    if (isDirectColor(c)) {
        out += ";" + std::to_string(extended) + ";2;" + std::to_string((c >> 16) & 0xFF) + ";" +
               std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF);
    } else if (c < 8 && base) {
        out += ";" + std::to_string(base + c);
    } else if (c < 16 && bright) {
        out += ";" + std::to_string(bright + c - 8);
    } else {
        out += ";" + std::to_string(extended) + ";5;" + std::to_string(c);
    }
}

// The SGR parameters that recreate a style, starting "0".
std::string sgrParameters(const Style& s) {
    std::string out = "0";
    if (s.flags & kBold) out += ";1";
    if (s.flags & kDim) out += ";2";
    if (s.flags & kItalic) out += ";3";
    if (s.underline > 1) out += ";4:" + std::to_string(s.underline);
    else if (s.flags & kUnderline) out += ";4";
    if (s.flags & kBlink) out += ";5";
    if (s.flags & kInverse) out += ";7";
    if (s.flags & kInvisible) out += ";8";
    if (s.flags & kCrossedOut) out += ";9";
    if (s.flags & kOverline) out += ";53";
    appendColor(out, s.fg, 30, 90, 38);
    appendColor(out, s.bg, 40, 100, 48);
    if (s.hasUnderlineColor()) appendColor(out, s.underlineColor, 0, 0, 58);
    return out;
}

}  // namespace

// DA1 in xterm's form, listing only what is built here: 132 columns and the
// printer as xterm lists them with column switching off and no printer
// (both are then ignored, as here), selective erase and ANSI colour. xterm
// also lists national replacement sets, technical characters, the locator,
// state interrogation, windowing, horizontal scrolling and rectangular
// editing; none of those is built, so they are left out as xterm leaves out
// what it is built without.
void Terminal::primaryDeviceAttributes() { reply(std::string("\x1b[?") + kConformanceLevel + ";1;2;6;22c"); }

void Terminal::deviceStatusReport(const Sequence& seq) {
    const CursorState& cur = active_->cursor;
    int row = cur.row + 1, col = cur.col + 1;
    if (decModes_.origin) {
        row -= active_->top;
        if (decModes_.leftRightMargins) col -= active_->left;
    }
    int n = seq.params.at(0);
    if (seq.leader == 0) {
        if (n == 5) reply("\x1b[0n");
        else if (n == 6) reply("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "R");
        return;
    }
    switch (n) {
    case 6: reply("\x1b[?" + std::to_string(row) + ";" + std::to_string(col) + ";1R"); break;  // DECXCPR, page 1
    case 15: reply("\x1b[?13n"); break;        // no printer
    case 25: reply("\x1b[?20n"); break;        // user-defined keys unlocked (there are none to lock)
    case 26: reply("\x1b[?27;1;0;0n"); break;  // North American keyboard, ready
    case 53:
    case 55: reply("\x1b[?50n"); break;        // no locator
    case 56: reply("\x1b[?57;0n"); break;      // locator type: none
    case 62: reply("\x1b[0000*{"); break;      // DECMSR: no macro space
    case 63:                                    // DECCKSR: checksum of the (empty) macro memory
        reply("\x1bP" + std::to_string(seq.params.at(1)) + "!~0000\x1b\\");
        break;
    case 75: reply("\x1b[?70n"); break;        // data integrity: no errors
    case 85: reply("\x1b[?83n"); break;        // not set up for multiple sessions
    default: break;
    }
}

void Terminal::windowOps(const Params& p) {
    auto report = [&](int code, int a, int b) {
        reply("\x1b[" + std::to_string(code) + ";" + std::to_string(a) + ";" + std::to_string(b) + "t");
    };
    switch (p.at(0)) {
    case 11: reply("\x1b[1t"); break;
    case 13: report(3, 0, 0); break;
    case 14: report(4, pixelHeight_, pixelWidth_); break;
    case 16: report(6, rows_ ? pixelHeight_ / rows_ : 0, cols_ ? pixelWidth_ / cols_ : 0); break;
    case 18: report(8, rows_, cols_); break;
    case 19: report(9, rows_, cols_); break;
    case 22:
        if (titleStack_.size() < 10) titleStack_.push_back(title_);
        break;
    case 23:
        if (!titleStack_.empty()) {
            title_ = std::move(titleStack_.back());
            titleStack_.pop_back();
            if (delegate_) delegate_->titleChanged(title_);
        }
        break;
    default: break;  // resizing, moving and title reports are not for programs to do
    }
}

void Terminal::requestStatusString(std::string_view request) {
    std::string body;
    if (request == "m") {
        body = sgrParameters(attr_) + "m";
    } else if (request == "r") {
        body = std::to_string(active_->top + 1) + ";" + std::to_string(active_->bottom + 1) + "r";
    } else if (request == "s") {
        body = std::to_string(active_->left + 1) + ";" + std::to_string(active_->right + 1) + "s";
    } else if (request == " q") {
        body = std::to_string(int(cursorShape_)) + " q";
    } else if (request == "\"q") {
        body = (attr_.flags & kProtected) ? "1\"q" : "0\"q";
    } else if (request == "\"p") {
        body = std::string(kConformanceLevel) + ";1\"p";
    } else {
        reply("\x1bP0$r\x1b\\");
        return;
    }
    reply("\x1bP1$r" + body + "\x1b\\");
}

void Terminal::rectangleChecksum(const Params& p) {
    int id = p.at(0);
    int top = p.or1(2) - 1, left = p.or1(3) - 1;
    int bottom = p.or1(4, rows_) - 1, right = p.or1(5, cols_) - 1;
    if (decModes_.origin) {
        top += active_->top, bottom += active_->top;
        if (decModes_.leftRightMargins) left += active_->left, right += active_->left;
    }
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, rows_ - 1), right = std::min(right, cols_ - 1);
    uint32_t sum = 0;
    for (int r = top; r <= bottom; ++r) {
        const Row& row = screenRow(r);
        for (int c = left; c <= right; ++c) {
            Cell cell = row.at(c);
            if (cell.isSpacer()) continue;
            uint32_t ch = cell.isCluster() ? uint32_t(cellText(cell).empty() ? ' ' : uint8_t(cellText(cell)[0]))
                                           : uint32_t(cell.scalar());
            if (ch == 0) ch = ' ';
            uint16_t f = style(cell.pen).flags;
            if (f & kUnderline) sum += 0x10;
            if (f & kInverse) sum += 0x20;
            if (f & kBlink) sum += 0x40;
            if (f & kBold) sum += 0x80;
            sum += ch;
        }
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(-sum) & 0xFFFFu);
    reply("\x1bP" + std::to_string(id) + "!~" + hex + "\x1b\\");
}

void Terminal::kittyKeyboard(const Sequence& seq) {
    Buffer& b = *active_;
    const Params& p = seq.params;
    switch (seq.leader) {
    case '?': reply("\x1b[?" + std::to_string(b.kittyFlags) + "u"); break;
    case '>':
        if (b.kittyStack.size() >= kKittyStackDepth) b.kittyStack.erase(b.kittyStack.begin());
        b.kittyStack.push_back(b.kittyFlags);
        b.kittyFlags = uint8_t(p.at(0) & 0x1F);
        break;
    case '<':
        for (int n = p.or1(0); n > 0; --n) {
            if (b.kittyStack.empty()) {
                b.kittyFlags = 0;
                break;
            }
            b.kittyFlags = b.kittyStack.back();
            b.kittyStack.pop_back();
        }
        break;
    case '=': {
        auto flags = uint8_t(p.at(0) & 0x1F);
        int mode = p.or1(1);
        if (mode == 1) b.kittyFlags = flags;
        else if (mode == 2) b.kittyFlags |= flags;
        else if (mode == 3) b.kittyFlags &= uint8_t(~flags);
        break;
    }
    default: break;
    }
}

void Terminal::cursorStyle(const Params& p) {
    int n = p.at(0);
    if (n > 6) return;
    cursorShape_ = n == 0 ? options_.cursorShape : CursorShape(n);
    if (delegate_) delegate_->cursorShapeChanged();
}

void Terminal::dcsDispatch(const Sequence& seq, std::string_view data) {
    lastValid_ = false;
    if (seq.leader == 0 && seq.intermediates[0] == '$' && seq.final == 'q') requestStatusString(data);
}

}  // namespace zorvik::vt
