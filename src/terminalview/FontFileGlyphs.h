#pragma once

#include <QImage>
#include <QPoint>
#include <QRawFont>

#include <memory>
#include <optional>
#include <vector>

namespace zorvik {

// Glyph images read straight from a font's file with the font library: one
// load gives a glyph's image and where it sits, where Qt's font API needs a
// load for each. A font is read so only when its file is found and some
// glyphs of it come out exactly as Qt draws them (the loading options are
// picked by comparing); otherwise glyph() answers nothing and the caller
// asks Qt. Main (painting) thread only; owned by the glyph atlas, keyed by
// the renderer's font indexes.
class FontFileGlyphs {
public:
    struct Image {
        QImage image;     // Alpha8 coverage, or premultiplied ARGB for a colour font
        QPoint topLeft;   // from the glyph's origin on the baseline, in pixels
    };

    FontFileGlyphs();
    ~FontFileGlyphs();
    FontFileGlyphs(const FontFileGlyphs&) = delete;
    FontFileGlyphs& operator=(const FontFileGlyphs&) = delete;

    // Glyph `glyph` of `raw` (font `font`) at one device pixel per pixel;
    // nothing when this font is left to Qt.
    [[nodiscard]] std::optional<Image> glyph(int font, quint32 glyph, const QRawFont& raw, bool colour);

private:
    struct Font;
    Font& fontFor(int font, const QRawFont& raw, bool colour);

    struct Library;
    std::unique_ptr<Library> library_;
    std::vector<std::unique_ptr<Font>> fonts_;  // by font index
};

} // namespace zorvik
