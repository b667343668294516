/*
 * Holds the built-in themes as hex text and derives the interface's colours from it on each call.
 * The text goes through HexColor::parse, and each caller picks its own fallback for text that does
 * not parse. The background's brightness decides between light and dark, which sets the ink and
 * the surface. Text tones are blended over that surface, then adjusted by Contrast::readable
 * against the panels they may stand on.
 */
#include "catalog/Theme.h"

#include "catalog/Contrast.h"

#include <algorithm>

namespace zorvik {

namespace HexColor {
std::optional<uint32_t> parse(std::string_view hex, bool requireSixDigits) {
    if (!hex.empty() && hex.front() == '#')
        hex.remove_prefix(1);
    // A lone "#" is empty by now and fails in both modes.
    if (hex.empty() || (requireSixDigits && hex.size() != 6))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Tested before the shift, which would otherwise push the top digit out. Leading zeros
        // cost nothing: sixteen significant digits fit, a seventeenth fails.
        if (value > (UINT64_MAX >> 4))
            return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    // Only the low 24 bits carry colour; higher bits of a long value are
    // ignored like the components' masks ignore them.
    return static_cast<uint32_t>(value & 0xffffffu);
}
} // namespace HexColor

namespace {

QColor fromRGB(uint32_t v) {
    return QColor::fromRgb((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

Theme makeTheme(std::string id, std::string name, std::string bg, std::string fg, std::string cursor,
                std::string selection, std::array<std::string, 16> ansi) {
    return Theme{std::move(id), std::move(name), std::move(bg), std::move(fg), std::move(cursor),
                 std::move(selection), std::move(ansi)};
}

} // namespace

// These indexes follow the order of the list in all(); reordering it also changes the fallback of
// withID().
const Theme& Theme::zorvikDark() { return all()[0]; }
const Theme& Theme::snazzy() { return all()[1]; }
const Theme& Theme::solarizedLight() { return all()[2]; }

const std::vector<Theme>& Theme::all() {
    // Built once, on the first call, and const afterwards, so references to its elements stay
    // valid while the program runs.
    static const std::vector<Theme> themes{
        makeTheme("zorvik-dark", "Zorvik Dark", "#0d0f16", "#e8eaed", "#ffb000", "#33415e",
                  {"#1b1d26", "#e74c3c", "#2ecc71", "#ffb000", "#3498db", "#9b59b6", "#1abc9c", "#c3c8d2",
                   "#4b5563", "#ff6b5e", "#5be584", "#ffd166", "#5dade2", "#c39bd3", "#48c9b0", "#f5f6fa"}),
        makeTheme("snazzy", "Snazzy", "#282a36", "#eff0eb", "#97979b", "#454962",
                  {"#282a36", "#ff5c57", "#5af78e", "#f3f99d", "#57c7ff", "#ff6ac1", "#9aedfe", "#f1f1f0",
                   "#686868", "#ff5c57", "#5af78e", "#f3f99d", "#57c7ff", "#ff6ac1", "#9aedfe", "#eff0eb"}),
        // Solarized's bright entries are its base tones plus orange and violet.
        makeTheme("solarized-light", "Solarized Light", "#fdf6e3", "#657b83", "#586e75", "#eee8d5",
                  {"#073642", "#dc322f", "#859900", "#b58900", "#268bd2", "#d33682", "#2aa198", "#eee8d5",
                   "#002b36", "#cb4b16", "#586e75", "#657b83", "#839496", "#6c71c4", "#93a1a1", "#fdf6e3"}),
    };
    return themes;
}

const Theme& Theme::withID(std::string_view id) {
    // The match is case-sensitive: "Snazzy" finds nothing and gives zorvikDark.
    for (const Theme& t : all())
        if (t.id == id)
            return t;
    return zorvikDark();
}

QColor Theme::standardGrey() { return QColor::fromRgb(0x8e, 0x8e, 0x93); }

QColor Theme::nsColor(std::string_view hex) {
    auto v = HexColor::parse(hex, true);
    return v ? fromRGB(*v) : QColor(Qt::white);
}

QColor Theme::color(std::string_view hex) {
    auto v = HexColor::parse(hex, true);
    return v ? fromRGB(*v) : standardGrey();
}

PaletteColor Theme::stColor(std::string_view hex) {
    uint32_t v = HexColor::parse(hex, false).value_or(0);
    // 257 is 0x101, so a byte is repeated: 0x80 becomes 0x8080 and 0xff becomes 65535, the full
    // range. The mask is needed because v >> 8 still carries red above green.
    auto scale = [](uint32_t c) { return static_cast<uint16_t>((c & 0xff) * 257); };
    return PaletteColor{scale(v >> 16), scale(v >> 8), scale(v)};
}

double Theme::bgLuminance() const {
    // A background that does not parse counts as black, so the theme is dark.
    auto v = HexColor::parse(background, false);
    if (!v)
        return 0;
    double r = (*v >> 16) & 0xff, g = (*v >> 8) & 0xff, b = *v & 0xff;
    // "#fdf6e3" gives about 0.96, "#0d0f16" about 0.06.
    return (0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
}

bool Theme::isLight() const { return bgLuminance() > 0.5; }

QColor Theme::ink() const { return isLight() ? QColor(Qt::black) : QColor(Qt::white); }

QColor Theme::surface() const {
    QColor base = color(background);
    return isLight() ? blended(base, Qt::black, 0.04) : blended(base, Qt::white, 0.03);
}

QColor Theme::legible(const QColor& colour) const {
    // Lighter panels first, the deepest last: each step only moves the
    // colour further from the panels, so it ends readable on all of them.
    QColor out = colour;
    // Each pass starts from the previous result. The last two panels depend on isLight(), through
    // surface() and ink().
    for (const QColor& panel : {color(background), surface(), blended(surface(), ink(), deepestFill)})
        out = Contrast::readable(out, panel);
    return out;
}

QColor Theme::text(TextTone tone) const {
    // The share of the foreground over the surface each tone starts from.
    static constexpr double strength[] = {1.0, 0.55, 0.38};
    // The array is indexed by the enum's value, so its order must match TextTone. In zorvikDark,
    // secondary red starts near 20 + 0.55 * (232 - 20), about 137, before legible() adjusts it.
    return legible(blended(surface(), color(foreground), strength[static_cast<int>(tone)]));
}

QColor Theme::blended(const QColor& from, const QColor& to, double amount) {
    QColor a = from.isValid() ? from.toRgb() : QColor(Qt::black);
    QColor b = to.isValid() ? to.toRgb() : QColor(Qt::white);
    double t = std::clamp(amount, 0.0, 1.0);
    // An amount of 0 gives `from` and 1 gives `to`; the alpha of both inputs is dropped.
    auto mix = [t](float x, float y) { return x + t * (y - x); };
    return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())),
                            static_cast<float>(mix(a.greenF(), b.greenF())),
                            static_cast<float>(mix(a.blueF(), b.blueF())), 1.0f);
}

} // namespace zorvik
