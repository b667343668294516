#pragma once

#include "catalog/AgentKind.h"

#include <QColor>
#include <QPixmap>

#include <string_view>

namespace zorvik::SymbolPixmaps {

// A symbol of the icon set at a logical size in a colour, rendered once per
// (name, size, colour, device pixel ratio) and kept: rows draw the same few
// glyphs hundreds of times per redraw. Null when the set has no such symbol.
QPixmap symbol(std::string_view name, double logicalSize, const QColor& color, double dpr);

// The agent's mark fitted into a square of `logicalSize`; null when missing.
QPixmap agentMark(AgentKind kind, double logicalSize, const QColor& textColor, double dpr);

} // namespace zorvik::SymbolPixmaps
