#include "terminalview/GlyphAtlas.h"

#include "terminalview/GlyphAlone.h"
#include "terminalview/TerminalFont.h"


#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik {

namespace {

constexpr std::size_t kPageBytes = 1u << 20;

// The alpha of pixel `x` of a line: a coverage byte, or a premultiplied
// word's alpha.
int alphaAt(const uchar* line, int x, bool words) {
    return words ? qAlpha(reinterpret_cast<const QRgb*>(line)[x]) : line[x];
}

// The box of the pixels of `image` (premultiplied ARGB or Alpha8) with
// some alpha; empty when none has.
QRect inkedBox(const QImage& image) {
    const bool words = image.format() != QImage::Format_Alpha8;
    const int width = image.width(), height = image.height();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            if (alphaAt(line, x, words) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Whether the font draws `glyph` with subpixel colour fringes.
bool subpixelFringed(const QRawFont& raw, quint32 glyph) {
    // Asked for a subpixel image, a font whose desktop settings name no
    // subpixel order warns that it has none and draws grey: that warning
    // says nothing the answer does not.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.startsWith(QLatin1String("Format_A32 requested")))
            previous(type, context, text);
    });
    const QImage rgb = raw.alphaMapForGlyph(glyph, QRawFont::SubPixelAntialiasing).convertToFormat(QImage::Format_RGB32);
    qInstallMessageHandler(previous);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) != qGreen(line[x]) || qGreen(line[x]) != qBlue(line[x]))
                return true;
    }
    return false;
}

// Whether the font smooths `glyph`'s edges: some pixel partly covered.
bool partlyCovered(const QRawFont& raw, quint32 glyph) {
    QImage mask = raw.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing);
    if (mask.format() != QImage::Format_Alpha8)
        mask = mask.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            if (line[x] != 0 && line[x] != 255)
                return true;
    }
    return false;
}

// How Qt draws `raw`'s glyphs on images and on widgets.
FontMaskDrawing maskDrawingOf(const QRawFont& raw) {
    FontMaskDrawing drawing;
    // Qt blends the glyphs of fonts with PostScript outlines, whose
    // stems the font library darkens, in linear light instead.
    drawing.onImages = raw.fontTable("CFF ").isEmpty() && raw.fontTable("CFF2").isEmpty();
    // A glyph with curves and slants shows both: subpixel rendering
    // gives its channels coverages of their own, and unsmoothed text
    // none between nothing and full.
    drawing.onWidgets = drawing.onImages;
    for (const char32_t probe : {U'@', U'a', U'\u4e2d'}) {
        const quint32 glyph = glyphIndexOf(raw, probe);
        if (glyph == 0)
            continue;
        drawing.onWidgets = drawing.onImages && !subpixelFringed(raw, glyph) && partlyCovered(raw, glyph);
        break;
    }
    return drawing;
}

} // namespace

GlyphAtlas::GlyphAtlas(FontComparisons& comparisons, std::size_t budget)
    : budget_(budget), files_(comparisons), comparisons_(comparisons) {}

void GlyphAtlas::clear() {
    glyphs_.clear();
    pages_.clear();
    pageUsed_ = 0;
    bytes_ = 0;
}

void GlyphAtlas::beginFrame(int scale) {
    if (scale != scale_ || bytes_ > budget_)
        clear();
    scale_ = scale;
}

std::uint8_t* GlyphAtlas::allocate(std::size_t size) {
    size = (size + 3) & ~std::size_t(3);
    if (pages_.empty() || pageUsed_ + size > kPageBytes) {
        const std::size_t pageBytes = std::max(kPageBytes, size);
        // Not cleared: keep() writes every byte it is given, and a page's
        // memory is then only touched, and counted as resident, as far as
        // glyphs have filled it.
        pages_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(pageBytes));
        bytes_ += pageBytes;
        pageUsed_ = 0;
        if (pageBytes > kPageBytes) {
            // A glyph larger than a page has a page of its own; the next one starts afresh.
            pageUsed_ = kPageBytes;
            return pages_.back().get();
        }
    }
    std::uint8_t* at = pages_.back().get() + pageUsed_;
    pageUsed_ += size;
    return at;
}

