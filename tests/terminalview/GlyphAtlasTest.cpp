#include "terminalview/FontFileGlyphs.h"
#include "terminalview/GlyphAlone.h"
#include "terminalview/GlyphAtlas.h"
#include "terminalview/TerminalFont.h"

#include "platform/parallel/ParallelWork.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvik;

namespace {

struct Face {
    const char* family;
    bool bold;
    bool italic;
    bool colour;
};

QRawFont rawFontOf(const Face& face, int pixelSize) {
    QFont font(face.family);
    font.setPixelSize(pixelSize);
    font.setBold(face.bold);
    font.setItalic(face.italic);
    return QRawFont::fromFont(font);
}

// Qt's own drawing of one glyph at `origin` of a transparent image.
QImage drawnByQt(const QRawFont& raw, quint32 glyph, bool colour, QSize size, QPoint origin, int scale) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    drawGlyphAlone(image, origin * scale, scale, raw, glyph, colour);
    return image;
}

// The atlas's pixels of one glyph put at `origin` (device pixels) of a
// transparent image, as the renderer blits them.
QImage placedFromAtlas(const AtlasGlyph& g, QSize size, QPoint origin) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < g.ink.height(); ++y)
        for (int x = 0; x < g.ink.width(); ++x) {
            const QPoint at = origin + g.ink.topLeft() + QPoint(x, y);
            if (!image.rect().contains(at))
                return QImage();
            const QRgb pixel = g.colour ? reinterpret_cast<const QRgb*>(g.pixels)[y * g.stride + x]
                                        : qPremultiply(qRgba(255, 255, 255, g.pixels[y * g.stride + x]));
            image.setPixel(at, pixel);
        }
    return image;
}

// A few characters of each kind the terminal meets, in the fonts that draw
// them: the primary font's styles, CJK and hangul from the fallback font,
// colour emoji.
const std::vector<std::pair<Face, std::u32string>> kGlyphs = {
    {{"DejaVu Sans Mono", false, false, false}, U"ag@WQ|_j,~"},
    {{"DejaVu Sans Mono", true, false, false}, U"ag@WQ|_j"},
    {{"DejaVu Sans Mono", false, true, false}, U"ag@WQf"},
    {{"DejaVu Sans Mono", true, true, false}, U"agWf"},
    {{"Droid Sans Fallback", false, false, false}, U"\u4e2d\u6587\u9f99\u3072\uac00\ud7a3\u3002"},
    // Bold and slanted by Qt: the font has neither.
    {{"Droid Sans Fallback", true, false, false}, U"\u4e2d\u9f99\uac00"},
    {{"Droid Sans Fallback", false, true, false}, U"\u4e2d\u9f99\uac00"},
    {{"Noto Color Emoji", false, false, true}, U"\U0001F600\U0001F389\U0001F44D\u2764"},
};

// Every glyph comes out of the atlas with the pixels and the offset Qt
// draws it with, at one and two device pixels per pixel, and in sizes
// where fractional boxes round differently.
TEST(GlyphAtlas, GlyphsArePlacedWhereQtDrawsThem) {
    for (const int pixelSize : {14, 17, 20}) {
        for (const int scale : {1, 2}) {
            for (const auto& [face, text] : kGlyphs) {
                const QRawFont raw = rawFontOf(face, pixelSize);
                ASSERT_TRUE(raw.isValid()) << face.family;
                FontComparisons comparisons;
                SharedGlyphs glyphs;
    GlyphAtlas atlas(comparisons, glyphs);
                atlas.beginFrame(scale);
                // Read ahead as a frame's new glyphs are, all but the last.
                std::vector<FontFileGlyphs::Request> ahead;
                for (std::size_t i = 0; i + 1 < text.size(); ++i)
                    ahead.push_back({0, glyphIndexOf(raw, text[i]), &raw, face.colour});
                atlas.prepare(ahead);
                for (const char32_t cp : text) {
                    const quint32 glyph = glyphIndexOf(raw, cp);
                    ASSERT_NE(glyph, 0u) << face.family << " lacks U+" << std::hex << unsigned(cp);
                    const QSize size(4 * pixelSize, 3 * pixelSize);
                    const QPoint origin(pixelSize, 2 * pixelSize);
                    const QImage expected = drawnByQt(raw, glyph, face.colour, size, origin, scale);
                    const AtlasGlyph& g = atlas.glyph(0, glyph, raw, face.colour);
                    EXPECT_EQ(placedFromAtlas(g, size * scale, origin * scale), expected)
                        << face.family << (face.bold ? " bold" : "") << (face.italic ? " italic" : "") << " U+"
                        << std::hex << unsigned(cp) << std::dec << " at " << pixelSize << " px, scale " << scale;
                }
            }
        }
    }
}

