#include "terminalview/FontFileGlyphs.h"

#include "terminalview/TerminalFont.h"

#include <QByteArray>
#include <QTransform>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik {

struct FontFileGlyphs::Library {
    FT_Library ft = nullptr;
    Library() {
        if (FT_Init_FreeType(&ft) != 0)
            ft = nullptr;
    }
    ~Library() {
        if (ft)
            FT_Done_FreeType(ft);
    }
};

struct FontFileGlyphs::Font {
    bool known = false;
    bool usable = false;
    FT_Face face = nullptr;
    FT_Int32 loadFlags = 0;
    qreal colourScale = 1;  // a colour font's bitmaps, scaled to its size
    ~Font() {
        if (face)
            FT_Done_Face(face);
    }
};

namespace {

// Whole pixels from the font library's 26.6 fixed point.
constexpr long floorPixels(long v) { return v >= 0 ? v >> 6 : -((-v + 63) >> 6); }
constexpr long ceilPixels(long v) { return -floorPixels(-v); }

// The files fontconfig lists for a family.
std::vector<std::pair<QByteArray, int>> filesOf(const QString& family) {
    std::vector<std::pair<QByteArray, int>> files;
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            files.emplace_back(QByteArray(reinterpret_cast<const char*>(file)), index);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

// Whether `face` holds the same 'head' table as `raw`: the same file.
bool sameFont(FT_Face face, const QRawFont& raw) {
    const QByteArray head = raw.fontTable("head");
    FT_ULong length = 0;
    if (head.isEmpty() || FT_Load_Sfnt_Table(face, TTAG_head, 0, nullptr, &length) != 0 ||
        length != FT_ULong(head.size()))
        return false;
    QByteArray own(qsizetype(length), '\0');
    if (FT_Load_Sfnt_Table(face, TTAG_head, 0, reinterpret_cast<FT_Byte*>(own.data()), &length) != 0)
        return false;
    return own == head;
}

// Glyph `glyph` as Qt's font API gives it: its image, placed by its box.
std::optional<FontFileGlyphs::Image> qtImageOf(const QRawFont& raw, quint32 glyph) {
    FontFileGlyphs::Image out;
    out.image = raw.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing);
    const QRectF box = raw.boundingRect(glyph);
    out.topLeft = QPoint(int(std::floor(box.left())), int(std::floor(box.top())));
    return out;
}

// One glyph read with `flags`: a coverage image of the box its hinted
// metrics give, or a colour bitmap scaled by `scale`.
std::optional<FontFileGlyphs::Image> load(FT_Face face, quint32 glyph, FT_Int32 flags, bool colour, qreal scale) {
    if (FT_Load_Glyph(face, glyph, flags) != 0)
        return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    FontFileGlyphs::Image out;
    if (colour) {
        if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
            return std::nullopt;
        const FT_Bitmap& b = slot->bitmap;
        // Premultiplied BGRA bytes are premultiplied ARGB words here.
        QImage image(b.buffer, int(b.width), int(b.rows), b.pitch, QImage::Format_ARGB32_Premultiplied);
        out.image = (scale == 1 ? image.copy() : image.transformed(QTransform::fromScale(scale, scale), Qt::SmoothTransformation))
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        out.topLeft = QPoint(int(std::floor(slot->bitmap_left * scale)), int(std::floor(-slot->bitmap_top * scale)));
        return out;
    }
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return std::nullopt;
    const FT_Glyph_Metrics& m = slot->metrics;
    const long left = floorPixels(m.horiBearingX), right = ceilPixels(m.horiBearingX + m.width);
    const long top = ceilPixels(m.horiBearingY), bottom = floorPixels(m.horiBearingY - m.height);
    const int width = int(right - left), height = int(top - bottom);
    out.topLeft = QPoint(int(left), int(-top));
    if (width <= 0 || height <= 0)
        return out;
    out.image = QImage(width, height, QImage::Format_Alpha8);
    out.image.fill(0);
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = int(out.image.bytesPerLine());
    bitmap.buffer = out.image.bits();
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    FT_Outline_Translate(&slot->outline, -left * 64, -bottom * 64);
    if (FT_Outline_Get_Bitmap(slot->library, &slot->outline, &bitmap) != 0)
        return std::nullopt;
    return out;
}

bool sameImage(const std::optional<FontFileGlyphs::Image>& a, const std::optional<FontFileGlyphs::Image>& b) {
    if (!a || !b)
        return false;
    if (a->image.isNull() || b->image.isNull())
        return a->image.isNull() && b->image.isNull();
    return a->topLeft == b->topLeft && a->image.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                                           b->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

FontFileGlyphs::FontFileGlyphs() : library_(std::make_unique<Library>()) {}
FontFileGlyphs::~FontFileGlyphs() = default;

FontFileGlyphs::Font& FontFileGlyphs::fontFor(int index, const QRawFont& raw, bool colour) {
    if (std::size_t(index) >= fonts_.size())
        fonts_.resize(std::size_t(index) + 1);
    auto& slot = fonts_[std::size_t(index)];
    if (!slot)
        slot = std::make_unique<Font>();
    Font& font = *slot;
    if (font.known)
        return font;
    font.known = true;
    if (!library_->ft)
        return font;
    for (const auto& [file, faceIndex] : filesOf(raw.familyName())) {
        FT_Face face = nullptr;
        if (FT_New_Face(library_->ft, file.constData(), faceIndex, &face) != 0)
            continue;
        if (sameFont(face, raw)) {
            font.face = face;
            break;
        }
        FT_Done_Face(face);
    }
    if (!font.face)
        return font;
    FT_Face face = font.face;
    const qreal pixelSize = raw.pixelSize();
    // The sizes and scales Qt may draw the font at.
    std::vector<qreal> scales{1};
    if (FT_IS_SCALABLE(face)) {
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixelSize * 64)), 0, 0) != 0)
            return font;
    } else {
        if (face->num_fixed_sizes < 1)
            return font;
        // The strike nearest the size, a larger one before a smaller.
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i) {
            const qreal was = face->available_sizes[best].y_ppem / 64.0, is = face->available_sizes[i].y_ppem / 64.0;
            if ((was < pixelSize && is > was) || (is >= pixelSize && is < was))
                best = i;
        }
        if (FT_Select_Size(face, best) != 0)
            return font;
        scales.clear();
        for (const qreal strike : {face->available_sizes[best].y_ppem / 64.0, qreal(face->available_sizes[best].height)}) {
            const qreal exact = pixelSize / strike;
            scales.insert(scales.end(), {std::round(exact * 64) / 64, std::floor(exact * 64) / 64, exact});
        }
    }
    const std::vector<FT_Int32> flagSets =
        colour ? std::vector<FT_Int32>{FT_LOAD_COLOR}
               : std::vector<FT_Int32>{FT_LOAD_TARGET_LIGHT, FT_LOAD_NO_HINTING, FT_LOAD_TARGET_NORMAL,
                                       FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT,
                                       FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL};
    // Glyphs of curves, slants and bitmaps to compare with Qt's.
    std::vector<quint32> probes;
    for (const char32_t cp : {U'a', U'@', U'g', U'\u4e2d', U'\uac00', U'\U0001F600', U'\U0001F389'})
        if (const quint32 g = glyphIndexOf(raw, cp); g != 0 && probes.size() < 3)
            probes.push_back(g);
    if (probes.empty())
        return font;
    std::vector<std::optional<Image>> expected;
    for (const quint32 g : probes)
        expected.push_back(qtImageOf(raw, g));
    for (const FT_Int32 flags : flagSets) {
        for (const qreal scale : scales) {
            bool same = true;
            for (std::size_t i = 0; i < probes.size() && same; ++i)
                same = sameImage(load(face, probes[i], flags, colour, scale), expected[i]);
            if (same) {
                font.usable = true;
                font.loadFlags = flags;
                font.colourScale = scale;
                return font;
            }
        }
    }
    return font;
}

std::optional<FontFileGlyphs::Image> FontFileGlyphs::glyph(int font, quint32 glyph, const QRawFont& raw, bool colour) {
    Font& f = fontFor(font, raw, colour);
    if (!f.usable)
        return std::nullopt;
    return load(f.face, glyph, f.loadFlags, colour, f.colourScale);
}

} // namespace zorvik
