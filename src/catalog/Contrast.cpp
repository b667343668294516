#include "catalog/Contrast.h"

#include <algorithm>
#include <cmath>

namespace zorvik::Contrast {
namespace {

constexpr double roundingMargin = 0.05;

double linear(float channel) {
    const double c = channel;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor over(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb(), b = bottom.toRgb();
    const float a = t.alphaF();
    return QColor::fromRgbF(t.redF() * a + b.redF() * (1 - a), t.greenF() * a + b.greenF() * (1 - a),
                            t.blueF() * a + b.blueF() * (1 - a), 1.0f);
}

double ratioOpaque(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

double luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ratio(const QColor& text, const QColor& background) {
    return ratioOpaque(over(text, background), background);
}

QColor readable(const QColor& text, const QColor& background, double minimum) {
    const QColor flat = over(text, background);
    if (ratioOpaque(flat, background) >= minimum)
        return flat;
    // A little past the minimum, so drawing in 8-bit channels cannot round
    // the text back below it.
    minimum += roundingMargin;
    // Black and white stand equally far from a background of this
    // luminance; lighter backgrounds take darker text.
    const bool darken = luminance(background) > 0.179;
    const QColor hsl = flat.toHsl();
    const float hue = hsl.hslHueF(), saturation = hsl.hslSaturationF();
    float near = hsl.lightnessF(), far = darken ? 0.0f : 1.0f;
    const auto at = [&](float lightness) { return QColor::fromHslF(hue, saturation, lightness).toRgb(); };
    if (ratioOpaque(at(far), background) < minimum)
        return at(far);
    // The least move that reaches the minimum: contrast grows steadily
    // as the lightness moves away from the background.
    for (int i = 0; i < 24; ++i) {
        const float mid = (near + far) / 2;
        if (ratioOpaque(at(mid), background) >= minimum)
            far = mid;
        else
            near = mid;
    }
    return at(far);
}

} // namespace zorvik::Contrast
