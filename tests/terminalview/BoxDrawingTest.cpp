// The dashed box-drawing lines: each code point's direction, weight and
// number of dashes, read back from the pixels drawn.
#include "terminalview/BoxDrawing.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

struct Drawn {
    bool horizontal = false;
    int dashes = 0;
    int thickness = 0;
};

// Draws `cp` into a 40 × 40 cell and reads the painted runs along the
// middle row or column, whichever holds more paint.
Drawn draw(char32_t cp) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        drawBoxCharacter(painter, image.rect(), cp, Qt::black, 2);
    }
    auto painted = [&](int x, int y) { return qAlpha(image.pixel(x, y)) != 0; };
    int rowPaint = 0, columnPaint = 0;
    for (int i = 0; i < 40; ++i) {
        rowPaint += painted(i, 20);
        columnPaint += painted(20, i);
    }
    Drawn drawn;
    drawn.horizontal = rowPaint > columnPaint;
    auto along = [&](int i) { return drawn.horizontal ? painted(i, 20) : painted(20, i); };
    int firstPainted = -1;
    for (int i = 0; i < 40; ++i) {
        if (along(i) && (i == 0 || !along(i - 1))) {
            ++drawn.dashes;
            if (firstPainted < 0)
                firstPainted = i;
        }
    }
    for (int j = 0; j < 40 && firstPainted >= 0; ++j)
        drawn.thickness += drawn.horizontal ? painted(firstPainted, j) : painted(j, firstPainted);
    return drawn;
}

TEST(BoxDrawing, DashedLinesHaveTheirDirectionWeightAndCount) {
    struct Case {
        char32_t cp;
        bool horizontal;
        bool heavy;
        int dashes;
    };
    const Case cases[] = {
        {0x2504, true, false, 3},  {0x2505, true, true, 3},  {0x2506, false, false, 3}, {0x2507, false, true, 3},
        {0x2508, true, false, 4},  {0x2509, true, true, 4},  {0x250A, false, false, 4}, {0x250B, false, true, 4},
        {0x254C, true, false, 2},  {0x254D, true, true, 2},  {0x254E, false, false, 2}, {0x254F, false, true, 2},
    };
    const int light = draw(0x2504).thickness;
    for (const auto& c : cases) {
        const Drawn drawn = draw(c.cp);
        EXPECT_EQ(drawn.horizontal, c.horizontal) << std::hex << unsigned(c.cp);
        EXPECT_EQ(drawn.dashes, c.dashes) << std::hex << unsigned(c.cp);
        if (c.heavy)
            EXPECT_GT(drawn.thickness, light) << std::hex << unsigned(c.cp);
        else
            EXPECT_EQ(drawn.thickness, light) << std::hex << unsigned(c.cp);
    }
}

} // namespace
} // namespace zorvik
