#include "vt/input/PasteEncoder.h"

#include "vt/Unicode.h"
#include "vt/input/ByteWriter.h"

namespace zorvik::vt {

std::string encodePaste(std::string_view utf8, bool bracketed) {
    std::string out;
    out.reserve(utf8.size() + (bracketed ? 12 : 0));
    if (bracketed) out += "\x1b[200~";
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const char32_t cp = ByteWriter::nextUtf8(utf8, pos);
        if (cp == '\r') {
            out.push_back('\r');
            if (pos < utf8.size() && utf8[pos] == '\n') ++pos;
            continue;
        }
        if (cp == '\n') {
            out.push_back('\r');
            continue;
        }
        if (cp == '\t') {
            out.push_back('\t');
            continue;
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) continue;
        if (cp == 0xFFFD && pos - start == 1) {  // a malformed byte, not a real U+FFFD
            Unicode::appendUtf8(out, 0xFFFD);
            continue;
        }
        out.append(utf8.substr(start, pos - start));
    }
    if (bracketed) out += "\x1b[201~";
    return out;
}

} // namespace zorvik::vt
