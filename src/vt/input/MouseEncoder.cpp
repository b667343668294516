#include "vt/input/MouseEncoder.h"

#include "vt/Unicode.h"
#include "vt/input/ByteWriter.h"

#include <algorithm>

namespace zorvik::vt {
namespace {

// The legacy forms add 32 to every value so it is printable, which leaves
// one byte room for 223 columns; UTF-8 characters stretch that to 2015.
constexpr int kDefaultLimit = 255 - 32;
constexpr int kUtf8Limit = 2047 - 32;

bool isWheel(MouseButton b) {
    return b == MouseButton::WheelUp || b == MouseButton::WheelDown || b == MouseButton::WheelLeft ||
           b == MouseButton::WheelRight;
}

int buttonCode(MouseButton b) {
    switch (b) {
    case MouseButton::Left: return 0;
    case MouseButton::Middle: return 1;
    case MouseButton::Right: return 2;
    case MouseButton::None: return 3;
    case MouseButton::WheelUp: return 64;
    case MouseButton::WheelDown: return 65;
    case MouseButton::WheelLeft: return 66;
    case MouseButton::WheelRight: return 67;
    case MouseButton::Back: return 128;
    case MouseButton::Forward: return 129;
    case MouseButton::Button10: return 130;
    case MouseButton::Button11: return 131;
    }
    return 3;
}

int modifierBits(KeyModifiers mods) {
    int bits = 0;
    if (mods & ModShift) bits |= 4;
    if (mods & ModAlt) bits |= 8;
    if (mods & ModCtrl) bits |= 16;
    return bits;
}

bool isReported(const MouseEvent& event, MouseTracking tracking) {
    switch (tracking) {
    case MouseTracking::Off:
        return false;
    case MouseTracking::X10:
        return event.action == MouseAction::Press &&
               (event.button == MouseButton::Left || event.button == MouseButton::Middle ||
                event.button == MouseButton::Right);
    case MouseTracking::Normal:
    case MouseTracking::ButtonEvent:
    case MouseTracking::AnyEvent:
        break;
    }
    switch (event.action) {
    case MouseAction::Press:
        return event.button != MouseButton::None;
    case MouseAction::Release:
        // Wheels have no release; the press is the whole event.
        return event.button != MouseButton::None && !isWheel(event.button);
    case MouseAction::Motion:
        if (tracking == MouseTracking::AnyEvent) return true;
        return tracking == MouseTracking::ButtonEvent && event.button != MouseButton::None;
    }
    return false;
}

std::string alternateScroll(const MouseEvent& event, const MouseModes& modes) {
    if (!modes.alternateScroll || !modes.alternateScreen || event.action != MouseAction::Press) return {};
    char final = 0;
    if (event.button == MouseButton::WheelUp) final = 'A';
    else if (event.button == MouseButton::WheelDown) final = 'B';
    else return {};
    return std::string(modes.applicationCursor ? "\x1bO" : "\x1b[") + final;
}

} // namespace

std::string encodeMouse(const MouseEvent& event, const MouseModes& modes, std::optional<MousePoint> lastReported) {
    if (!isReported(event, modes.tracking)) {
        return modes.tracking == MouseTracking::Off ? alternateScroll(event, modes) : std::string();
    }
    const bool pixels = modes.encoding == MouseEncoding::SgrPixels;
    if (event.action == MouseAction::Motion && lastReported) {
        const bool same = pixels ? (lastReported->pixelX == event.at.pixelX && lastReported->pixelY == event.at.pixelY)
                                 : (lastReported->column == event.at.column && lastReported->row == event.at.row);
        if (same) return {};
    }

    const bool sgr = modes.encoding == MouseEncoding::Sgr || pixels;
    int code = buttonCode(event.button);
    if (event.action == MouseAction::Release && !sgr) code = 3;
    if (event.action == MouseAction::Motion) code += 32;
    if (modes.tracking != MouseTracking::X10) code += modifierBits(event.modifiers);

    // Reports are 1-based; a drag outside the view is pinned to its edge.
    const int x = (pixels ? std::max(event.at.pixelX, 0) : std::max(event.at.column, 0)) + 1;
    const int y = (pixels ? std::max(event.at.pixelY, 0) : std::max(event.at.row, 0)) + 1;

    std::string out = "\x1b[";
    switch (modes.encoding) {
    case MouseEncoding::Default:
        if (x > kDefaultLimit || y > kDefaultLimit) return {};
        out.push_back('M');
        out.push_back(static_cast<char>(code + 32));
        out.push_back(static_cast<char>(x + 32));
        out.push_back(static_cast<char>(y + 32));
        return out;
    case MouseEncoding::Utf8:
        if (x > kUtf8Limit || y > kUtf8Limit) return {};
        out.push_back('M');
        Unicode::appendUtf8(out, static_cast<char32_t>(code + 32));
        Unicode::appendUtf8(out, static_cast<char32_t>(x + 32));
        Unicode::appendUtf8(out, static_cast<char32_t>(y + 32));
        return out;
    case MouseEncoding::Urxvt:
        ByteWriter::appendDecimal(out, static_cast<unsigned>(code + 32));
        out.push_back(';');
        ByteWriter::appendDecimal(out, static_cast<unsigned>(x));
        out.push_back(';');
        ByteWriter::appendDecimal(out, static_cast<unsigned>(y));
        out.push_back('M');
        return out;
    case MouseEncoding::Sgr:
    case MouseEncoding::SgrPixels:
        out.push_back('<');
        ByteWriter::appendDecimal(out, static_cast<unsigned>(code));
        out.push_back(';');
        ByteWriter::appendDecimal(out, static_cast<unsigned>(x));
        out.push_back(';');
        ByteWriter::appendDecimal(out, static_cast<unsigned>(y));
        out.push_back(event.action == MouseAction::Release ? 'm' : 'M');
        return out;
    }
    return {};
}

} // namespace zorvik::vt
