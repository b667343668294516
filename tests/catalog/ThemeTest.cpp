#include "catalog/Theme.h"
#include "catalog/Contrast.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace zorvik;

namespace {
QColor rgb(int r, int g, int b) { return QColor::fromRgb(r, g, b); }
} // namespace

TEST(Theme, BuiltInsInOrderAndLookupFallsBack) {
    const auto& all = Theme::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "zorvik-dark");
    EXPECT_EQ(all[1].id, "snazzy");
    EXPECT_EQ(all[2].id, "solarized-light");
    EXPECT_EQ(all[0].name, "Zorvik Dark");
    EXPECT_EQ(all[2].name, "Solarized Light");
    EXPECT_EQ(Theme::withID("snazzy").name, "Snazzy");
    EXPECT_EQ(Theme::withID("solarized-light"), Theme::solarizedLight());
    EXPECT_EQ(Theme::withID("Snazzy").id, "zorvik-dark");
    EXPECT_EQ(Theme::withID("no-such-theme").id, "zorvik-dark");
    EXPECT_EQ(Theme::withID("").id, "zorvik-dark");
    // Every built-in colour is well formed.
    for (const Theme& t : all) {
        for (const auto& c : {t.background, t.foreground, t.cursor, t.selection})
            EXPECT_TRUE(HexColor::parse(c, true)) << t.id << " " << c;
        for (const auto& c : t.ansi)
            EXPECT_TRUE(HexColor::parse(c, true)) << t.id << " " << c;
    }
    EXPECT_EQ(Theme::zorvikDark().ansi[3], "#ffb000");
    EXPECT_EQ(Theme::snazzy().ansi[8], "#686868");
    EXPECT_EQ(Theme::solarizedLight().ansi[13], "#6c71c4");
}

TEST(Theme, HexConverters) {
    struct Case {
        const char* text;
        QColor ns;    // white on failure
        QColor color; // grey on failure
        PaletteColor st;
    };
    const QColor white(Qt::white), grey = Theme::standardGrey();
    const Case cases[] = {
        {"#ffb000", rgb(0xff, 0xb0, 0x00), rgb(0xff, 0xb0, 0x00), {65535, 45232, 0}},
        {"ffb000", rgb(0xff, 0xb0, 0x00), rgb(0xff, 0xb0, 0x00), {65535, 45232, 0}},
        {"#FFB000", rgb(0xff, 0xb0, 0x00), rgb(0xff, 0xb0, 0x00), {65535, 45232, 0}},
        {"#0d0f16", rgb(0x0d, 0x0f, 0x16), rgb(0x0d, 0x0f, 0x16), {0x0d * 257, 0x0f * 257, 0x16 * 257}},
        // Short forms: a small number to the palette, refused by the others.
        {"fff", white, grey, {0, 0x0f * 257, 0xff * 257}},
        {"#fff", white, grey, {0, 0x0f * 257, 0xff * 257}},
        // Seven digits: too long for the checked converters.
        {"#ffb0001", white, grey, {0xfb * 257, 0x00, 0x01 * 257}},
        {"#ffb00g", white, grey, {0, 0, 0}},
        {"zzzzzz", white, grey, {0, 0, 0}},
        {"#", white, grey, {0, 0, 0}},
        {"", white, grey, {0, 0, 0}},
        {"##ffb000", white, grey, {0, 0, 0}},
        {"+fb000", white, grey, {0, 0, 0}},
        {" ffb000", white, grey, {0, 0, 0}},
        {"ffffffffffffffffffff", white, grey, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Theme::nsColor(c.text), c.ns);
        EXPECT_EQ(Theme::color(c.text), c.color);
        EXPECT_EQ(Theme::stColor(c.text), c.st);
        EXPECT_EQ(Theme::nsColor(c.text).alpha(), 255);
    }
    EXPECT_NE(grey, white);
}

