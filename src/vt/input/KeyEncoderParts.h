#pragma once

#include "vt/input/KeyCodes.h"
#include "vt/input/KeyEvent.h"

#include <string>

// Pieces shared by the legacy and the progressive key encoders.
namespace zorvik::vt::KeyEncoding {

[[nodiscard]] std::string encodeLegacy(const KeyEvent& event, const KeyboardModes& modes);
[[nodiscard]] std::string encodeProgressive(const KeyEvent& event, const KeyboardModes& modes);

// One `CSI number[:shifted[:base]] ; modifiers[:type] ; text final` sequence.
struct CsiKey {
    std::uint32_t number = 0;
    char final = 'u';
    char32_t shifted = 0;        // 0: not reported
    char32_t baseLayout = 0;     // 0: not reported
    KeyModifiers modifiers = 0;
    KeyEventType type = KeyEventType::Press;  // reported when not Press
    std::string text;            // UTF-8; reported as codepoints when not empty
};
void appendCsiKey(std::string& out, const CsiKey& key);

// True when the event's text is non-empty and holds no control characters.
[[nodiscard]] bool producesText(const KeyEvent& event);

// The text a character key types: its text, else its (shifted) codepoint.
[[nodiscard]] std::string typedText(const KeyEvent& event);

} // namespace zorvik::vt::KeyEncoding
