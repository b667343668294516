#include "terminalview/GlyphAtlas.h"

#include "terminalview/GlyphAlone.h"
#include "terminalview/TerminalFont.h"


#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace zorvik {

namespace {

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

GlyphAtlas::GlyphAtlas(FontComparisons& comparisons, SharedGlyphs& shared, std::function<void()> compared,
                       std::size_t budget)
    : budget_(budget), shared_(shared), comparisons_(comparisons), compared_(std::move(compared)),
      files_(comparisons, [this] {
          if (compared_)
              compared_();
      }) {}

void GlyphAtlas::release() { faces_.clear(); }

std::size_t GlyphAtlas::bytes() const {
    std::size_t bytes = 0;
    for (const auto& face : faces_)
        bytes += face ? face->bytes() : 0;
    return bytes;
}

std::size_t GlyphAtlas::glyphsKept() const {
    std::size_t glyphs = 0;
    for (const auto& face : faces_)
        glyphs += face ? face->glyphsKept() : 0;
    return glyphs;
}

void GlyphAtlas::beginFrame(int scale) {
    if (scale != scale_)
        release();
    else if (bytes() > budget_)
        for (const auto& face : faces_)
            if (face)
                face->clear();
    scale_ = scale;
}

GlyphFace& GlyphAtlas::faceOf(int font, const QRawFont& raw, bool colourFont) {
    if (std::size_t(font) >= faces_.size())
        faces_.resize(std::size_t(font) + 1);
    std::shared_ptr<GlyphFace>& face = faces_[std::size_t(font)];
    if (!face)
        face = shared_.face(raw, colourFont, std::max(1, scale_));
    return *face;
}

const AtlasGlyph& GlyphAtlas::glyph(int font, quint32 glyph, const QRawFont& raw, bool colourFont) {
    GlyphFace& face = faceOf(font, raw, colourFont);
    if (const AtlasGlyph* kept = face.find(glyph))
        return *kept;
    ++rasterised_;
    // A font's file is looked for and compared only for the many new
    // glyphs of a frame (prepare()), not for the few of the terminal's
    // own font a window starts with.
    if (const std::optional<FontFileGlyphs::Image> read =
            scale_ <= 1 && files_.reads(font) ? files_.glyph(font, glyph, raw, colourFont) : std::nullopt)
        return face.keep(glyph, read->image, read->topLeft, colourFont);
    return drawn(face, raw, glyph, colourFont, glyph);
}

const AtlasGlyph* GlyphAtlas::glyphBetweenPixels(int font, quint32 glyph, const QRawFont& raw, QPoint fraction) {
    if (fraction.isNull())
        return &this->glyph(font, glyph, raw, false);
    if (glyph > 0xFFFF || fraction.x() < 0 || fraction.x() > 63 || fraction.y() < 0 || fraction.y() > 63)
        return nullptr;
    // Kept beside the glyph's own image, under a key no glyph index reaches.
    const quint32 key = 0x80000000u | (quint32(fraction.x()) << 22) | (quint32(fraction.y()) << 16) | glyph;
    GlyphFace& face = faceOf(font, raw, false);
    if (const AtlasGlyph* kept = face.find(key))
        return kept;
    ++rasterised_;
    return &drawn(face, raw, glyph, false, key, fraction);
}

bool GlyphAtlas::prepare(const std::vector<FontFileGlyphs::Request>& requests, const std::function<bool()>& stop) {
    preparing_.clear();
    missing_.clear();
    for (const FontFileGlyphs::Request& r : requests) {
        const std::uint64_t key = (std::uint64_t(std::uint32_t(r.font)) << 32) | r.glyph;
        if (!faceOf(r.font, *r.raw, r.colour).find(r.glyph) && preparing_.insert(key).second)
            missing_.push_back(r);
    }
    // Enough for the reading threads to share, few enough to stop soon: a
    // colour glyph (a bitmap decoded and scaled) counts as several outlines.
    // Given a budget, the batches are smaller: the first is made whatever
    // the budget says, on the painting thread and the helpers.
    constexpr std::size_t kColourCost = 4;
    const std::size_t kBatchCost = stop ? 32 : 96;
    for (std::size_t from = 0, to = 0; from < missing_.size(); from = to) {
        if (from > 0 && stop && stop())
            return false;
        for (std::size_t cost = 0; to < missing_.size() && cost < kBatchCost; ++to)
            cost += missing_[to].colour ? kColourCost : 1;
        batch_.assign(missing_.begin() + std::ptrdiff_t(from), missing_.begin() + std::ptrdiff_t(to));
        std::vector<std::optional<FontFileGlyphs::Image>> read;
        if (scale_ <= 1)
            read = files_.glyphs(batch_);
        // Those read are kept whatever `stop` says; Qt draws the others one
        // by one, each taking a while.
        bool stopped = false, left = false;
        for (std::size_t i = 0; i < batch_.size(); ++i) {
            const FontFileGlyphs::Request& r = batch_[i];
            GlyphFace& face = *faces_[std::size_t(r.font)];
            if (i < read.size() && read[i]) {
                ++rasterised_;
                face.keep(r.glyph, read[i]->image, read[i]->topLeft, r.colour);
            } else if (stopped) {
                left = true;
            } else {
                ++rasterised_;
                drawn(face, *r.raw, r.glyph, r.colour, r.glyph);
                stopped = stop && stop();
            }
        }
        if (stopped)
            return !left && to >= missing_.size();
    }
    return true;
}

void GlyphAtlas::readOn(std::shared_ptr<Scheduler> scheduler, std::function<void()> read) {
    readingScheduler_ = std::move(scheduler);
    read_ = std::move(read);
}

GlyphAtlas::Made GlyphAtlas::prepareElsewhere(const std::vector<FontFileGlyphs::Request>& requests,
                                              const std::function<bool()>& stop) {
    if (!readingScheduler_ || scale_ > 1)
        return prepare(requests, stop) ? Made::Kept : Made::Stopped;
    preparing_.clear();
    missing_.clear();  // those Qt draws here
    std::vector<FontFileGlyphs::Copied> toRead;
    std::vector<Asked> asked;
    bool waiting = false, compared = false;
    for (const FontFileGlyphs::Request& r : requests) {
        const std::uint64_t key = keyOf(r.font, r.glyph);
        if (faceOf(r.font, *r.raw, r.colour).find(r.glyph) || !preparing_.insert(key).second)
            continue;
        if (beingRead_.count(key) != 0) {
            waiting = true;
            continue;
        }
        const bool byQt = drawnByQt_.count(key) != 0;
        const FontFileReading* font = byQt ? nullptr : files_.readingOf(r.font, *r.raw, r.colour);
        if (!font && !byQt && files_.comparing(r.font)) {
            // Read once its comparison is back, rather than drawn by Qt
            // here meanwhile: the first glyphs Qt draws of a font cost
            // milliseconds each (an emoji's image decoded and scaled).
            compared = true;
            continue;
        }
        if (!font) {
            missing_.push_back(r);
            continue;
        }
        toRead.push_back({*font, r.glyph, r.colour});
        asked.push_back({r.font, r.glyph, r.colour});
        beingRead_.insert(key);
    }
    if (!toRead.empty()) {
        waiting = true;
        // One reading at a time: those asked for meanwhile go together
        // with the next, so a thread is started per reading, not per ask.
        queued_.insert(queued_.end(), std::make_move_iterator(toRead.begin()), std::make_move_iterator(toRead.end()));
        queuedAsked_.insert(queuedAsked_.end(), asked.begin(), asked.end());
        if (readings_.empty())
            readQueued();
    }
    // Qt draws the others one by one, each taking a while.
    for (std::size_t i = 0; i < missing_.size(); ++i) {
        if (i > 0 && stop && stop())
            return Made::Stopped;
        const FontFileGlyphs::Request& r = missing_[i];
        ++rasterised_;
        drawn(*faces_[std::size_t(r.font)], *r.raw, r.glyph, r.colour, r.glyph);
    }
    return waiting ? Made::BeingRead : compared ? Made::BeingCompared : Made::Kept;
}

void GlyphAtlas::readQueued() {
    const std::uint64_t reading = ++lastReading_;
    readings_.emplace(reading, readingScheduler_->offMain(
                                   [toRead = std::exchange(queued_, {})] { return FontFileGlyphs::readOnReadingThread(toRead); },
                                   [this, reading, scale = scale_, asked = std::exchange(queuedAsked_, {})](
                                       std::vector<std::optional<FontFileGlyphs::Image>> read) {
                                       landed(reading, scale, asked, read);
                                   }));
}

void GlyphAtlas::landed(std::uint64_t reading, int scale, const std::vector<Asked>& asked,
                        std::vector<std::optional<FontFileGlyphs::Image>>& read) {
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const Asked& a = asked[i];
        beingRead_.erase(keyOf(a.font, a.glyph));
        if (scale != scale_ || std::size_t(a.font) >= faces_.size() || !faces_[std::size_t(a.font)])
            continue;
        GlyphFace& face = *faces_[std::size_t(a.font)];
        if (face.find(a.glyph))
            continue;
        if (i < read.size() && read[i]) {
            ++rasterised_;
            face.keep(a.glyph, read[i]->image, read[i]->topLeft, a.colour);
        } else {
            drawnByQt_.insert(keyOf(a.font, a.glyph));
        }
    }
    readings_.erase(reading);
    if (!queued_.empty())
        readQueued();
    if (read_)
        read_();
}

