#pragma once

#include <array>
#include <string_view>

namespace zorvik {

// The colours offered for groups and single sessions, in menu order; the
// control commands take the same names.
struct PaletteEntry {
    std::string_view name;
    std::string_view hex;
    std::string_view swatch; // shown before the name in menus
};

inline constexpr std::array<PaletteEntry, 7> colorPalette{{
    {"Red", "#e74c3c", "🔴"},
    {"Orange", "#e67e22", "🟠"},
    {"Yellow", "#f1c40f", "🟡"},
    {"Green", "#2ecc71", "🟢"},
    {"Blue", "#3498db", "🔵"},
    {"Purple", "#9b59b6", "🟣"},
    {"Grey", "#95a5a6", "⚪"},
}};

} // namespace zorvik
