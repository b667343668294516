#include "vt/links/LineText.h"

#include "vt/Unicode.h"
#include "vt/input/ByteWriter.h"

namespace zorvik::vt {

void LineText::appendCell(std::string_view cluster) {
    cellOffsets.push_back(static_cast<std::uint32_t>(text.size()));
    if (cluster.empty()) text.push_back(' ');
    else text.append(cluster);
}

void LineText::appendWideContinuation() {
    cellOffsets.push_back(cellOffsets.empty() ? 0u : cellOffsets.back());
}

LineText LineText::fromUtf8(std::string_view utf8) {
    LineText line;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const char32_t cp = ByteWriter::nextUtf8(utf8, pos);
        const int width = Unicode::width(cp);
        if (width <= 0 && !line.cellOffsets.empty()) {
            line.text.append(utf8.substr(start, pos - start));  // joins the cell before
            continue;
        }
        line.appendCell(utf8.substr(start, pos - start));
        if (width >= 2) line.appendWideContinuation();
    }
    return line;
}

} // namespace zorvik::vt
