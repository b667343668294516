// Whole lines written without the parser: the same pens, links, printing,
// erasing and line feeds the output drawing them causes, without reading
// escape sequences back from text. A saved screen is written back this way.
#include <cstring>

#include "vt/Terminal.h"
#include "vt/Unicode.h"

namespace zorvik::vt {

namespace {

// The scalar of a well-formed 2-4 byte sequence at p and its length, or 0
// (the parser's decoder accepts exactly these).
int decodeSequence(const uint8_t* p, const uint8_t* end, char32_t& cp) {
    const uint8_t b = *p;
    const auto cont = [&](int i) { return end - p > i && (p[i] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF && cont(1)) {
        cp = char32_t((b & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
        cp = char32_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        cp = char32_t((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
        return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

bool printableAscii(uint8_t b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

uint16_t Terminal::styleId(const Style& style) { return internStyle(style); }

TextKind Terminal::textKind(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = p + text.size();
    // Eight bytes at a time while all are printable ASCII, then byte by byte.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (((w | (w + kOnes)) & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh)) break;
        p += 8;
    }
    while (p < end && printableAscii(*p)) ++p;
    if (p == end) return TextKind::Ascii;
    while (p < end) {
        if (*p < 0x80) {
            if (!printableAscii(*p)) return TextKind::Other;
            ++p;
            continue;
        }
        char32_t cp = 0;
        const int n = decodeSequence(p, end, cp);
        if (n == 0 || cp < 0xA0) return TextKind::Other;  // malformed, or a C1 control
        const uint8_t props = Unicode::properties(cp);
        const int cls = Unicode::boundaryClassOf(props);
        const bool alone = (Unicode::breaksBefore(cls) && Unicode::breaksAfter(cls)) || cls == Unicode::kBoundaryPictographic;
        if (Unicode::widthOf(props) < 1 || !alone) return TextKind::Other;
        p += n;
    }
    return TextKind::StandsAlone;
}

void Terminal::writeLine(std::span<const LineRun> runs, LineStart start) {
    switch (start) {
    case LineStart::AtCursor: lastValid_ = false; break;
    case LineStart::NextLine:
        linkId_ = 0;
        execute(0x0D);
        execute(0x0A);
        break;
    case LineStart::Continued: break;
    }
    // The id names its style in the table: taking it is what setting that
    // style would do, without looking it up again.
    const auto takePen = [this](uint16_t id) {
        if (id == attrId_) return;
        attr_ = styles_.at(id);
        attrId_ = id;
        eraseStyleValid_ = false;
        lastValid_ = false;
    };
    for (const LineRun& run : runs) {
        if (run.text.empty()) {
            linkId_ = 0;
            lastValid_ = false;
            if (run.erase) {
                takePen(run.style);
                eraseChars(run.blanks);
            }
            cursorForward(run.blanks);
            continue;
        }
        if (run.link != linkId_) {
            linkId_ = run.link;
            lastValid_ = false;
        }
        takePen(run.style);
        if (run.ascii) {
            printAscii(run.text.data(), run.text.size());
            continue;
        }
        const char* p = run.text.data();
        const char* const end = p + run.text.size();
        while (p < end) {
            const char* q = p;
            while (q < end && printableAscii(uint8_t(*q))) ++q;
            if (q != p) {
                printAscii(p, size_t(q - p));
                p = q;
                continue;
            }
            char32_t cp = 0;
            const int n = decodeSequence(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(end), cp);
            if (n == 0) {  // not from standsAlone text: skipped, never guessed at
                ++p;
                continue;
            }
            print(cp);
            p += n;
        }
    }
}

}  // namespace zorvik::vt
