#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {

// The settings' own enumerations. They are stored and exchanged by their
// string values; reading one from text matches exactly (case-sensitive),
// anything else gives none. The all…() lists are in picker order.

enum class CursorStyleSetting { block, underline, bar };

std::string_view toString(CursorStyleSetting v);
std::optional<CursorStyleSetting> cursorStyleSettingFromString(std::string_view s);
const std::vector<CursorStyleSetting>& allCursorStyleSettings();

enum class BellMode { off, audible, visual };

std::string_view toString(BellMode v);
std::optional<BellMode> bellModeFromString(std::string_view s);
const std::vector<BellMode>& allBellModes();

enum class RowDensity { comfortable, compact };

std::string_view toString(RowDensity v);
std::optional<RowDensity> rowDensityFromString(std::string_view s);
const std::vector<RowDensity>& allRowDensities();

} // namespace zorvik