const AtlasGlyph& GlyphAtlas::drawn(GlyphFace& face, const QRawFont& raw, quint32 glyph, bool colour, quint32 key,
                                    QPoint fraction) {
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
        drawGlyphAlone(canvas_, QPointF(origin) + QPointF(fraction) / 64, scale, raw, glyph, colour);
        const QRect box = inkedBox(canvas_);
        if (!box.isEmpty() && (box.left() == 0 || box.top() == 0 || box.right() == size.width() - 1 ||
                               box.bottom() == size.height() - 1)) {
            if (em >= 1024)
                return face.keepBlank(key, colour);
            em *= 2;
            continue;
        }
        return face.keep(key, canvas_, -origin, colour);
    }
}

bool GlyphAtlas::meetsFirst(int font, bool colourFont) const {
    const std::size_t at = std::size_t(font);
    const bool drawingKnown = colourFont || (at < fonts_.size() && fonts_[at]);
    return !drawingKnown || (scale_ <= 1 && !files_.asked(font));
}

bool GlyphAtlas::drawnAsMasks(int font, const QRawFont& raw, bool colourFont, bool onWidget) {
    if (colourFont)
        return true;
    if (std::size_t(font) >= fonts_.size())
        fonts_.resize(std::size_t(font) + 1, nullptr);
    const FontMaskDrawing*& drawing = fonts_[std::size_t(font)];
    if (!drawing)
        drawing = &comparisons_.maskDrawing(raw, maskDrawingOf);
    return onWidget ? drawing->onWidgets : drawing->onImages;
}

} // namespace zorvik