TEST(Theme, LuminanceGivesAppearanceAndInk) {
    struct Case {
        const char* background;
        double luminance;
        bool light;
    };
    const Case cases[] = {
        {"#0d0f16", 0.060, false}, {"#282a36", 0.168, false}, {"#fdf6e3", 0.964, true},
        {"#808080", 0.502, true},  {"#7f7f7f", 0.498, false}, {"#ffffff", 1.0, true},
        {"#000000", 0.0, false},   {"not a colour", 0.0, false},
        // No length check: three digits are a small, dark number.
        {"#fff", (0.587 * 0x0f + 0.114 * 0xff) / 255, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        Theme t = Theme::zorvikDark();
        t.background = c.background;
        EXPECT_NEAR(t.bgLuminance(), c.luminance, 0.0015);
        EXPECT_EQ(t.isLight(), c.light);
        EXPECT_EQ(t.ink(), c.light ? QColor(Qt::black) : QColor(Qt::white));
    }
    EXPECT_FALSE(Theme::zorvikDark().isLight());
    EXPECT_FALSE(Theme::snazzy().isLight());
    EXPECT_TRUE(Theme::solarizedLight().isLight());
}

TEST(Theme, BlendingAndSurface) {
    const QColor a = rgb(0, 100, 200), b = rgb(200, 0, 100);
    EXPECT_EQ(Theme::blended(a, b, -1).rgb(), a.rgb());
    EXPECT_EQ(Theme::blended(a, b, 0).rgb(), a.rgb());
    EXPECT_EQ(Theme::blended(a, b, 2).rgb(), b.rgb());
    EXPECT_EQ(Theme::blended(a, b, 1).rgb(), b.rgb());
    const QColor half = Theme::blended(a, b, 0.5);
    EXPECT_NEAR(half.red(), 100, 1);
    EXPECT_NEAR(half.green(), 50, 1);
    EXPECT_NEAR(half.blue(), 150, 1);
    EXPECT_EQ(Theme::blended(QColor::fromRgba(qRgba(0, 100, 200, 10)), b, 0).alpha(), 255);
    // Invalid colours stand in as black (from) and white (to).
    EXPECT_EQ(Theme::blended(QColor(), QColor(), 1).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(Theme::blended(QColor(), QColor(), 0).rgb(), QColor(Qt::black).rgb());

    // Dark: 3 % toward white; light: 4 % toward black.
    const QColor dark = Theme::zorvikDark().surface();
    EXPECT_NEAR(dark.redF(), 0x0d / 255.0 + 0.03 * (1 - 0x0d / 255.0), 0.003);
    const QColor light = Theme::solarizedLight().surface();
    EXPECT_NEAR(light.redF(), 0xfd / 255.0 * 0.96, 0.003);
    EXPECT_NEAR(light.blueF(), 0xe3 / 255.0 * 0.96, 0.003);
}

TEST(Theme, AppearancePaletteFollowsTheBackground) {
    auto lightness = [](const QColor& c) { return c.toHsl().lightness(); };
    for (const Theme& t : Theme::all()) {
        SCOPED_TRACE(t.id);
        const QPalette p = t.appearancePalette();
        const bool light = t.isLight();
        EXPECT_EQ(lightness(p.color(QPalette::Window)) > 128, light);
        EXPECT_EQ(lightness(p.color(QPalette::Base)) > 128, light);
        // Text stands well apart from what it is drawn on, in every group.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_GT(std::abs(lightness(p.color(group, QPalette::Text)) - lightness(p.color(group, QPalette::Base))),
                      60);
            EXPECT_GT(std::abs(lightness(p.color(group, QPalette::WindowText)) -
                               lightness(p.color(group, QPalette::Window))),
                      60);
        }
    }
}

// The interface's text tones read at 4.5:1 on every panel text stands on
// in every built-in theme — the light theme's own foreground does not
// (4.1:1 on its background), nor its foreground at half strength — and
// stay in order, the primary the strongest.
TEST(Theme, TextTonesReadOnEveryPanel) {
    using Tone = Theme::TextTone;
    for (const Theme& t : Theme::all()) {
        SCOPED_TRACE(t.id);
        const QColor panels[] = {Theme::color(t.background), t.surface(),
                                 Theme::blended(t.surface(), t.ink(), Theme::deepestFill)};
        double stronger = 22;
        for (const Tone tone : {Tone::primary, Tone::secondary, Tone::tertiary}) {
            const QColor text = t.text(tone);
            EXPECT_EQ(text.alpha(), 255);
            double weakest = 22;
            for (const QColor& panel : panels)
                weakest = std::min(weakest, Contrast::ratio(text, panel));
            EXPECT_GE(weakest, Contrast::textMinimum) << static_cast<int>(tone);
            EXPECT_LE(weakest, stronger + 0.01) << static_cast<int>(tone); // the faint ones may meet at the floor
            stronger = weakest;
        }
    }
    // The light theme's foreground is deepened, its hue kept.
    const Theme& light = Theme::solarizedLight();
    EXPECT_LT(Contrast::ratio(Theme::color(light.foreground), Theme::color(light.background)), Contrast::textMinimum);
    EXPECT_NEAR(light.text().hslHueF(), Theme::color(light.foreground).hslHueF(), 0.02);
    // A colour that reads already is left alone.
    EXPECT_EQ(Theme::zorvikDark().text().name(), QString("#e8eaed"));
}

// A status or accent colour as text: as far from the panels as reading
// asks, its hue kept; one that reads already is unchanged.
TEST(Theme, LegibleMovesOnlyWhatDoesNotRead) {
    const QColor amber("#ffb000"), red("#e74c3c");
    for (const Theme& t : Theme::all()) {
        SCOPED_TRACE(t.id);
        for (const QColor& c : {amber, red}) {
            const QColor shown = t.legible(c);
            EXPECT_GE(Contrast::ratio(shown, Theme::blended(t.surface(), t.ink(), Theme::deepestFill)),
                      Contrast::textMinimum);
            EXPECT_NEAR(shown.hslHueF(), c.hslHueF(), 0.02);
        }
    }
    EXPECT_EQ(Theme::zorvikDark().legible(amber).name(), amber.name());
    EXPECT_NE(Theme::solarizedLight().legible(amber).name(), amber.name());
}

// The light and dark looks' placeholder text, which Settings' captions
// and explanations are drawn in too, reads on their windows and fields
// (the desktop looks' own greys read 2.9:1 and 4.2:1).
TEST(Theme, AppearancePlaceholderTextReads) {
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        const QPalette p = Theme::appearancePalette(light);
        const QColor text = p.color(QPalette::PlaceholderText);
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
            EXPECT_GE(Contrast::ratio(text, p.color(role)), Contrast::textMinimum) << role;
        EXPECT_GE(Contrast::ratio(text, Theme::blended(p.color(QPalette::Window), p.color(QPalette::WindowText), 0.06)),
                  Contrast::textMinimum);
    }
}
