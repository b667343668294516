#pragma once

#include <QColor>
#include <QPalette>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// An emulator palette entry with 16-bit components (0…65535).
struct PaletteColor {
    uint16_t red = 0, green = 0, blue = 0;
    bool operator==(const PaletteColor&) const = default;
};

// A colour theme: the terminal's colours and, derived from the background's
// brightness, the light or dark look of the interface. Themes are built in
// and never stored; only their id is. Colours are "#rrggbb".
struct Theme {
    std::string id;
    std::string name;
    std::string background;
    std::string foreground;
    std::string cursor;
    std::string selection;
    // Black, red, green, yellow, blue, magenta, cyan, white, then the
    // bright variants.
    std::array<std::string, 16> ansi;

    bool operator==(const Theme&) const = default;

    static const Theme& zorvikDark();
    static const Theme& snazzy();
    static const Theme& solarizedLight();
    // The built-ins, zorvikDark first.
    static const std::vector<Theme>& all();
    // The built-in with exactly this id, else zorvikDark.
    static const Theme& withID(std::string_view id);

    // "#rrggbb" (the "#" optional) as an opaque colour; anything but six
    // hex digits gives white. For the terminal view's single colours.
    static QColor nsColor(std::string_view hex);
    // The same rule for interface colours; bad text gives standardGrey().
    static QColor color(std::string_view hex);
    // Emulator palette colour: no length check, each 8-bit component
    // scaled by 257; text that is not hexadecimal gives black.
    static PaletteColor stColor(std::string_view hex);
    // The grey that stands in for a colour that cannot be read.
    static QColor standardGrey();

    // Brightness of the background in 0…1 (Rec. 601 weights).
    double bgLuminance() const;
    // Strictly brighter than half: a mid-grey 0x80 background is light.
    bool isLight() const;
    // Black on a light theme, white on a dark one; views draw hairlines,
    // fills and secondary text with it at low opacity.
    QColor ink() const;
    // The panel colour drawn on the background.
    QColor surface() const;

    // The interface's text in this theme, each tone readable (4.5:1) on
    // every panel the interface draws text on: the background, the surface
    // and the faint fills laid on them (rows, tiles, chips: up to
    // `deepestFill` of the ink). `primary`: titles and values, the
    // foreground (darker or lighter where the theme's own reads too
    // faintly); `secondary`: explanations, captions and details, the
    // foreground at about half strength; `tertiary`: hints, separators and
    // placeholders, fainter still where the theme allows. Opaque.
    enum class TextTone { primary, secondary, tertiary };
    QColor text(TextTone tone = TextTone::primary) const;
    // `colour` (a status, an accent) as text on the same panels: its hue
    // kept, its lightness moved only as far as reading it asks. Opaque.
    QColor legible(const QColor& colour) const;
    // The ink at this share over the surface is the deepest fill text
    // stands on.
    static constexpr double deepestFill = 0.16;

    // `from` moved toward `to` by amount (clamped to 0…1), opaque. An
    // invalid `from` counts as black, an invalid `to` as white.
    static QColor blended(const QColor& from, const QColor& to, double amount);

    // The application's light or dark look, as a palette for the whole
    // interface: Qt has no colour-scheme switch of its own, so a light
    // theme gets a light palette and a dark theme a dark one.
    QPalette appearancePalette() const { return appearancePalette(isLight()); }
    static QPalette appearancePalette(bool light);
};

namespace HexColor {
// Drops one leading "#" and reads the rest as an unsigned base-16 number.
// With requireSixDigits the rest must be exactly six characters. Only hex
// digits are accepted (no sign, no spaces); overflow fails.
std::optional<uint32_t> parse(std::string_view hex, bool requireSixDigits);
} // namespace HexColor

} // namespace zorvik
