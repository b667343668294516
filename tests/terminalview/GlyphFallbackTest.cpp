#include "TerminalViewTestSupport.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace zorvik;
using zorvik::test::testFont;

namespace {

// One line drawn by a view of `cols` columns.
QImage drawLine(const std::string& text, int cols = 40) {
    vt::TerminalOptions o;
    o.cols = cols;
    o.rows = 1;
    TerminalView view(testFont(20), o);
    view.resize(view.optimalSize(cols, 1));
    view.feed("\x1b[?25l" + text);
    return view.renderToImage();
}

QImage cells(const QImage& line, int from, int count, int cols = 40) {
    const int w = line.width() / cols;
    return line.copy(from * w, 0, count * w, line.height());
}

int countPixels(const QImage& img, const std::function<bool(const QColor&)>& test) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (test(img.pixelColor(x, y)))
                ++n;
    return n;
}

void save(const QImage& img, const QString& name) {
    const QString dir = QStringLiteral(ZORVIK_BINARY_DIR "/test-output/terminalview");
    QDir().mkpath(dir);
    img.scaled(img.size() * 2).save(dir + "/" + name);
}

// A powerline prompt as common shell themes draw it: segments on coloured
// backgrounds joined by arrows, a branch symbol and a folder icon. Neither
// the arrow, the branch nor the icon may be left to a missing glyph.
TEST(GlyphFallback, PowerlinePromptDrawsItsSymbolsAndIcons) {
    const std::string prompt = "\x1b[38;5;255;48;5;31m \uf115 ~/src/zorvik \x1b[38;5;31;48;5;238m\ue0b0"
                               "\x1b[38;5;76;48;5;238m \ue0a0 main \x1b[0;38;5;238m\ue0b0\x1b[0m $";
    const QImage line = drawLine(prompt);
    save(line, "powerline-prompt-2x.png");

    // The arrow at column 16 fills the left edge of its cell with the first
    // segment's colour and leaves the right edge to the second background.
    const QImage arrow = cells(line, 16, 1);
    const QColor first = line.pixelColor(2, line.height() / 2);
    const QColor second = cells(line, 17, 1).pixelColor(1, line.height() / 2);
    ASSERT_NE(first, second);
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    int leftFirst = 0;
    for (int y = 2; y < arrow.height() - 2; ++y)
        leftFirst += near(arrow.pixelColor(0, y), first) ? 1 : 0;
    EXPECT_GT(leftFirst, (arrow.height() - 4) * 3 / 4) << "the arrow is not drawn";
    // Its tip points right: the right edge's corners keep the background.
    EXPECT_TRUE(near(arrow.pixelColor(arrow.width() - 1, 1), second));
    EXPECT_TRUE(near(arrow.pixelColor(arrow.width() - 1, arrow.height() - 2), second));

    // The branch symbol and the folder icon differ from a character no font has.
    const QImage missing = cells(drawLine("\x1b[38;5;76;48;5;238m\U0010FFFD"), 0, 1);
    const QImage branch = cells(line, 18, 1);
    const QImage folder = cells(line, 1, 1);
    EXPECT_NE(branch, missing);
    const QImage missingOnBlue = cells(drawLine("\x1b[38;5;255;48;5;31m\U0010FFFD"), 0, 1);
    EXPECT_NE(folder, missingOnBlue);
    const QColor bg = line.pixelColor(0, 0);
    EXPECT_GT(countPixels(folder, [&](const QColor& c) { return !near(c, bg); }), 10) << "the icon is blank";
}

// An emoji with a skin tone and a family joined by zero-width joiners are
// one grapheme each, drawn as one colour glyph in two cells.
TEST(GlyphFallback, EmojiSequencesDrawAsOneColourGlyph) {
    const QImage line = drawLine("\U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                                 "\U0001F44D \U0001F468");
    save(line, "emoji-sequences-2x.png");
    const QImage toned = cells(line, 0, 2), family = cells(line, 3, 2), plain = cells(line, 6, 2),
                 man = cells(line, 9, 2);
    auto saturated = [](const QColor& c) { return c.saturation() > 90 && c.value() > 60; };
    auto yellow = [](const QColor& c) { return c.hue() >= 38 && c.hue() <= 52 && c.saturation() > 150; };
    for (const QImage* img : {&toned, &plain})
        EXPECT_GT(countPixels(*img, saturated), 40) << "not drawn in colour";
    // The plain thumb is yellow; with the medium skin tone it is not, so the
    // tone was applied to the glyph instead of drawn beside it.
    EXPECT_GT(countPixels(plain, yellow), 30);
    EXPECT_LT(countPixels(toned, yellow), countPixels(plain, yellow) / 4);
    // The family is its own glyph (the colour font draws families as grey
    // figures on a tile), not the first person of it.
    const QColor tileBg = line.pixelColor(0, 0);
    EXPECT_GT(countPixels(family, [&](const QColor& c) { return c != tileBg; }), 100);
    EXPECT_NE(family, man);
    // Each sequence stays in its two cells: the space after it is empty.
    const QColor bg = line.pixelColor(0, 0);
    const QImage gap = cells(line, 2, 1);
    EXPECT_EQ(countPixels(gap, [&](const QColor& c) { return c != bg; }), 0);
}

} // namespace
