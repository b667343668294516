#pragma once

#include "catalog/AgentKind.h"

#include <QColor>
#include <QImage>
#include <QSize>

#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// Zorvik's own monochrome icon set, looked up by symbol name
// ("circle.dotted", "arrow.triangle.branch", …), so code that picks an
// image by name reads the same as the status and row-part tables.
// Symbols are drawn in one colour of the caller's choice; the files use
// black for ink and white for cut-outs.
namespace SymbolImage {

// Every symbol name in the set, sorted.
std::vector<std::string> names();

bool exists(std::string_view name);

// The symbol drawn at `size` device pixels in `color`, on transparency.
// A null image when the set has no such symbol or `size` is empty.
QImage render(std::string_view name, QSize size, const QColor& color);

} // namespace SymbolImage

namespace AgentMarks {

// Codex's mark is a template: drawn in the current text colour. The
// others keep their own colours.
bool isTemplate(AgentKind kind);

// The kind's mark at `size` device pixels; `textColor` tints a template
// mark. A null image when the mark is missing.
QImage markImage(AgentKind kind, QSize size, const QColor& textColor);

} // namespace AgentMarks
} // namespace zorvik
