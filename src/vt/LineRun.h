#pragma once

#include <cstdint>
#include <string_view>

namespace zorvik::vt {

// One stretch of a line given whole to Terminal::writeLine: characters in one
// pen and link, or cells the cursor passes over. Ids come from the same
// terminal's styleId() and linkIdFor().
struct LineRun {
    std::string_view text;  // TextKind::Ascii or TextKind::StandsAlone characters; empty: blanks
    int blanks = 0;         // text empty: cells passed over (at least 1)
    uint32_t style = 0;     // text: the pen; erased blanks: the pen they are erased with
    uint32_t link = 0;      // text: the hyperlink (0 none)
    bool erase = false;     // blanks: erased in the pen's background first
    bool ascii = false;     // the text is TextKind::Ascii: printed as one stretch, unread
};

// What Terminal::writeLine can print of a text.
enum class TextKind : uint8_t {
    Ascii,        // printable ASCII only
    StandsAlone,  // well-formed, printable, one or two cells per scalar, and every
                  // scalar a grapheme cluster of its own among the others (no mark,
                  // joiner, selector, regional indicator or Hangul jamo; pictographs
                  // are in)
    Other,        // anything else: controls, malformed bytes, clusters
};

// Where a line given to writeLine begins.
enum class LineStart : uint8_t {
    AtCursor,   // where the cursor is
    NextLine,   // on the next line: carriage return and line feed, as a new line of output
    Continued,  // where the previous line left off: a cursor waiting at the margin wraps
};

}  // namespace zorvik::vt