const AtlasGlyph& GlyphAtlas::glyph(int font, quint32 glyph, const QRawFont& raw, bool colourFont) {
    const std::uint64_t key = (std::uint64_t(std::uint32_t(font)) << 32) | glyph;
    auto it = glyphs_.find(key);
    if (it == glyphs_.end()) {
        ++rasterised_;
        AtlasGlyph kept;
        // A font's file is looked for and compared only for the many new
        // glyphs of a frame (prepare()), not for the few of the terminal's
        // own font a window starts with.
        if (const std::optional<FontFileGlyphs::Image> read =
                scale_ <= 1 && files_.reads(font) ? files_.glyph(font, glyph, raw, colourFont) : std::nullopt)
            kept = keep(read->image, read->topLeft, colourFont);
        else
            kept = drawn(raw, glyph, colourFont);
        it = glyphs_.emplace(key, kept).first;
    }
    return it->second;
}

void GlyphAtlas::prepare(const std::vector<FontFileGlyphs::Request>& requests) {
    if (scale_ > 1)
        return;
    preparing_.clear();
    missing_.clear();
    for (const FontFileGlyphs::Request& r : requests) {
        const std::uint64_t key = (std::uint64_t(std::uint32_t(r.font)) << 32) | r.glyph;
        if (!glyphs_.contains(key) && preparing_.insert(key).second)
            missing_.push_back(r);
    }
    if (missing_.empty())
        return;
    std::vector<std::optional<FontFileGlyphs::Image>> read = files_.glyphs(missing_);
    for (std::size_t i = 0; i < missing_.size(); ++i) {
        if (!read[i])
            continue;
        ++rasterised_;
        const std::uint64_t key = (std::uint64_t(std::uint32_t(missing_[i].font)) << 32) | missing_[i].glyph;
        glyphs_.emplace(key, keep(read[i]->image, read[i]->topLeft, missing_[i].colour));
    }
}

AtlasGlyph GlyphAtlas::keep(const QImage& image, QPoint origin, bool colour) {
    const QRect box = image.isNull() ? QRect() : inkedBox(image);
    AtlasGlyph out;
    out.colour = colour;
    if (box.isEmpty())
        return out;
    out.ink = box.translated(origin);
    const int w = box.width(), h = box.height();
    const bool words = image.format() != QImage::Format_Alpha8;
    out.stride = colour ? w : (w + 3) & ~3;
    std::uint8_t* pixels = allocate(std::size_t(out.stride) * std::size_t(h) * (colour ? 4 : 1));
    for (int y = 0; y < h; ++y) {
        const uchar* line = image.constScanLine(box.top() + y);
        if (colour) {
            std::memcpy(pixels + std::size_t(y) * std::size_t(w) * 4, line + std::size_t(box.left()) * 4,
                        std::size_t(w) * 4);
        } else {
            std::uint8_t* row = pixels + std::size_t(y) * std::size_t(out.stride);
            for (int x = 0; x < out.stride; ++x)
                row[x] = x < w ? std::uint8_t(alphaAt(line, box.left() + x, words)) : 0;
        }
    }
    out.pixels = pixels;
    return out;
}

AtlasGlyph GlyphAtlas::drawn(const QRawFont& raw, quint32 glyph, bool colour) {
    const int scale = std::max(1, scale_);
    // Room around the origin for a glyph of a few ems; grown when its ink
    // reaches the edge. The origin sits on whole device pixels, as a cell's does.
    int em = std::max(4, int(std::ceil(raw.pixelSize())));
    for (;;) {
        const QSize size(4 * em * scale, 3 * em * scale);
        const QPoint origin(em * scale, 2 * em * scale);
        if (canvas_.size() != size)
            canvas_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        canvas_.fill(Qt::transparent);
        drawGlyphAlone(canvas_, origin, scale, raw, glyph, colour);
        const QRect box = inkedBox(canvas_);
        if (!box.isEmpty() && (box.left() == 0 || box.top() == 0 || box.right() == size.width() - 1 ||
                               box.bottom() == size.height() - 1)) {
            if (em >= 1024)
                return AtlasGlyph{QRect(), nullptr, 0, colour};
            em *= 2;
            continue;
        }
        return keep(canvas_, -origin, colour);
    }
}

bool GlyphAtlas::drawnAsMasks(int font, const QRawFont& raw, bool colourFont, bool onWidget) {
    if (colourFont)
        return true;
    if (std::size_t(font) >= fonts_.size())
        fonts_.resize(std::size_t(font) + 1, nullptr);
    const FontMaskDrawing*& drawing = fonts_[std::size_t(font)];
    if (!drawing)
        drawing = &comparisons_.maskDrawing(raw, [&] { return maskDrawingOf(raw); });
    return onWidget ? drawing->onWidgets : drawing->onImages;
}

} // namespace zorvik
