// The progressive keyboard protocol: with flags set by the program, key
// events go out as `CSI … u` (or `CSI 1 ; mods letter`, `CSI n ; mods ~`)
// sequences carrying modifiers, event types, alternate keys and text.
#include "vt/Modes.h"
#include "vt/input/ByteWriter.h"
#include "vt/input/KeyEncoderParts.h"

namespace zorvik::vt::KeyEncoding {
namespace {

char32_t unshiftedNumber(char32_t cp) {
    // The key is always named by its unshifted form; guard against a caller
    // that handed over the shifted letter.
    if (cp >= 'A' && cp <= 'Z') return cp - 'A' + 'a';
    return cp;
}

} // namespace

std::string encodeProgressive(const KeyEvent& event, const KeyboardModes& modes) {
    const std::uint8_t flags = modes.kittyFlags;
    const bool reportTypes = flags & kKittyReportEvents;
    const bool reportAll = flags & kKittyReportAllAsEscapes;
    const bool disambiguate = (flags & kKittyDisambiguate) || reportAll;
    const bool reportAlternates = flags & kKittyReportAlternates;
    const bool reportText = (flags & kKittyReportText) && reportAll;

    if (event.type == KeyEventType::Release && !reportTypes) return {};
    const KeyEventType type = reportTypes ? event.type : KeyEventType::Press;
    // Lock state is only reported to programs that asked for every key as an
    // escape code; otherwise Caps Lock would turn plain keys into sequences.
    const KeyModifiers mods = reportAll ? event.modifiers : (event.modifiers & ~kLockModifiers);
    const Key key = event.key;

    if ((KeyCodes::isModifierKey(key) || KeyCodes::isLockKey(key)) && !reportAll) return {};

    KeyEvent pressed = event;
    pressed.type = KeyEventType::Press;

    // Enter, Tab and Backspace keep their legacy bytes when unmodified (and
    // send no releases), so a user can still type `reset` after a program
    // that turned the flags on has crashed.
    if ((key == Key::Enter || key == Key::Tab || key == Key::Backspace) && !reportAll) {
        if (type == KeyEventType::Release) return {};
        if (mods == 0 || !disambiguate) return encodeLegacy(pressed, modes);
    }

    const bool keypadText = KeyCodes::keypadCharacter(key) != 0 && key != Key::KpEnter;
    const bool textKey = key == Key::Character || keypadText;

    if (key == Key::Character && event.codepoint == 0) {
        // Input-method text has no key behind it.
        if (type == KeyEventType::Release || event.text.empty()) return {};
        if (!reportText) return event.text;
        CsiKey csi;
        csi.text = event.text;
        std::string out;
        appendCsiKey(out, csi);
        return out;
    }

    if (textKey && !reportAll) {
        const bool plainText = (mods & ~ModShift) == 0;
        if (plainText && type != KeyEventType::Release) {
            if (keypadText) {
                const std::string typed = producesText(event) ? event.text
                                                              : std::string(1, KeyCodes::keypadCharacter(key));
                return typed;
            }
            return typedText(event);
        }
        if (!plainText && !disambiguate && type != KeyEventType::Release) return encodeLegacy(pressed, modes);
    } else if (!textKey && !disambiguate && type == KeyEventType::Press) {
        return encodeLegacy(pressed, modes);
    }

    CsiKey csi;
    csi.modifiers = mods;
    csi.type = type;
    if (key == Key::Character) {
        csi.number = unshiftedNumber(event.codepoint);
        if (reportAlternates) {
            if ((mods & ModShift) && event.shiftedCodepoint != 0 && event.shiftedCodepoint != csi.number) {
                csi.shifted = event.shiftedCodepoint;
            }
            if (event.baseLayoutCodepoint != 0 && event.baseLayoutCodepoint != csi.number) {
                csi.baseLayout = event.baseLayoutCodepoint;
            }
        }
    } else {
        const KeyCodes::CsiKeyCode code = KeyCodes::progressiveCode(key);
        if (code.number == 0) return {};
        csi.number = code.number;
        csi.final = code.final;
    }
    if (reportText && type != KeyEventType::Release && textKey) {
        if (producesText(event)) csi.text = event.text;
        else if (keypadText) csi.text = std::string(1, KeyCodes::keypadCharacter(key));
    }
    std::string out;
    appendCsiKey(out, csi);
    return out;
}

} // namespace zorvik::vt::KeyEncoding
