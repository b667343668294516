#include "vt/input/KeyCodes.h"

namespace zorvik::vt::KeyCodes {
namespace {

constexpr std::uint32_t kF13 = 57376;
constexpr std::uint32_t kKp0 = 57399;
constexpr std::uint32_t kMediaPlay = 57428;
constexpr std::uint32_t kLeftShift = 57441;
constexpr std::uint32_t kCapsLock = 57358;

std::uint32_t offset(Key key, Key first) {
    return static_cast<std::uint32_t>(key) - static_cast<std::uint32_t>(first);
}

bool inRange(Key key, Key first, Key last) {
    return static_cast<std::uint16_t>(key) >= static_cast<std::uint16_t>(first) &&
           static_cast<std::uint16_t>(key) <= static_cast<std::uint16_t>(last);
}

} // namespace

CsiKeyCode legacyCode(Key key) noexcept {
    switch (keypadNavigationTarget(key)) {
    case Key::Up: return {1, 'A'};
    case Key::Down: return {1, 'B'};
    case Key::Right: return {1, 'C'};
    case Key::Left: return {1, 'D'};
    case Key::KpBegin: return {1, 'E'};
    case Key::End: return {1, 'F'};
    case Key::Home: return {1, 'H'};
    case Key::F1: return {1, 'P'};
    case Key::F2: return {1, 'Q'};
    case Key::F3: return {1, 'R'};
    case Key::F4: return {1, 'S'};
    case Key::Insert: return {2, '~'};
    case Key::Delete: return {3, '~'};
    case Key::PageUp: return {5, '~'};
    case Key::PageDown: return {6, '~'};
    case Key::F5: return {15, '~'};
    case Key::F6: return {17, '~'};
    case Key::F7: return {18, '~'};
    case Key::F8: return {19, '~'};
    case Key::F9: return {20, '~'};
    case Key::F10: return {21, '~'};
    case Key::F11: return {23, '~'};
    case Key::F12: return {24, '~'};
    default: return {0, 0};
    }
}

CsiKeyCode progressiveCode(Key key) noexcept {
    switch (key) {
    case Key::Escape: return {27, 'u'};
    case Key::Enter: return {13, 'u'};
    case Key::Tab: return {9, 'u'};
    case Key::Backspace: return {127, 'u'};
    // F3 moved off `CSI R` because that final is also the cursor position report.
    case Key::F3: return {13, '~'};
    case Key::CapsLock: return {kCapsLock, 'u'};
    case Key::ScrollLock: return {kCapsLock + 1, 'u'};
    case Key::NumLock: return {kCapsLock + 2, 'u'};
    case Key::PrintScreen: return {kCapsLock + 3, 'u'};
    case Key::Pause: return {kCapsLock + 4, 'u'};
    case Key::Menu: return {kCapsLock + 5, 'u'};
    case Key::KpBegin: return {1, 'E'};
    case Key::Up: case Key::Down: case Key::Left: case Key::Right: case Key::Home: case Key::End:
    case Key::Insert: case Key::Delete: case Key::PageUp: case Key::PageDown:
    case Key::F1: case Key::F2: case Key::F4: case Key::F5: case Key::F6: case Key::F7:
    case Key::F8: case Key::F9: case Key::F10: case Key::F11: case Key::F12:
        return legacyCode(key);
    default: break;
    }
    if (inRange(key, Key::F13, Key::F35)) return {kF13 + offset(key, Key::F13), 'u'};
    if (inRange(key, Key::Kp0, Key::KpDelete)) return {kKp0 + offset(key, Key::Kp0), 'u'};
    if (inRange(key, Key::MediaPlay, Key::MuteVolume)) return {kMediaPlay + offset(key, Key::MediaPlay), 'u'};
    if (inRange(key, Key::LeftShift, Key::IsoLevel5Shift)) return {kLeftShift + offset(key, Key::LeftShift), 'u'};
    return {0, 0};
}

bool isModifierKey(Key key) noexcept { return inRange(key, Key::LeftShift, Key::IsoLevel5Shift); }

bool isLockKey(Key key) noexcept {
    return key == Key::CapsLock || key == Key::NumLock || key == Key::ScrollLock;
}

bool isFunctionKeyAboveF12(Key key) noexcept { return inRange(key, Key::F13, Key::F35); }

namespace {

// The keypad's keys that are not digits: the character each types, and the
// final of `SS3` it sends in application keypad mode.
struct KeypadSymbol {
    Key key;
    char character;
    char applicationFinal;
};
constexpr KeypadSymbol kKeypadSymbols[] = {
    {Key::KpDecimal, '.', 'n'},  {Key::KpDivide, '/', 'o'}, {Key::KpMultiply, '*', 'j'},
    {Key::KpSubtract, '-', 'm'}, {Key::KpAdd, '+', 'k'},    {Key::KpEnter, '\r', 'M'},
    {Key::KpEqual, '=', 'X'},    {Key::KpSeparator, ',', 'l'},
};

// A keypad key's entry in `column`, digits counting up from `zero`; 0 for
// any other key.
char keypadEntry(Key key, char zero, char KeypadSymbol::*column) noexcept {
    if (inRange(key, Key::Kp0, Key::Kp9)) return static_cast<char>(zero + offset(key, Key::Kp0));
    for (const KeypadSymbol& s : kKeypadSymbols)
        if (s.key == key) return s.*column;
    return 0;
}

} // namespace

char keypadCharacter(Key key) noexcept { return keypadEntry(key, '0', &KeypadSymbol::character); }

char applicationKeypadFinal(Key key) noexcept { return keypadEntry(key, 'p', &KeypadSymbol::applicationFinal); }

Key keypadNavigationTarget(Key key) noexcept {
    switch (key) {
    case Key::KpLeft: return Key::Left;
    case Key::KpRight: return Key::Right;
    case Key::KpUp: return Key::Up;
    case Key::KpDown: return Key::Down;
    case Key::KpPageUp: return Key::PageUp;
    case Key::KpPageDown: return Key::PageDown;
    case Key::KpHome: return Key::Home;
    case Key::KpEnd: return Key::End;
    case Key::KpInsert: return Key::Insert;
    case Key::KpDelete: return Key::Delete;
    default: return key;
    }
}

} // namespace zorvik::vt::KeyCodes
