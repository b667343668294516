/*
 * Searches a setting's text for the first control character it may not hold and words the refusal
 * that names it.
 */
#include "catalog/SettingText.h"

#include "text/Text.h"

#include <cstdio>

namespace zorvik::SettingText {

std::optional<char32_t> refusedControl(std::string_view text, Controls allowed) {
    // The loop header has no step: the fast path advances pos itself, and the other path relies on
    // decodeAt moving it past the character.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x20 && byte < 0x7F) { // the common case, without decoding
            ++pos;
            continue;
        }
        const char32_t c = text::decodeAt(text, pos);
        // Tested on the decoded character, since bytes 0x80 to 0x9F also occur inside ordinary
        // ones: "À" is C3 80 in UTF-8 and must pass.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control && !(c == '\t' && allowed == Controls::tab))
            return c;
    }
    return std::nullopt;
}

std::string controlRefusal(std::string_view what, char32_t control) {
    // Ample room: even eight hex digits need only 11 bytes with the prefix and the terminator. A
    // tab gives U+0009.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(control));
    return std::string(what) + " can't hold a control character (" + code + ").";
}

std::optional<std::string> controlRefusal(std::string_view what, std::string_view text, Controls allowed) {
    if (const auto c = refusedControl(text, allowed))
        return controlRefusal(what, *c);
    return std::nullopt;
}

} // namespace zorvik::SettingText