// The fonts the terminal draws with are read straight from their files,
// many glyphs at once as one at a time; a font Qt emboldens itself is left
// to Qt, whose drawing that reading would not match.
TEST(FontFileGlyphs, FontsAreReadFromTheirFilesOnlyWhereTheyDrawAsQtDoes) {
    struct Expectation {
        Face face;
        char32_t cp;
        bool read;
    };
    const Expectation table[] = {
        {{"DejaVu Sans Mono", false, false, false}, U'g', true},
        {{"DejaVu Sans Mono", true, true, false}, U'g', true},
        {{"Droid Sans Fallback", false, false, false}, U'\u9f99', true},
        {{"Noto Color Emoji", false, false, true}, U'\U0001F389', true},
        {{"Droid Sans Fallback", true, false, false}, U'\u9f99', false},
    };
    FontComparisons comparisons;
    FontFileGlyphs files(comparisons);
    std::vector<QRawFont> raws;
    for (const Expectation& e : table)
        raws.push_back(rawFontOf(e.face, 14));
    std::vector<FontFileGlyphs::Request> requests;
    for (int i = 0; i < int(std::size(table)); ++i) {
        const quint32 glyph = glyphIndexOf(raws[std::size_t(i)], table[i].cp);
        ASSERT_NE(glyph, 0u);
        // Enough requests that helper threads share them.
        for (int copy = 0; copy < 8; ++copy)
            requests.push_back({i, glyph, &raws[std::size_t(i)], table[i].face.colour});
        const std::optional<FontFileGlyphs::Image> one = files.glyph(i, glyph, raws[std::size_t(i)], table[i].face.colour);
        EXPECT_EQ(one.has_value(), table[i].read) << table[i].face.family << (table[i].face.bold ? " bold" : "");
    }
    const std::vector<std::optional<FontFileGlyphs::Image>> many = files.glyphs(requests);
    ASSERT_EQ(many.size(), requests.size());
    for (std::size_t r = 0; r < requests.size(); ++r) {
        const std::optional<FontFileGlyphs::Image> one =
            files.glyph(requests[r].font, requests[r].glyph, *requests[r].raw, requests[r].colour);
        ASSERT_EQ(many[r].has_value(), one.has_value());
        if (one) {
            EXPECT_EQ(many[r]->topLeft, one->topLeft);
            EXPECT_EQ(many[r]->image, one->image);
        }
    }
}

// A user zooming through sizes meets a face per size on every thread that
// reads glyphs: each thread keeps only the faces it used last, and a face
// it closed is opened again, reading the same glyph, when it is asked for.
TEST(FontFileGlyphs, FacesKeptOpenAreBoundedWhateverTheSizes) {
    constexpr int kSizes = 3 * int(FontFileGlyphs::facesPerThread);
    const std::u32string text = U"abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<QRawFont> raws;
    for (int size = 10; size < 10 + kSizes; ++size)
        raws.push_back(rawFontOf({"DejaVu Sans Mono", false, false, false}, size));
    FontComparisons comparisons;
    FontFileGlyphs files(comparisons);
    const quint32 g = glyphIndexOf(raws.front(), U'g');
    const std::optional<FontFileGlyphs::Image> first = files.glyph(0, g, raws.front(), false);
    ASSERT_TRUE(first.has_value());
    // This thread, the helpers and the thread glyphs are read on for a
    // view (which tests run before may have used).
    const std::size_t bound = FontFileGlyphs::facesPerThread * (ParallelWork::helpers() + 2);
    for (int i = 0; i < kSizes; ++i) {
        const QRawFont& raw = raws[std::size_t(i)];
        // One at a time on this thread, and many at once on the helpers too.
        ASSERT_TRUE(files.glyph(i, g, raw, false).has_value()) << "size " << raw.pixelSize();
        std::vector<FontFileGlyphs::Request> requests;
        for (const char32_t cp : text)
            requests.push_back({i, glyphIndexOf(raw, cp), &raw, false});
        for (const std::optional<FontFileGlyphs::Image>& read : files.glyphs(requests))
            ASSERT_TRUE(read.has_value()) << "size " << raw.pixelSize();
        EXPECT_LE(FontFileGlyphs::openFacesOnThisThread(), FontFileGlyphs::facesPerThread);
        EXPECT_LE(FontFileGlyphs::openFaces(), bound);
    }
    // The first size's face was closed long ago: opened again, it reads the
    // same image.
    const std::optional<FontFileGlyphs::Image> again = files.glyph(0, g, raws.front(), false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->image, first->image);
    EXPECT_EQ(again->topLeft, first->topLeft);
}

// A glyph index names different glyphs in different fonts and sizes: each
// is kept under its own font, and a frame at another scale rasterises anew.
TEST(GlyphAtlas, GlyphsAreKeptPerFontAndScale) {
    const QRawFont small = rawFontOf({"DejaVu Sans Mono", false, false, false}, 14);
    const QRawFont large = rawFontOf({"DejaVu Sans Mono", false, false, false}, 28);
    const QRawFont cjk = rawFontOf({"Droid Sans Fallback", false, false, false}, 14);
    const quint32 glyph = glyphIndexOf(small, U'W');
    ASSERT_NE(glyph, 0u);
    FontComparisons comparisons;
    SharedGlyphs glyphs;
    GlyphAtlas atlas(comparisons, glyphs);
    atlas.beginFrame(1);
    const QRect smallInk = atlas.glyph(0, glyph, small, false).ink;
    const QRect largeInk = atlas.glyph(1, glyph, large, false).ink;
    const QRect cjkInk = atlas.glyph(2, glyph, cjk, false).ink;
    EXPECT_EQ(atlas.rasterised(), 3);
    EXPECT_GT(largeInk.height(), smallInk.height() * 3 / 2);
    EXPECT_NE(cjkInk, smallInk);
    // Asked again, each font's glyph is the one kept for it.
    EXPECT_EQ(atlas.glyph(1, glyph, large, false).ink, largeInk);
    EXPECT_EQ(atlas.glyph(0, glyph, small, false).ink, smallInk);
    EXPECT_EQ(atlas.rasterised(), 3);
    // Two device pixels per pixel: drawn again, twice as large.
    atlas.beginFrame(2);
    const QRect doubled = atlas.glyph(0, glyph, small, false).ink;
    EXPECT_EQ(atlas.rasterised(), 4);
    EXPECT_GE(doubled.height(), smallInk.height() * 2 - 1);
}

} // namespace
