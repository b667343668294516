// xterm's key encoding, used while the program has asked for no keyboard
// enhancement. Combinations xterm cannot express go out in the progressive
// protocol's `CSI u` form, which programs that do not know it ignore.
#include "vt/Unicode.h"
#include "vt/input/ByteWriter.h"
#include "vt/input/KeyEncoderParts.h"

namespace zorvik::vt::KeyEncoding {
namespace {

using KeyCodes::CsiKeyCode;

constexpr KeyModifiers kExtraModifiers = ModSuper | ModHyper | ModMeta;

// The control byte Ctrl makes of an ASCII key, as xterm sends it: every key
// from '@' to '~' is masked to its low five bits, the digit row 2-8 gives
// NUL, ESC … DEL, and '/' and '-' give ^_ (undo in readline and emacs).
// -1 for keys Ctrl leaves alone (the rest of the punctuation row).
int controlByte(char32_t key) {
    if (key >= '@' && key <= '~') return static_cast<int>(key & 0x1F);
    switch (key) {
    case ' ': case '2': return 0;
    case '3': return 27;
    case '4': return 28;
    case '5': return 29;
    case '6': return 30;
    case '7': case '/': case '-': return 31;
    case '8': case '?': return 127;
    default: return -1;
    }
}

bool isCursorFinal(char final) {
    return final == 'A' || final == 'B' || final == 'C' || final == 'D' || final == 'E' ||
           final == 'F' || final == 'H';
}

std::string csiKey(std::uint32_t number, char final, KeyModifiers mods) {
    CsiKey key;
    key.number = number;
    key.final = final;
    key.modifiers = mods;
    std::string out;
    appendCsiKey(out, key);
    return out;
}

std::string csiU(std::uint32_t number, KeyModifiers mods) { return csiKey(number, 'u', mods); }

std::string withAlt(std::string body, KeyModifiers mods, const KeyboardModes& modes) {
    if ((mods & ModAlt) && modes.altSendsEscape && !body.empty()) body.insert(body.begin(), '\x1b');
    return body;
}

std::string functionKey(CsiKeyCode code, KeyModifiers mods, const KeyboardModes& modes) {
    std::string out;
    if (mods == 0) {
        const bool ss3 = (code.final >= 'P' && code.final <= 'S') ||
                         (modes.applicationCursor && isCursorFinal(code.final));
        out = ss3 ? "\x1bO" : "\x1b[";
        if (code.final == '~') ByteWriter::appendDecimal(out, code.number);
    } else {
        out = "\x1b[";
        ByteWriter::appendDecimal(out, code.number);
        out.push_back(';');
        ByteWriter::appendDecimal(out, 1u + mods);
    }
    out.push_back(code.final);
    return out;
}

// An ASCII key for Ctrl to act on: the key itself, else the same physical key
// on a US layout, so Ctrl+C still interrupts under a Cyrillic layout.
char32_t asciiKeyFor(const KeyEvent& event) {
    if (event.codepoint != 0 && event.codepoint < 0x80) return event.codepoint;
    if (event.baseLayoutCodepoint != 0 && event.baseLayoutCodepoint < 0x80) return event.baseLayoutCodepoint;
    return 0;
}

std::string characterKey(const KeyEvent& event, KeyModifiers mods, const KeyboardModes& modes) {
    if (event.codepoint == 0) return event.text;  // input-method text: no key to modify
    if (mods & kExtraModifiers) return csiU(event.codepoint, mods);
    if (!(mods & ModCtrl)) return withAlt(typedText(event), mods, modes);

    const char32_t key = asciiKeyFor(event);
    if (key == 0) return csiU(event.codepoint, mods);
    int control = -1;
    // Ctrl+Shift+- is Ctrl+_ and Ctrl+Shift+2 is Ctrl+@: the shifted symbol decides.
    if ((mods & ModShift) && event.shiftedCodepoint != 0 && event.shiftedCodepoint < 0x80 &&
        !(key >= 'a' && key <= 'z')) {
        control = controlByte(event.shiftedCodepoint);
    }
    if (control < 0) control = controlByte(key);
    std::string body;
    if (control >= 0) body.push_back(static_cast<char>(control));
    else Unicode::appendUtf8(body, key);
    return withAlt(std::move(body), mods, modes);
}

} // namespace

std::string encodeLegacy(const KeyEvent& event, const KeyboardModes& modes) {
    if (event.type == KeyEventType::Release) return {};
    const KeyModifiers mods = event.modifiers & ~kLockModifiers;
    const Key key = event.key;
    if (KeyCodes::isModifierKey(key) || KeyCodes::isLockKey(key)) return {};

    if (const CsiKeyCode code = KeyCodes::legacyCode(key); code.number != 0) {
        return functionKey(code, mods, modes);
    }

    if (const char kp = KeyCodes::keypadCharacter(key); kp != 0) {
        if (modes.applicationKeypad && mods == 0) {
            return std::string("\x1bO") + KeyCodes::applicationKeypadFinal(key);
        }
        KeyEvent plain = event;
        if (key == Key::KpEnter) {
            plain.key = Key::Enter;
            return encodeLegacy(plain, modes);
        }
        plain.key = Key::Character;
        plain.codepoint = static_cast<unsigned char>(kp);
        plain.shiftedCodepoint = 0;
        if (plain.text.empty() || !producesText(plain)) plain.text = std::string(1, kp);
        return characterKey(plain, mods, modes);
    }

    const bool extra = (mods & kExtraModifiers) != 0;
    switch (key) {
    case Key::Character:
        return characterKey(event, mods, modes);
    case Key::Enter:
        if (extra) return csiU(13, mods);
        return withAlt(modes.newLineMode ? "\r\n" : "\r", mods, modes);
    case Key::Escape:
        if (extra) return csiU(27, mods);
        return withAlt("\x1b", mods, modes);
    case Key::Backspace:
        if (extra) return csiU(127, mods);
        return withAlt(((mods & ModCtrl) != 0) != modes.backarrowSendsBackspace ? "\x08" : "\x7f", mods, modes);
    case Key::Tab:
        if (extra) return csiU(9, mods);
        return withAlt((mods & ModShift) ? "\x1b[Z" : "\t", mods, modes);
    default:
        break;
    }
    // F13 and up, media keys, Menu, Print Screen, Pause: no xterm form.
    if (const CsiKeyCode code = KeyCodes::progressiveCode(key); code.number != 0) {
        return csiKey(code.number, code.final, mods);
    }
    return {};
}

} // namespace zorvik::vt::KeyEncoding
