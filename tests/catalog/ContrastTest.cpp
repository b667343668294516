#include "catalog/Contrast.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(Contrast, RatiosFollowRelativeLuminance) {
    EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::white), 1.0, 1e-9);
    // The amber of "Your turn" on a light row, as measured on screen.
    EXPECT_NEAR(Contrast::ratio(QColor("#ffb000"), QColor("#f3ecda")), 1.6, 0.1);
    // A translucent text counts as drawn over its background.
    QColor half = Qt::black;
    half.setAlphaF(0.5f);
    EXPECT_NEAR(Contrast::ratio(half, Qt::white), Contrast::ratio(QColor::fromRgbF(0.5f, 0.5f, 0.5f), Qt::white),
                0.01);
}

// Too faint a text moves only in lightness, away from its background, just
// far enough; one that already reads is left as it is.
TEST(Contrast, ReadableKeepsTheHueAndMovesLightnessJustEnough) {
    const struct {
        const char* text;
        const char* background;
    } cases[] = {
        {"#ffb000", "#f3ecda"}, {"#2ecc71", "#fdf6e3"}, {"#a970ff", "#f3ecda"}, {"#8a8f98", "#fdf6e3"},
        {"#3498db", "#2b2d38"}, {"#4b5563", "#0d0f16"}, {"#e74c3c", "#3a3c48"}, {"#657b83", "#fdf6e3"},
    };
    for (const auto& c : cases) {
        const QColor text(c.text), background(c.background);
        const QColor fixed = Contrast::readable(text, background);
        EXPECT_GE(Contrast::ratio(fixed, background), Contrast::textMinimum) << c.text << " on " << c.background;
        EXPECT_LT(Contrast::ratio(fixed, background), Contrast::textMinimum + 0.15) << c.text << ": no further";
        if (text.toHsl().hslSaturationF() > 0.05f) {
            EXPECT_NEAR(fixed.toHsl().hslHueF(), text.toHsl().hslHueF(), 0.02) << c.text;
        }
    }
    EXPECT_EQ(Contrast::readable(QColor("#1d1d1f"), Qt::white), QColor("#1d1d1f"));
    EXPECT_EQ(Contrast::readable(QColor("#e8eaed"), QColor("#0d0f16")), QColor("#e8eaed"));
}

} // namespace
} // namespace zorvik
