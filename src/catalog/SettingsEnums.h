#pragma once

#include "vt/Modes.h"

#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {

// The settings' own enumerations. They are stored and exchanged by their
// string values; reading one from text matches exactly (case-sensitive),
// anything else gives none. The all…() lists are in picker order.

// The cursor setting is a shape in its steady form, "block", "underline" or
// "bar"; whether it blinks is a setting of its own. toString gives a
// blinking shape the name of its steady form.
std::string_view toString(vt::CursorShape v);
std::optional<vt::CursorShape> cursorShapeFromString(std::string_view s);
const std::vector<vt::CursorShape>& allCursorShapes();

enum class BellMode { off, audible, visual };

std::string_view toString(BellMode v);
std::optional<BellMode> bellModeFromString(std::string_view s);
const std::vector<BellMode>& allBellModes();

enum class RowDensity { comfortable, compact };

std::string_view toString(RowDensity v);
std::optional<RowDensity> rowDensityFromString(std::string_view s);
const std::vector<RowDensity>& allRowDensities();

} // namespace zorvik
