#pragma once

#include "vt/input/KeyEvent.h"

#include <string>
#include <string_view>

namespace zorvik::vt::test {

// Escape sequences written readably in test tables: "\x1b" as ESC, other
// controls as ^X or <hex>, so a failing row shows what was sent.
inline std::string visible(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x1b) {
            out += "ESC ";
        } else if (u < 0x20) {
            out += '^';
            out += static_cast<char>(u + '@');
            out += ' ';
        } else if (u == 0x7f) {
            out += "DEL ";
        } else if (u >= 0x80) {
            static const char* hex = "0123456789abcdef";
            out += '<';
            out += hex[u >> 4];
            out += hex[u & 15];
            out += '>';
        } else {
            out += c;
        }
    }
    return out;
}

inline KeyEvent charKey(char32_t cp, KeyModifiers mods = 0, std::string text = {}, char32_t shifted = 0) {
    KeyEvent e;
    e.key = Key::Character;
    e.codepoint = cp;
    e.shiftedCodepoint = shifted;
    e.modifiers = mods;
    e.text = std::move(text);
    return e;
}

inline KeyEvent namedKey(Key key, KeyModifiers mods = 0, std::string text = {}) {
    KeyEvent e;
    e.key = key;
    e.modifiers = mods;
    e.text = std::move(text);
    return e;
}

inline KeyEvent withType(KeyEvent e, KeyEventType type) {
    e.type = type;
    return e;
}

// Cyrillic "с" typed on a layout whose base (US) key is "c".
inline KeyEvent cyrillicEs(KeyModifiers mods) {
    KeyEvent e = charKey(U'с', mods, "с");
    e.baseLayoutCodepoint = 'c';
    return e;
}

} // namespace zorvik::vt::test
