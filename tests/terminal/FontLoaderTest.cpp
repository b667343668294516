#include "terminal/FontLoader.h"

#include <QFontDatabase>

#include <algorithm>
#include <gtest/gtest.h>

using namespace zorvik;

TEST(FontLoader, RegistersEveryBundledFontOnceAndTheFallbackFamilyResolves) {
    FontLoader::registerBundledFonts();
    const int first = FontLoader::registeredFontCount();
    EXPECT_GE(first, 4) << "DejaVu Sans Mono regular, bold, oblique and bold oblique";
    FontLoader::registerBundledFonts();
    EXPECT_EQ(FontLoader::registeredFontCount(), first);
    EXPECT_TRUE(QFontDatabase::hasFamily(FontLoader::bundledMonospaceFamily));
}

// The test fonts hold one fixed-pitch family (DejaVu Sans Mono) among
// proportional ones (DejaVu Sans and Serif, the fallbacks).
TEST(FontLoader, MonospacedNamesAreTheFixedPitchFamiliesSortedOnce) {
    const std::vector<std::string>& names = FontLoader::monospacedFontNames();
    EXPECT_EQ(&names, &FontLoader::monospacedFontNames()) << "read once per process";
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), FontLoader::bundledMonospaceFamily), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "DejaVu Serif"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
    }));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const std::string& name : names)
        EXPECT_TRUE(name == "MesloLGS NF" || FontLoader::isTerminalFamily(QString::fromStdString(name))) << name;
    // Colour emoji and icon-only families call themselves monospaced but
    // cannot draw a prompt: they are fallbacks, never the terminal's font.
    for (const char* symbols : {"Noto Color Emoji", "PowerlineSymbols", "FontAwesome"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), symbols), names.end()) << symbols;
        EXPECT_FALSE(FontLoader::isTerminalFamily(symbols)) << symbols;
    }
}

// A family two foundries make reaches the picker once, by the name a
// person knows it by.
TEST(FontLoader, PersonalFamilyNamesLoseTheFoundry) {
    const struct {
        const char* family;
        const char* personal;
    } rows[] = {
        {"Nimbus Mono PS [UKWN]", "Nimbus Mono PS"},
        {"Nimbus Mono PS [urw]", "Nimbus Mono PS"},
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"Odd [Name", "Odd [Name"},
        {"[x]", "[x]"},
        {"Brackets [in] Middle", "Brackets [in] Middle"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FontLoader::personalFamilyName(row.family).toStdString(), row.personal) << row.family;
    for (const std::string& name : FontLoader::monospacedFontNames())
        EXPECT_EQ(FontLoader::personalFamilyName(QString::fromStdString(name)).toStdString(), name);
}
