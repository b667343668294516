#include "TerminalViewTestSupport.h"
#include "terminalview/FallbackGlyphs.h"
#include "terminalview/TerminalFont.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace zorvik;
using zorvik::test::testFont;

namespace {

// The family of the fixture font that holds two Nerd Font icons: one in the
// private-use plane (U+E725) and one beyond it (U+F0001).
constexpr const char* kIconFamily = "Fixture Icons Nerd Font Mono";

// A prompt's Nerd Font icons draw from an installed Nerd Font whatever the
// terminal's own family is (here the bundled DejaVu Sans Mono, which has
// none of them): the system's fallback never looks for private-use icons.
// ctest runs each test alone, so the icon families are read after the
// fixture font is installed, as at a launch on a machine that has it.
TEST(IconFallback, NerdFontIconsDrawFromAnInstalledNerdFontWhateverTheFamily) {
    ASSERT_GE(QFontDatabase::addApplicationFont(ZORVIK_FIXTURES_DIR "/fonts/FixtureIconsNerdFontMono.ttf"), 0);
    if (!TerminalFont::iconFamilies().contains(kIconFamily))
        GTEST_SKIP() << "the icon families were read before the fixture font came (run alone, as ctest does)";
    TerminalFont font(testFont(14));
    EXPECT_TRUE(font.font().families().contains(kIconFamily));
    FallbackGlyphs glyphs(font);
    for (char32_t icon : {char32_t(0xE725), char32_t(0xF0001)}) {
        ASSERT_EQ(font.glyph(icon, TerminalFont::Regular), 0u) << "the terminal's own family lacks it";
        const ShapedText& shaped = glyphs.shaped(QString::fromUcs4(&icon, 1).toStdString(), TerminalFont::Regular, 1);
        ASSERT_EQ(shaped.runs.size(), 1u) << std::hex << std::uint32_t(icon);
        const ShapedText::Run& run = shaped.runs.front();
        EXPECT_EQ(glyphs.rawFont(run.font).familyName().toStdString(), kIconFamily) << std::hex << std::uint32_t(icon);
        ASSERT_FALSE(run.glyphs.isEmpty());
        EXPECT_NE(run.glyphs.front(), 0u) << "a real glyph, not the missing-glyph box";
    }
}

} // namespace
