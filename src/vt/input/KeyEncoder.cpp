#include "vt/input/KeyEncoder.h"

#include "vt/Unicode.h"
#include "vt/input/ByteWriter.h"
#include "vt/input/KeyEncoderParts.h"

namespace zorvik::vt {

std::string encodeKey(const KeyEvent& event, const KeyboardModes& modes) {
    if (modes.kittyFlags == 0) return KeyEncoding::encodeLegacy(event, modes);
    return KeyEncoding::encodeProgressive(event, modes);
}

namespace KeyEncoding {

void appendCsiKey(std::string& out, const CsiKey& key) {
    out += "\x1b[";
    const bool letterFinal = key.final != 'u' && key.final != '~';
    const bool hasType = key.type != KeyEventType::Press;
    const bool hasModifiers = key.modifiers != 0 || hasType;
    const bool hasText = !key.text.empty();
    if (!letterFinal || hasModifiers || hasText || key.shifted || key.baseLayout) {
        ByteWriter::appendDecimal(out, key.number);
    }
    if (key.shifted || key.baseLayout) {
        out.push_back(':');
        if (key.shifted) ByteWriter::appendDecimal(out, key.shifted);
        if (key.baseLayout) {
            out.push_back(':');
            ByteWriter::appendDecimal(out, key.baseLayout);
        }
    }
    if (hasModifiers || hasText) {
        out.push_back(';');
        if (hasModifiers) ByteWriter::appendDecimal(out, 1u + key.modifiers);
        if (hasType) {
            out.push_back(':');
            ByteWriter::appendDecimal(out, static_cast<unsigned>(key.type));
        }
    }
    if (hasText) {
        out.push_back(';');
        std::size_t pos = 0;
        bool first = true;
        while (pos < key.text.size()) {
            if (!first) out.push_back(':');
            first = false;
            ByteWriter::appendDecimal(out, ByteWriter::nextUtf8(key.text, pos));
        }
    }
    out.push_back(key.final);
}

bool producesText(const KeyEvent& event) {
    if (event.text.empty()) return false;
    std::size_t pos = 0;
    while (pos < event.text.size()) {
        const char32_t cp = ByteWriter::nextUtf8(event.text, pos);
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
    }
    return true;
}

std::string typedText(const KeyEvent& event) {
    if (!event.text.empty()) return event.text;
    std::string out;
    const bool shifted = (event.modifiers & ModShift) && event.shiftedCodepoint != 0;
    const char32_t cp = shifted ? event.shiftedCodepoint : event.codepoint;
    if (cp != 0) Unicode::appendUtf8(out, cp);
    return out;
}

} // namespace KeyEncoding
} // namespace zorvik::vt
