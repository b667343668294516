#include "terminalview/FallbackGlyphs.h"

#include "vt/Unicode.h"

#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik {

namespace {

// The entries whose last use is oldest, beyond three quarters of `bound`,
// are dropped once the map holds more than `bound`.
template <typename Map, typename Stamp>
void dropOldest(Map& map, std::size_t bound, Stamp stampOf) {
    if (map.size() <= bound)
        return;
    std::vector<std::uint64_t> stamps;
    stamps.reserve(map.size());
    for (const auto& [key, value] : map)
        stamps.push_back(stampOf(value));
    const std::size_t drop = map.size() - bound * 3 / 4;
    std::nth_element(stamps.begin(), stamps.begin() + std::ptrdiff_t(drop - 1), stamps.end());
    const std::uint64_t cutoff = stamps[drop - 1];
    std::size_t dropped = 0;
    for (auto it = map.begin(); it != map.end() && dropped < drop;) {
        if (stampOf(it->second) <= cutoff) {
            it = map.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
}

} // namespace

FallbackGlyphs::FallbackGlyphs(const TerminalFont& font) : font_(font) {
    for (int v = 0; v < 4; ++v) {
        fonts_.push_back(font.rawFont(TerminalFont::Variant(v)));
        colourFonts_.push_back(false);
    }
}

void FallbackGlyphs::trim() {
    ++frame_;
    dropOldest(shaped_, maxShaped, [](const std::unique_ptr<ShapedText>& s) { return s->lastUsed; });
    dropOldest(pixmaps_, maxPixmaps, [](const PixmapEntry& e) { return e.lastUsed; });
}

const ShapedText& FallbackGlyphs::shaped(const std::string& utf8, TerminalFont::Variant v, int cells) {
    std::string key = utf8;
    key += char(int(v) | (cells << 2));
    auto it = shaped_.find(key);
    if (it == shaped_.end()) {
        ++stats_.shaped;
        auto text = std::make_unique<ShapedText>(shape(utf8, v, cells));
        text->id = nextId_++;
        it = shaped_.emplace(std::move(key), std::move(text)).first;
    } else {
        ++stats_.hits;
    }
    it->second->lastUsed = frame_;
    return *it->second;
}

ShapedText FallbackGlyphs::shape(const std::string& utf8, TerminalFont::Variant v, int cells) {
    const QString text = QString::fromStdString(utf8);
    // Emoji sequences (skin tones, joined families, flags, VS16) are shaped
    // as one run by the colour emoji font, before any text font that has
    // some of their pieces in black and white.
    const bool emoji = vt::Unicode::prefersEmojiPresentation(text.toStdU32String());
    QTextLayout layout(text, emoji ? font_.emojiFont() : font_.font(v));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();

    const CellMetrics& m = font_.metrics();
    const QRectF cell(0, -m.baseline, cells * m.width, m.height);
    ShapedText shaped;
    bool plain = false;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        ShapedText::Run r;
        const QRawFont raw = run.rawFont();
        r.font = fontIndex(raw);
        r.glyphs = run.glyphIndexes();
        r.positions = run.positions();
        // Glyph positions come on the line's baseline; keep them from the cell's.
        for (QPointF& p : r.positions)
            p.ry() -= line.ascent();
        const bool colour = colourFonts_[std::size_t(r.font)];
        (colour ? shaped.colour : plain) = true;
        if (!colour) {
            for (qsizetype i = 0; i < r.glyphs.size(); ++i) {
                // The glyph's box, widened to whole pixels: the pixels it touches.
                const QRectF box = raw.boundingRect(r.glyphs[i]).translated(r.positions[i]);
                const QRectF ink(QPointF(std::floor(box.left()), std::floor(box.top())),
                                 QPointF(std::ceil(box.right()), std::ceil(box.bottom())));
                if (!cell.contains(ink))
                    shaped.insideCell = false;
            }
        }
        shaped.runs.push_back(std::move(r));
    }
    shaped.mixed = shaped.colour && plain;
    return shaped;
}

int FallbackGlyphs::fontIndex(const QRawFont& raw) {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == raw)
            return int(i);
    fonts_.push_back(raw);
    // Colour bitmaps (CBDT), colour layers (COLR) or images (sbix).
    colourFonts_.push_back(false);
    const QByteArray tables[] = {"CBLC", "COLR", "sbix"};
    for (const QByteArray& tag : tables)
        if (!raw.fontTable(tag.constData()).isEmpty())
            colourFonts_.back() = true;
    return int(fonts_.size() - 1);
}

const QPixmap& FallbackGlyphs::pixmap(const ShapedText& text, int cells, QRgb pen, qreal devicePixelRatio) {
    // Keyed by the text, the pen (when plain glyphs share the pixmap) and the scale.
    char bytes[12];
    const QRgb keyPen = text.mixed ? pen : 0;
    const std::int32_t scale = std::int32_t(std::lround(devicePixelRatio * 1000));
    std::memcpy(bytes, &text.id, 4);
    std::memcpy(bytes + 4, &keyPen, 4);
    std::memcpy(bytes + 8, &scale, 4);
    std::string key(bytes, sizeof bytes);
    auto it = pixmaps_.find(key);
    if (it == pixmaps_.end()) {
        ++stats_.rasterised;
        const CellMetrics& m = font_.metrics();
        const QSize size(cells * m.width, m.height);
        QImage image(QSize(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setPen(QColor(pen));
        for (const ShapedText::Run& r : text.runs) {
            QGlyphRun run;
            run.setRawFont(rawFont(r.font));
            run.setGlyphIndexes(r.glyphs);
            run.setPositions(r.positions);
            p.drawGlyphRun(QPointF(0, m.baseline), run);
        }
        p.end();
        it = pixmaps_.emplace(std::move(key), PixmapEntry{QPixmap::fromImage(std::move(image)), 0}).first;
    }
    it->second.lastUsed = frame_;
    return it->second.pixmap;
}

} // namespace zorvik
