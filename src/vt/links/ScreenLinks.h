#pragma once

#include "vt/RowSpaces.h"
#include "vt/links/LinkDetector.h"

#include <optional>
#include <string>

namespace zorvik::vt {

class Terminal;

// The link at one cell of the terminal: an OSC 8 hyperlink when the cell has
// one, otherwise a URL or path detected in the text of the cell's logical
// line (soft-wrapped rows joined).
struct CellLink {
    bool explicitHyperlink = false;
    std::string text;        // the hyperlink's URI, or the detected text as shown
    std::string parameters;  // the hyperlink's parameters ("id=…"); empty for detected links
    DetectedLinkKind kind = DetectedLinkKind::Url;  // detected links only
    std::string path;        // detected paths: without the :line[:column] suffix
    int line = 0;            // detected paths: the line of the suffix, else 0
    int column = 0;          // detected paths: the column of the suffix, else 0
    // The cells the link covers, first and last inclusive, in absolute lines
    // of the active buffer.
    int firstLine = 0;
    int firstColumn = 0;
    int lastLine = 0;
    int lastColumn = 0;
};

// The link at a column of an absolute line of the active buffer.
[[nodiscard]] std::optional<CellLink> linkAtCell(const Terminal& terminal, AbsoluteLine at, int column);

// The link at a cell of the view (row 0 is the top row in view).
[[nodiscard]] std::optional<CellLink> linkAtViewCell(const Terminal& terminal, ViewRow row, int column);

} // namespace zorvik::vt
